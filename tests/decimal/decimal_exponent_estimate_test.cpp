#include <gtest/gtest.h>

#include "decimal/decimal_exponent_estimate.h"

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

}  // namespace
