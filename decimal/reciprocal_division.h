// The model's division by a precomputed divisor, without a 128-bit division.
//
// DivideByReciprocal(value, divisor, reciprocal) gives exactly what
// DivideRounded(value, divisor) gives: the same 64-bit quotient
// floor(value * 2^63 / divisor), the same sticky remainder and the same
// rounding. The quotient comes from the divisor's 64-bit reciprocal and one
// correction step instead.
#pragma once

#include <cstdint>

#include "decimal/extended_number.h"
#include "decimal/wide_arithmetic.h"

namespace velmoran {

// DivideRounded(value, divisor) for a nonzero value and a divisor whose
// significand d lies strictly between 2^63 and 2^64, given
// reciprocal = floor(2^127 / d).
// The estimate of floor(a * 2^63 / d) from the reciprocal, normalized as
// DivideRounded normalizes the quotient (one below 2^63 is shifted up by one
// bit, and then its low 11 - shift bits are rounded off), and whether it
// decides the rounding by itself. With R = 2^127 / d - f (0 <= f < 1),
// a * R / 2^64 lies within a * f / 2^64 < 1 below the exact quotient, so the
// estimate is the true floor or one less. When the bits to be rounded off are
// neither all ones nor within one of half a unit, the true floor rounds the
// same way, and the remainder decides nothing: it matters only at an exact
// half. That leaves out about 4 quotients in 2^10, among them every exact one
// (whose estimate falls one short), so the correction is rarely needed and
// the branch on it is well predicted.
struct QuotientEstimate {
  uint64_t quotient;
  int shift;
  bool decides;
};

inline QuotientEstimate EstimateQuotient(uint64_t a, uint64_t reciprocal) {
  const uint64_t quotient = MultiplyWide(a, reciprocal).high;
  const int shift = 1 - static_cast<int>(quotient >> 63);
  const uint64_t halfUnit = uint64_t{1} << (10 - shift);
  return {quotient, shift, ((quotient + 1) & (halfUnit - 1)) > 1};
}

// DivideRounded(value, divisor) for a nonzero value and a divisor whose
// significand d lies strictly between 2^63 and 2^64, given
// reciprocal = floor(2^127 / d).
inline ExtendedNumber DivideByReciprocal(ExtendedNumber value, ExtendedNumber divisor, uint64_t reciprocal) {
  const uint64_t a = value.significand, d = divisor.significand;
  const QuotientEstimate estimate = EstimateQuotient(a, reciprocal);
  if (estimate.decides) {
    return extended_model::RoundToModel(estimate.quotient << estimate.shift, true,
                                        value.exponent - divisor.exponent - estimate.shift);
  }
  // remainder = a * 2^63 - quotient * d lies in [0, 2d), below 2^65: its
  // bits above the low 64 are 0 or 1.
  uint64_t quotient = estimate.quotient;
  const Wide128 product = MultiplyWide(quotient, d);
  const uint64_t dividendHigh = a >> 1, dividendLow = a << 63;
  uint64_t remainder = dividendLow - product.low;
  const uint64_t remainderHigh = dividendHigh - product.high - (dividendLow < product.low ? 1 : 0);
  const uint64_t correction = (remainderHigh != 0 || remainder >= d) ? 1 : 0;
  quotient += correction;
  remainder -= d & (0 - correction);
  const int shift = 1 - static_cast<int>(quotient >> 63);
  const int32_t exponent = value.exponent - divisor.exponent - shift;
  return extended_model::RoundToModel(quotient << shift, remainder != 0, exponent);
}

}  // namespace velmoran
