// The parser's shortcuts for decimal exponents up to 22 in magnitude: the
// scaler's factor is then exactly 10^k, and DivideByPowerOfTen gives what
// DivideRounded gives without dividing 128 bits.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "decimal/extended_number.h"
#include "decimal/power_of_ten_scaling.h"
#include "decimal/small_power_of_ten_division.h"

namespace {

void ExpectSame(ExtendedNumber actual, ExtendedNumber expected, ExtendedNumber value, int k) {
  ASSERT_EQ(actual.significand, expected.significand) << std::hex << value.significand << " k " << std::dec << k;
  ASSERT_EQ(actual.exponent, expected.exponent) << std::hex << value.significand << " k " << std::dec << k;
}

// Numbers of the model (53 significant bits): random ones, the ends of the
// significand range, and multiples of powers of ten, whose quotients are
// exact.
std::vector<ExtendedNumber> Values() {
  std::vector<ExtendedNumber> values = {{uint64_t{1} << 63, 0}, {~uint64_t{0} << 11, 0}, {0, 0}};
  std::mt19937_64 generator(22);
  for (int i = 0; i < 20000; ++i) {
    const uint64_t significand = (generator() | uint64_t{1} << 63) & ~uint64_t{0} << 11;
    values.push_back({significand, static_cast<int32_t>(generator() % 200) - 100});
  }
  for (uint64_t multiple = 1; multiple < 2000; ++multiple) {
    for (int k = 0; k <= 15; ++k) {
      uint64_t integer = multiple;
      for (int i = 0; i < k; ++i) integer *= 10;
      values.push_back(ExtendedFromInteger(integer));
    }
  }
  return values;
}

TEST(SmallPowerOfTenDivisionTest, FactorsAreTheScalersFactors) {
  for (int k = 0; k <= kMaxSmallPowerOfTen; ++k) {
    ExpectSame(TenToThe(k), ScaleByPowerOfTen(kExtendedOne, k), kExtendedOne, k);
  }
}

TEST(SmallPowerOfTenDivisionTest, SameAsTheScaler) {
  const std::vector<ExtendedNumber> values = Values();
  for (int k = 1; k <= kMaxSmallPowerOfTen; ++k) {
    for (ExtendedNumber value : values) {
      ExpectSame(DivideByPowerOfTen(value, k), DivideRounded(value, TenToThe(k)), value, k);
      ExpectSame(DivideByPowerOfTen(value, k), ScaleByPowerOfTen(value, -k), value, k);
      ExpectSame(MultiplyRounded(value, TenToThe(k)), ScaleByPowerOfTen(value, k), value, k);
    }
  }
}

}  // namespace
