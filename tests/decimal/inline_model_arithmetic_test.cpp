// The parser's inline, branch-free forms of the model's multiplication and of
// the scaler's factor against MultiplyRounded and ScaleByPowerOfTen.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "decimal/extended_number.h"
#include "decimal/inline_model_arithmetic.h"
#include "decimal/power_of_ten_scaling.h"

namespace {

::testing::AssertionResult Same(ExtendedNumber actual, ExtendedNumber expected) {
  if (actual.significand == expected.significand && actual.exponent == expected.exponent) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << std::hex << actual.significand << " * 2^" << std::dec << actual.exponent
                                       << " instead of " << std::hex << expected.significand << " * 2^"
                                       << std::dec << expected.exponent;
}

// Significands of 53 bits (numbers of the model) and of 64 bits (table
// entries), with runs of ones and zeros that make products round at ties and
// carry into a new leading bit.
uint64_t RandomSignificand(std::mt19937_64& generator) {
  uint64_t significand = generator();
  switch (generator() % 4) {
    case 0: significand &= ~uint64_t{0} << 11; break;                  // 53 bits
    case 1: significand |= (uint64_t{1} << (generator() % 64)) - 1; break;  // low ones
    case 2: significand &= ~uint64_t{0} << (generator() % 64); break;  // low zeros
    default: break;
  }
  return significand | uint64_t{1} << 63;
}

TEST(InlineModelArithmeticTest, MultiplicationIsMultiplyRounded) {
  std::mt19937_64 generator(127);
  for (int i = 0; i < 1000000; ++i) {
    const ExtendedNumber a = {RandomSignificand(generator), static_cast<int32_t>(generator() % 2000) - 1000};
    const ExtendedNumber b = {RandomSignificand(generator), static_cast<int32_t>(generator() % 2000) - 1000};
    ASSERT_TRUE(Same(MultiplyNonzeroRounded(a, b), MultiplyRounded(a, b)));
  }
  const ExtendedNumber largest = {~uint64_t{0} << 11, 0};
  ASSERT_TRUE(Same(MultiplyNonzeroRounded(largest, largest), MultiplyRounded(largest, largest)));
  ASSERT_TRUE(Same(MultiplyNonzeroRounded(kExtendedOne, kExtendedOne), kExtendedOne));
}

// Every exponent the parser scales by: the factor as ScaleByPowerOfTen builds
// it, and the scaled values it gives.
TEST(InlineModelArithmeticTest, FactorIsTheScalersFactor) {
  std::mt19937_64 generator(4932);
  for (int32_t n = 0; n <= kMaxScaleExponent; ++n) {
    const ExtendedNumber factor = BuildPowerOfTenFactor(static_cast<uint32_t>(n));
    ASSERT_TRUE(Same(factor, ScaleByPowerOfTen(kExtendedOne, n))) << n;
    const ExtendedNumber value = {(generator() | uint64_t{1} << 63) & ~uint64_t{0} << 11, 0};
    ASSERT_TRUE(Same(MultiplyNonzeroRounded(value, factor), ScaleByPowerOfTen(value, n))) << n;
    ASSERT_TRUE(Same(DivideRounded(value, factor), ScaleByPowerOfTen(value, -n))) << n;
  }
}

}  // namespace
