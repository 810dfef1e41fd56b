#include <gtest/gtest.h>

#include "decimal/decimal_exponent_estimate.h"
#include "tests/decimal/big_integer.h"

using namespace velmoran;

namespace {

// The estimate as the model computes it: e2 * log10(2) rounded to 53 bits,
// then to the nearest integer, the sign applied to the magnitude.
int32_t EstimateByTheModelsSteps(int32_t e2) {
  const uint32_t magnitude = e2 < 0 ? 0u - static_cast<uint32_t>(e2) : static_cast<uint32_t>(e2);
  const ExtendedNumber product = MultiplyRounded(ExtendedFromInteger(magnitude), kLog10Of2);
  const int32_t rounded = static_cast<int32_t>(RoundToInteger(product));
  return e2 < 0 ? -rounded : rounded;
}

TEST(DecimalExponentEstimate, MatchesTheModelForEveryBinaryExponentOfADouble) {
  for (int32_t e2 = -1074; e2 <= 1023; ++e2)
    ASSERT_EQ(EstimateDecimalExponent(e2), EstimateByTheModelsSteps(e2)) << "e2 = " << e2;
  EXPECT_EQ(EstimateDecimalExponent(-1074), -323);  // the smallest subnormal: factor 10^339
  EXPECT_EQ(EstimateDecimalExponent(3), 1);         // 8.0: one too high
}

// 2^twos * 10^tens, for exponents of at least 0.
BigInteger PowersOfTwoAndTen(int twos, int tens) {
  BigInteger value(1);
  for (; twos >= 16; twos -= 16) value.MultiplyBy(uint32_t{1} << 16);
  value.MultiplyBy(uint32_t{1} << twos);
  for (; tens >= 9; tens -= 9) value.MultiplyBy(1000000000);
  for (; tens > 0; --tens) value.MultiplyBy(10);
  return value;
}

bool IsBelow(const BigInteger& a, const BigInteger& b) {
  if (a.BitLength() != b.BitLength()) return a.BitLength() < b.BitLength();
  for (int i = a.BitLength() - 1; i >= 0; --i)
    if (a.Bit(i) != b.Bit(i)) return b.Bit(i);
  return false;
}

// The formatter's scaled value stays below 10^17 (so its digit D0 is always
// "0"): for a number x in [2^e2, 2^(e2 + 1)) the estimate n satisfies
// e2 log10 2 < n + 1/2, that is 2^(2 e2) < 10^(2 n + 1), so x < 2 * 10^(n + 1/2)
// and x * 10^(16 - n) < 2 sqrt(10) * 10^16 < 6.33 * 10^16. Checked exactly,
// both sides brought to whole numbers, for every binary exponent of a double.
TEST(DecimalExponentEstimate, LeavesTheScaledValueBelowTenToThe17) {
  for (int32_t e2 = -1074; e2 <= 1023; ++e2) {
    const int32_t n = EstimateDecimalExponent(e2);
    const int twos = 2 * e2, tens = 2 * n + 1;
    const BigInteger left = PowersOfTwoAndTen(twos > 0 ? twos : 0, tens < 0 ? -tens : 0);
    const BigInteger right = PowersOfTwoAndTen(twos < 0 ? -twos : 0, tens > 0 ? tens : 0);
    ASSERT_TRUE(IsBelow(left, right)) << "e2 = " << e2 << ", n = " << n;
  }
}

}  // namespace
