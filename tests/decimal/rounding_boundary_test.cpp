// The model's product and quotient where rounding is hardest: operands whose
// exact product or quotient lies next to a 53-bit midpoint or a 53-bit
// number, at distances of every bit position (rounding_boundary_cases.h),
// held against the rounding that the construction itself implies. Needs no
// x87 unit, so it runs on every target.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "decimal/extended_number.h"
#include "tests/decimal/rounding_boundary_cases.h"

using namespace velmoran;

namespace {

using rounding_boundary::BitLength;
using rounding_boundary::LowBits;
using rounding_boundary::Wide;

constexpr uint64_t kTwoTo53 = uint64_t{1} << 53;

// An odd factor of 1 to 53 bits.
uint64_t DrawOdd(std::mt19937_64& random) {
  const int bits = 2 + static_cast<int>(random() % 52);
  return (random() >> (64 - bits)) | uint64_t{1} << (bits - 1) | 1;
}

// kept * 2^(exponent - 52) as a number of the model, for kept in
// [2^52, 2^53], 2^53 being a carry into the next binade.
ExtendedNumber FromKept(uint64_t kept, int32_t exponent) {
  if (kept == kTwoTo53) return {uint64_t{1} << 63, exponent + 1};
  return {kept << 11, exponent};
}

// The exact product rounded to 53 bits, ties to even, straight from its bits.
ExtendedNumber RoundedProduct(Wide exact) {
  const int length = BitLength(exact);
  const int w = length - 53;  // 1 to 53 here
  const uint64_t kept = (exact.high << (64 - w)) | (exact.low >> w);
  const uint64_t rest = LowBits(exact.low, w), half = uint64_t{1} << (w - 1);
  const bool up = rest > half || (rest == half && (kept & 1) != 0);
  return FromKept(kept + (up ? 1 : 0), length - 1);
}

TEST(RoundingBoundaryTest, ProductsRoundAsTheirExactBitsSay) {
  std::mt19937_64 random(0x5EED0101);
  int failures = 0;
  for (int placed = 0; placed < 1000000;) {
    const uint64_t odd = DrawOdd(random);
    uint64_t m = 0;
    if (!rounding_boundary::PlaceProduct(random, odd, 1, kTwoTo53, &m)) continue;
    ++placed;
    const Wide exact = rounding_boundary::Multiply(m, odd);
    if (BitLength(exact) <= 53) continue;  // exact, nothing to round
    const ExtendedNumber expected = RoundedProduct(exact);
    const ExtendedNumber product = MultiplyRounded(ExtendedFromInteger(m), ExtendedFromInteger(odd));
    if (product.significand == expected.significand && product.exponent == expected.exponent) continue;
    if (++failures <= 8) {
      ADD_FAILURE() << m << " * " << odd << ": significand 0x" << std::hex << product.significand << " e"
                    << std::dec << product.exponent << ", expected 0x" << std::hex << expected.significand
                    << " e" << std::dec << expected.exponent;
    }
  }
  EXPECT_EQ(failures, 0);
}

// A quotient M / odd is placed r / odd units of its 54th bit away from a
// 53-bit midpoint or a 53-bit number. With F = floor(M * 2^D / odd) of 54
// bits and a nonzero remainder, the quotient lies strictly between F and
// F + 1 in those units: it rounds to K = F / 2 when F is even (below the
// midpoint K + 1/2) and to K + 1 when F is odd (above it); no tie is possible.
// F comes from the portable division, which the wide arithmetic tests hold
// to the definition of a quotient.
TEST(RoundingBoundaryTest, QuotientsRoundAsTheirFloorAndRemainderSay) {
  std::mt19937_64 random(0x5EED0102);
  int failures = 0;
  for (int placed = 0; placed < 500000;) {
    const uint64_t odd = DrawOdd(random);
    uint64_t m = 0;
    int d = 0;
    if (!rounding_boundary::PlaceQuotient(random, odd, 1, kTwoTo53, &m, &d)) continue;
    // M * 2^D (D >= 3) over odd, both scaled by 2^s to normalize the divisor;
    // the dividend's high word stays below the divisor's, as F < 2^64.
    const uint64_t scaledHigh = m >> (64 - d), scaledLow = m << d;
    if (scaledHigh >= odd) continue;
    const int s = 64 - BitLength(odd);
    const uint64_t high = s == 0 ? scaledHigh : scaledHigh << s | scaledLow >> (64 - s);
    uint64_t remainder = 0;
    const uint64_t f = DivideWidePortable(high, scaledLow << s, odd << s, &remainder);
    if (f < kTwoTo53 || f >= 2 * kTwoTo53 || remainder == 0) continue;
    ++placed;
    const ExtendedNumber expected = FromKept((f >> 1) + (f & 1), 53 - d);
    const ExtendedNumber quotient = DivideRounded(ExtendedFromInteger(m), ExtendedFromInteger(odd));
    if (quotient.significand == expected.significand && quotient.exponent == expected.exponent) continue;
    if (++failures <= 8) {
      ADD_FAILURE() << m << " / " << odd << ": significand 0x" << std::hex << quotient.significand << " e"
                    << std::dec << quotient.exponent << ", expected 0x" << std::hex << expected.significand
                    << " e" << std::dec << expected.exponent;
    }
  }
  EXPECT_EQ(failures, 0);
}

}  // namespace
