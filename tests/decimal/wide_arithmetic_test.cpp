// The portable 128-bit product and quotient, which 32-bit and MSVC builds
// use, held against the compiler's 128-bit integers where there are any, and
// everywhere against what a quotient and remainder must satisfy.
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "decimal/wide_arithmetic.h"

using namespace velmoran;

namespace {

// Whether quotient * divisor + remainder == high * 2^64 + low with
// remainder < divisor, which only the true quotient and remainder satisfy.
::testing::AssertionResult IsQuotientAndRemainder(uint64_t high, uint64_t low, uint64_t divisor,
                                                  uint64_t quotient, uint64_t remainder) {
  const Wide128 product = MultiplyWidePortable(quotient, divisor);
  const uint64_t sumLow = product.low + remainder;
  const uint64_t sumHigh = product.high + (sumLow < product.low ? 1 : 0);
  if (remainder < divisor && sumLow == low && sumHigh == high) return ::testing::AssertionSuccess();
  std::ostringstream shown;
  shown << std::hex << "0x" << high << ":" << low << " / 0x" << divisor << " gave 0x" << quotient
        << " remainder 0x" << remainder;
  return ::testing::AssertionFailure() << shown.str();
}

// Divisions whose quotient digit estimates are off by the most: divisors
// with a low half near all ones or all zeros, dividends at the top of their
// range, quotients of 0, 1 and 2^64 - 1, and dividends that are exact
// multiples.
struct DivisionCase {
  uint64_t high;
  uint64_t low;
  uint64_t divisor;
};

constexpr uint64_t kTop = uint64_t{1} << 63;
constexpr uint64_t kOnes = ~uint64_t{0};
constexpr DivisionCase kDivisionEdges[] = {
    {0, 0, kTop},
    {0, 1, kTop},
    {0, kOnes, kTop},
    {kTop - 1, kOnes, kTop},                                  // quotient 2^64 - 1
    {kOnes - 1, kOnes, kOnes},                                // quotient 2^64 - 1, remainder 2^64 - 2
    {kOnes - 1, 1, kOnes},                                    // (2^64 - 1)^2 exactly
    {0x80000000FFFFFFFEu, 0xFFFFFFFFFFFFFFFFu, 0x80000000FFFFFFFFu},
    {0x80000000FFFFFFFEu, 0, 0x80000000FFFFFFFFu},
    {0x7FFFFFFF00000000u, 0, 0x8000000000000000u},
    {0x7FFFFFFFFFFFFFFFu, 0xFFFFFFFF00000000u, 0x8000000000000001u},
    {0x8000000000000000u, 0, 0x8000000000000001u},
    {0xFFFFFFFE00000000u, 0x00000001FFFFFFFFu, 0xFFFFFFFF00000000u},
    {0xFFFFFFFEFFFFFFFFu, 0xFFFFFFFFFFFFFFFFu, 0xFFFFFFFF00000001u},
    {0x8000000000000000u, 0x0000000100000000u, 0x8000000100000000u},
    {0xC000000000000000u >> 1, 0x4000000000000000u, 0xC000000000000000u},  // 0.5 * 2^64 exactly
};

TEST(WideArithmetic, PortableQuotientEdges) {
  for (const DivisionCase& c : kDivisionEdges) {
    uint64_t remainder = 0;
    const uint64_t quotient = DivideWidePortable(c.high, c.low, c.divisor, &remainder);
    EXPECT_TRUE(IsQuotientAndRemainder(c.high, c.low, c.divisor, quotient, remainder));
  }
}

// Random dividends and divisors of every shape, and products divided back
// by one of their factors: checked by the defining property, on every
// target.
TEST(WideArithmetic, PortableQuotientsSatisfyTheDivisionIdentity) {
  std::mt19937_64 random(0x5EED0004);
  for (int i = 0; i < 300000; ++i) {
    uint64_t divisor = random() | kTop;
    // Runs of ones or zeros in either half, where the estimates need their
    // corrections.
    if (i % 4 == 1) divisor |= random() >> (32 + random() % 32);
    if (i % 4 == 2) divisor &= ~(random() >> (random() % 64));
    if (i % 4 == 3) divisor |= uint64_t{0xFFFFFFFFu} << (random() % 33);
    divisor |= kTop;
    const uint64_t shape = random() % 4;
    const uint64_t high = shape == 0 ? divisor - 1 - random() % 3 : shape == 1 ? (random() >> (random() % 64)) % divisor
                                                                               : random() % divisor;
    const uint64_t low = shape == 2 ? (random() % 2 == 0 ? 0 : kOnes) : random();
    uint64_t remainder = 0;
    const uint64_t quotient = DivideWidePortable(high, low, divisor, &remainder);
    ASSERT_TRUE(IsQuotientAndRemainder(high, low, divisor, quotient, remainder));
    // A product divided by its normalized factor gives the other one back.
    const uint64_t factor = random() >> (random() % 64);
    const Wide128 product = MultiplyWidePortable(factor, divisor);
    ASSERT_EQ(DivideWidePortable(product.high, product.low, divisor, &remainder), factor);
    ASSERT_EQ(remainder, 0u);
  }
}

TEST(WideArithmetic, PortableLeadingZerosOfEveryLength) {
  std::mt19937_64 random(0x5EED0005);
  for (int bit = 0; bit < 64; ++bit) {
    const uint64_t lowest = uint64_t{1} << bit;
    EXPECT_EQ(LeadingZeroBitsPortable(lowest), 63 - bit);
    EXPECT_EQ(LeadingZeroBitsPortable(lowest | (lowest - 1)), 63 - bit);
    EXPECT_EQ(LeadingZeroBitsPortable(lowest | (random() & (lowest - 1))), 63 - bit);
    EXPECT_EQ(LeadingZeroBits(lowest | (random() & (lowest - 1))), 63 - bit);
  }
}

}  // namespace

#if defined(__SIZEOF_INT128__)

namespace {

constexpr uint64_t kSeed = 0x5EED0001;

TEST(WideArithmetic, PortableProductMatchesBuiltin) {
  std::mt19937_64 random(kSeed);
  const uint64_t edges[] = {0, 1, 0xFFFFFFFFu, uint64_t{1} << 32, uint64_t{1} << 63, ~uint64_t{0}};
  for (uint64_t a : edges)
    for (uint64_t b : edges) {
      const Wide128 portable = MultiplyWidePortable(a, b), builtin = MultiplyWide(a, b);
      ASSERT_EQ(portable.high, builtin.high) << a << " * " << b;
      ASSERT_EQ(portable.low, builtin.low) << a << " * " << b;
    }
  for (int i = 0; i < 200000; ++i) {
    const uint64_t a = random(), b = random() >> (i % 64);
    const Wide128 portable = MultiplyWidePortable(a, b), builtin = MultiplyWide(a, b);
    ASSERT_EQ(portable.high, builtin.high) << a << " * " << b;
    ASSERT_EQ(portable.low, builtin.low) << a << " * " << b;
  }
}

TEST(WideArithmetic, PortableQuotientMatchesBuiltin) {
  std::mt19937_64 random(kSeed + 1);
  for (int i = 0; i < 200000; ++i) {
    // Normalized divisors, including ones whose low half is all ones or zero,
    // where the quotient digit estimates need their corrections.
    uint64_t divisor = random() | uint64_t{1} << 63;
    if (i % 7 == 0) divisor |= 0xFFFFFFFFu;
    if (i % 11 == 0) divisor &= ~uint64_t{0xFFFFFFFFu};
    const uint64_t high = i % 5 == 0 ? divisor - 1 : random() % divisor;
    const uint64_t low = i % 3 == 0 ? ~uint64_t{0} : random();
    uint64_t portableRemainder = 0, builtinRemainder = 0;
    const uint64_t portable = DivideWidePortable(high, low, divisor, &portableRemainder);
    const uint64_t builtin = DivideWide(high, low, divisor, &builtinRemainder);
    ASSERT_EQ(portable, builtin) << high << ":" << low << " / " << divisor;
    ASSERT_EQ(portableRemainder, builtinRemainder) << high << ":" << low << " / " << divisor;
  }
  __extension__ typedef unsigned __int128 Dividend;
  for (const DivisionCase& c : kDivisionEdges) {
    uint64_t portableRemainder = 0;
    const Dividend dividend = static_cast<Dividend>(c.high) << 64 | c.low;
    EXPECT_EQ(DivideWidePortable(c.high, c.low, c.divisor, &portableRemainder),
              static_cast<uint64_t>(dividend / c.divisor));
    EXPECT_EQ(portableRemainder, static_cast<uint64_t>(dividend % c.divisor));
  }
}

TEST(WideArithmetic, PortableLeadingZerosMatchBuiltin) {
  for (int bit = 0; bit < 64; ++bit) {
    const uint64_t value = uint64_t{1} << bit | 1;
    EXPECT_EQ(LeadingZeroBitsPortable(value), LeadingZeroBits(value)) << bit;
  }
}

}  // namespace

#endif
