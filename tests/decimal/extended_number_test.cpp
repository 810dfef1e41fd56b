// The arithmetic model's rounding: 53 bits, ties to even, carries into a new
// exponent, and the second rounding when a result is stored as a subnormal.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <random>

#include "decimal/extended_number.h"

using namespace velmoran;

namespace {

constexpr uint64_t kTop = uint64_t{1} << 63;
constexpr uint64_t kUlp = uint64_t{1} << 11;  // one unit in the 53rd bit

uint64_t Bits(double value) { return std::bit_cast<uint64_t>(value); }

TEST(ExtendedNumber, ProductsRoundTo53BitsTiesToEven) {
  const ExtendedNumber three = ExtendedFromInteger(3);
  // (2^53 - 1) * 3 needs 55 bits; its two dropped bits are 01: rounds down.
  const ExtendedNumber allOnes = ExtendedFromInteger((uint64_t{1} << 53) - 1);
  EXPECT_EQ(MultiplyRounded(allOnes, three).significand, 0xBFFFFFFFFFFFF800u);
  // (2^52 + 1) * 3 = 3 * 2^52 + 3 needs 54 bits: the dropped bit is a tie and
  // the kept part is odd, so it rounds up.
  const ExtendedNumber justAbove = ExtendedFromInteger((uint64_t{1} << 52) + 1);
  const ExtendedNumber product = MultiplyRounded(justAbove, three);
  EXPECT_EQ(product.exponent, 53);
  EXPECT_EQ(RoundToInteger(product), 3 * (uint64_t{1} << 52) + 4);
  // Ties go to the even neighbour: 2^53 + 1 and 2^53 + 3 both end on a tie.
  EXPECT_EQ(RoundToInteger(ExtendedFromInteger((uint64_t{1} << 53) + 1)), uint64_t{1} << 53);
  EXPECT_EQ(RoundToInteger(ExtendedFromInteger((uint64_t{1} << 53) + 3)), (uint64_t{1} << 53) + 4);
}

TEST(ExtendedNumber, RoundingCarriesIntoTheNextExponent) {
  const ExtendedNumber almostTwo = {~uint64_t{0}, 0};  // a 64-bit table-like significand
  const ExtendedNumber rounded = MultiplyRounded(kExtendedOne, almostTwo);
  EXPECT_EQ(rounded.significand, kTop);
  EXPECT_EQ(rounded.exponent, 1);
}

TEST(ExtendedNumber, QuotientsRoundTo53Bits) {
  // 2/3 under the model is the double nearest 2/3, as is 1/3.
  const ExtendedNumber two = ExtendedFromInteger(2), three = ExtendedFromInteger(3);
  EXPECT_EQ(DoubleBitsFromExtended(DivideRounded(two, three), false), Bits(2.0 / 3.0));
  EXPECT_EQ(DoubleBitsFromExtended(DivideRounded(kExtendedOne, three), false), Bits(1.0 / 3.0));
  // An exact quotient stays exact, whatever the exponents.
  const ExtendedNumber big = {0xC000000000000000u, 5000};
  const ExtendedNumber quotient = DivideRounded(big, ExtendedFromInteger(3));
  EXPECT_EQ(quotient.significand, kTop);
  EXPECT_EQ(quotient.exponent, 4999);
}

TEST(ExtendedNumber, SumsAlignAndRound) {
  const ExtendedNumber twoTo53 = ExtendedFromInteger(uint64_t{1} << 53);
  const ExtendedNumber one = ExtendedFromInteger(1), two = ExtendedFromInteger(2);
  EXPECT_EQ(RoundToInteger(AddRounded(twoTo53, one)), uint64_t{1} << 53);       // tie, even
  EXPECT_EQ(RoundToInteger(AddRounded(twoTo53, two)), (uint64_t{1} << 53) + 2);  // exact
  const ExtendedNumber justBelow = ExtendedFromInteger((uint64_t{1} << 53) - 1);
  EXPECT_EQ(RoundToInteger(AddRounded(justBelow, one)), uint64_t{1} << 53);  // carry out
  EXPECT_EQ(RoundToInteger(AddRounded(one, justBelow)), uint64_t{1} << 53);  // either order
  // A tiny addend far below only decides the rounding as a sticky bit.
  const ExtendedNumber tie = {kTop | 1u << 10, 0};  // exactly half an ulp above 1
  const ExtendedNumber tiny = {kTop, -200};
  EXPECT_EQ(AddRounded({kTop, 0}, tiny).significand, kTop);
  EXPECT_EQ(MultiplyRounded(kExtendedOne, tie).significand, kTop);  // tie to even
  EXPECT_EQ(AddRounded(tie, tiny).significand, kTop | kUlp);  // the sticky bit breaks the tie
}

TEST(ExtendedNumber, DoublesConvertExactly) {
  const double values[] = {1.0, 0.1, 5e-324, 2.2250738585072014e-308, 1.7976931348623157e308,
                           123456.789};
  for (double value : values) {
    EXPECT_EQ(DoubleBitsFromExtended(ExtendedFromDouble(value), false), Bits(value)) << value;
    EXPECT_EQ(DoubleBitsFromExtended(ExtendedFromDouble(value), true), Bits(-value)) << value;
  }
  EXPECT_EQ(ExtendedFromDouble(5e-324).exponent, -1074);  // subnormals are normalized
  EXPECT_EQ(ExtendedFromDouble(0.0).significand, 0u);
}

TEST(ExtendedNumber, StoringRoundsAgainAmongSubnormalsAndOverflows) {
  struct Case {
    ExtendedNumber value;
    uint64_t bits;
  };
  const Case cases[] = {
      {{kTop, -1075}, 0},                     // half the smallest subnormal: tie, to even (zero)
      {{kTop | kUlp, -1075}, 1},              // just above half
      {{kTop | kTop >> 1, -1074}, 2},         // 1.5 units: tie, to even (2)
      {{kTop | kTop >> 1, -1073}, 3},         // 3 units exactly
      {{~uint64_t{0} << 11, -1023}, uint64_t{1} << 52},  // rounds up to the smallest normal
      {{kTop, -1100}, 0},
      {{kTop, 1024}, Bits(std::numeric_limits<double>::infinity())},
      {{kTop, 30000}, Bits(std::numeric_limits<double>::infinity())},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DoubleBitsFromExtended(c.value, false), c.bits)
        << std::hex << c.value.significand << " e" << std::dec << c.value.exponent;
  }
  EXPECT_EQ(DoubleBitsFromExtended({kTop, -1100}, true), Bits(-0.0));
}

TEST(ExtendedNumber, WholeNumbersAndIntegerRounding) {
  EXPECT_TRUE(IsWholeNumber(ExtendedFromDouble(4503599627370496.0)));
  EXPECT_TRUE(IsWholeNumber(ExtendedFromDouble(1e300)));
  EXPECT_FALSE(IsWholeNumber(ExtendedFromDouble(0.5)));
  EXPECT_FALSE(IsWholeNumber(ExtendedFromDouble(2.5)));
  EXPECT_EQ(RoundToInteger(ExtendedFromDouble(0.5)), 0u);
  EXPECT_EQ(RoundToInteger(ExtendedFromDouble(1.5)), 2u);
  EXPECT_EQ(RoundToInteger(ExtendedFromDouble(2.5)), 2u);
  EXPECT_EQ(RoundToInteger(ExtendedFromDouble(0.75)), 1u);
  EXPECT_EQ(RoundToInteger(ExtendedFromDouble(0.25)), 0u);
}

// The roundings the fast paths do in place give what ShiftRightRounded
// gives: on random values and on values whose dropped bits lie at or next
// to one half, zero and all ones.
uint64_t NearBoundary(std::mt19937_64& random, int droppedBits) {
  const uint64_t half = uint64_t{1} << (droppedBits - 1), mask = (half << 1) - 1;
  const uint64_t kDropped[] = {0, 1, half - 1, half, half + 1, mask, random() & mask};
  return (random() & ~mask) | kDropped[random() % 7];
}

TEST(ExtendedNumber, InPlaceRoundingsAreShiftRightRounded) {
  using namespace extended_model;
  std::mt19937_64 random(0x5EED0003);
  for (int i = 0; i < 300000; ++i) {
    // A head rounded at bit 11: 0 where the rounding carries past bit 63.
    const uint64_t head = NearBoundary(random, 11) | (i % 2 == 0 ? kTop : 0);
    ASSERT_EQ(RoundHeadInPlace(head), ShiftRightRounded(head, 11, false) << 11) << std::hex << head;

    // An integer below 2^63.5 rounded to 53 significant bits.
    const int length = 50 + static_cast<int>(random() % 14);  // 50 to 63 bits
    const int dropped = length > 53 ? length - 53 : 1;
    uint64_t integer = (NearBoundary(random, dropped) & ((uint64_t{1} << (length - 1)) - 1)) | uint64_t{1} << (length - 1);
    if (length == 63 && i % 3 == 0) integer = 0xB504F333F9DE6484u - (random() & 0xFFF);  // next to 2^63.5
    const int excess = 64 - LeadingZeroBits(integer) - 53;
    const uint64_t expected = excess <= 0 ? integer : ShiftRightRounded(integer, excess, false) << excess;
    ASSERT_EQ(RoundIntegerInPlace(integer), expected) << std::hex << integer;
  }
}

}  // namespace
