// The parser's precomputed factors: each is the scaler's own factor, each
// reciprocal is floor(2^127 / significand), and division through it gives
// what DivideRounded gives.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "decimal/extended_number.h"
#include "decimal/power_of_ten_factor_tables.h"
#include "decimal/power_of_ten_scaling.h"
#include "decimal/reciprocal_division.h"
#include "decimal/wide_arithmetic.h"

using namespace velmoran;

namespace {

TEST(PowerOfTenFactorTablesTest, FactorsAreTheScalersFactors) {
  for (int m = 0; m < kPowTenFactorCount; ++m) {
    const ExtendedNumber expected = BuildPowerOfTenFactor(static_cast<uint32_t>(m));
    EXPECT_EQ(PowTenFactors[m].factor.significand, expected.significand) << m;
    EXPECT_EQ(PowTenFactors[m].factor.exponent, expected.exponent) << m;
  }
}

TEST(PowerOfTenFactorTablesTest, ReciprocalsAreExactFloors) {
  for (int m = 1; m < kPowTenFactorCount; ++m) {
    const uint64_t d = PowTenFactors[m].factor.significand, r = PowTenFactors[m].reciprocal;
    ASSERT_GT(d, uint64_t{1} << 63) << m;
    // r * d <= 2^127 < (r + 1) * d.
    const Wide128 product = MultiplyWide(r, d);
    const bool atMost = product.high < (uint64_t{1} << 63) || (product.high == uint64_t{1} << 63 && product.low == 0);
    const uint64_t nextLow = product.low + d;
    const uint64_t nextHigh = product.high + (nextLow < product.low ? 1 : 0);
    const bool nextAbove = nextHigh > (uint64_t{1} << 63) || (nextHigh == uint64_t{1} << 63 && nextLow != 0);
    EXPECT_TRUE(atMost && nextAbove) << m;
  }
}

// Numbers of the model: random ones, the ends of the significand range, and
// multiples of powers of ten, whose quotients are exact.
std::vector<ExtendedNumber> Dividends() {
  std::vector<ExtendedNumber> values = {{uint64_t{1} << 63, 0}, {~uint64_t{0} << 11, 0}};
  std::mt19937_64 generator(127);
  for (int i = 0; i < 3000; ++i) {
    const uint64_t significand = (generator() | uint64_t{1} << 63) & ~uint64_t{0} << 11;
    values.push_back({significand, static_cast<int32_t>(generator() % 200) - 100});
  }
  for (uint64_t multiple = 1; multiple < 300; ++multiple) {
    uint64_t integer = multiple;
    for (int k = 0; k <= 16; ++k, integer *= 10) values.push_back(ExtendedFromInteger(integer));
  }
  return values;
}

TEST(PowerOfTenFactorTablesTest, DivisionThroughTheReciprocalIsDivideRounded) {
  const std::vector<ExtendedNumber> dividends = Dividends();
  for (int m = 1; m < kPowTenFactorCount; ++m) {
    const PowerOfTenFactor& entry = PowTenFactors[m];
    for (ExtendedNumber value : dividends) {
      const ExtendedNumber actual = DivideByReciprocal(value, entry.factor, entry.reciprocal);
      const ExtendedNumber expected = DivideRounded(value, entry.factor);
      ASSERT_EQ(actual.significand, expected.significand) << std::hex << value.significand << " m " << std::dec << m;
      ASSERT_EQ(actual.exponent, expected.exponent) << std::hex << value.significand << " m " << std::dec << m;
    }
  }
}

// The scaler with the precomputed factors gives what the built factors give,
// for every exponent the table holds, either sign, and beyond where it falls
// back on building them.
TEST(PowerOfTenFactorTablesTest, ScalingThroughTheTableIsScalingByBuiltFactors) {
  const std::vector<ExtendedNumber> values = Dividends();
  for (int32_t n = -kPowTenFactorCount - 40; n <= kPowTenFactorCount + 40; ++n) {
    for (size_t i = 0; i < values.size(); i += 7) {
      const ExtendedNumber actual = ScaleByPowerOfTen(values[i], n);
      const ExtendedNumber expected = ScaleByBuiltFactor(values[i], n);
      ASSERT_EQ(actual.significand, expected.significand) << std::hex << values[i].significand << " n " << std::dec << n;
      ASSERT_EQ(actual.exponent, expected.exponent) << std::hex << values[i].significand << " n " << std::dec << n;
    }
  }
}

// The scaling by one product, for either sign of the exponent, gives the
// model's result wherever it answers (as a 53-bit whole number and its
// exponent), and answers for all but the few results it leaves undecided.
TEST(PowerOfTenFactorTablesTest, ScalingByOneProductIsTheModelsScaling) {
  const std::vector<ExtendedNumber> values = Dividends();
  uint64_t answered = 0, asked = 0;
  for (int32_t n = 1 - kPowTenFactorCount; n < kPowTenFactorCount; ++n) {
    for (ExtendedNumber value : values) {
      uint64_t significand = 0;
      int32_t exponent = 0;
      const bool answers = ScaleByPrecomputedFactorUnnormalized(value, n, &significand, &exponent);
      const ExtendedNumber scaled = ScaleByPrecomputedFactor(value, n);
      ++asked;
      if (!answers) continue;
      ++answered;
      // A carry to 2^53 is the next binade's 2^52.
      const int carried = static_cast<int>(significand >> 53);
      ASSERT_EQ(significand >> carried << 11, scaled.significand)
          << std::hex << value.significand << " n " << std::dec << n;
      ASSERT_EQ(exponent + carried, scaled.exponent) << std::hex << value.significand << " n " << std::dec << n;
    }
  }
  // Left: about 4 results in 2^10, and the exact products and quotients of
  // the multiples of powers of ten, about a third of the values.
  EXPECT_GT(answered, asked - asked / 32);
}

}  // namespace
