// The portable 128-bit product and quotient, which 32-bit and MSVC builds
// use, held against the compiler's 128-bit integers.
#include <gtest/gtest.h>

#include <random>

#include "decimal/wide_arithmetic.h"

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
}

TEST(WideArithmetic, PortableLeadingZerosMatchBuiltin) {
  for (int bit = 0; bit < 64; ++bit) {
    const uint64_t value = uint64_t{1} << bit | 1;
    EXPECT_EQ(LeadingZeroBitsPortable(value), LeadingZeroBits(value)) << bit;
  }
}

}  // namespace

#endif
