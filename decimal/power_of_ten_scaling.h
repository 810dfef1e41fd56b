// Scaling by a power of ten under the arithmetic model: the one scaler of the
// formatter and the parser.
#pragma once

#include <cstdint>

#include "decimal/extended_number.h"
#include "decimal/power_of_ten_factor_tables.h"
#include "decimal/reciprocal_division.h"

namespace velmoran {

// Exponents up to this magnitude keep the factor 10^|n| within the x87
// extended range (about 1.19e4932), the bound of the model's literal steps.
inline constexpr int32_t kMaxScaleExponent = 4932;

// The factor 10^m as the scaler builds it from at most three table entries,
// low, middle and high, in that order, each product rounded to 53 bits.
// Exact to the model for m < 5120, where the tables end; beyond that the high
// field is held at the last entry.
ExtendedNumber BuildPowerOfTenFactor(uint32_t m);

// value * 10^n with the factor built from the three tables, multiplied by it
// or divided by it with the model's 128-by-64-bit division. Small code: the
// Windows program's formatter scales with this alone. Exact to the model for
// |n| < 5120 (beyond, the result is meaningless, but no table is read
// outside its bounds).
ExtendedNumber ScaleByBuiltFactor(ExtendedNumber value, int32_t n);

// value * 10^n for |n| < kPowTenFactorCount, with the precomputed factor
// 10^|n| of PowTenFactors: the value multiplied by it, or divided through its
// reciprocal for a negative n, rounded to 53 bits. A negative n has |n| >= 1,
// whose factor lies strictly between two powers of two, as the reciprocal
// division needs; a zero value comes back zero.
inline ExtendedNumber ScaleByPrecomputedFactor(ExtendedNumber value, int32_t n) {
  const PowerOfTenFactor& entry = PowTenFactors[n < 0 ? -n : n];
  return n < 0 ? DivideByReciprocal(value, entry.factor, entry.reciprocal)
               : MultiplyRounded(value, entry.factor);
}

// The bits of the positive double that stores value * 10^n, for a nonzero
// value and -kPowTenFactorCount < n < 0, where the reciprocal estimate
// decides the quotient's rounding (all but about 4 quotients in 2^10) and
// the quotient is a normal double below 2^1023: the division and the store
// in one. The rounded 53-bit significand, hidden bit included, is added to
// the biased exponent less one at bit 52, so that a carry to 2^53 moves the
// exponent by itself. Returns false, writing nothing, for the others, which
// take ScaleByPrecomputedFactor and DoubleBitsFromExtended.
inline bool DivideByPowerOfTenIntoDouble(ExtendedNumber value, int32_t n, uint64_t* bits) {
  const PowerOfTenFactor& entry = PowTenFactors[-n];
  uint64_t significand = 0;
  int32_t exponent = 0;
  if (!DivideByReciprocalUnnormalized(value, entry.factor, entry.reciprocal, &significand, &exponent) ||
      exponent < -1022 || exponent > 1022) {
    return false;
  }
  *bits = (static_cast<uint64_t>(exponent + 1022) << 52) + significand;
  return true;
}

// The same for 0 < n < kPowTenFactorCount, the product: the bits of
// DoubleBitsFromExtended(ScaleByPrecomputedFactor(value, n), false) where
// the product is a normal double below 2^1023, with the rounding to 53 bits
// feeding the double's bits directly. Returns false, writing nothing, for
// the others.
inline bool MultiplyByPowerOfTenIntoDouble(ExtendedNumber value, int32_t n, uint64_t* bits) {
  const ExtendedNumber& factor = PowTenFactors[n].factor;
  // As MultiplyRounded: the product of two significands in [2^63, 2^64)
  // lies in [2^126, 2^128) and is normalized by a shift of one bit or none.
  const Wide128 product = MultiplyWide(value.significand, factor.significand);
  const int shift = static_cast<int>(product.high >> 63 ^ 1);
  const uint64_t head = product.high << shift | (product.low >> 63 & shift);
  const bool sticky = (product.low << shift) != 0;
  const int32_t exponent = value.exponent + factor.exponent + 1 - shift;
  if (exponent < -1022 || exponent > 1022) return false;
  const uint64_t significand = extended_model::ShiftRightRounded(head, extended_model::kDroppedBits, sticky);
  *bits = (static_cast<uint64_t>(exponent + 1022) << 52) + significand;
  return true;
}

// value * 10^n, not yet rounded to a double: the value multiplied by the
// factor 10^|n|, or divided by it for a negative n, rounded to 53 bits.
// Precomputed factors below kPowTenFactorCount, which covers every exponent
// the formatter needs (-292 to 339) and the decimal exponents of the texts
// of doubles; built ones beyond. Both give the same result.
inline ExtendedNumber ScaleByPowerOfTen(ExtendedNumber value, int32_t n) {
  if (n <= -kPowTenFactorCount || n >= kPowTenFactorCount) return ScaleByBuiltFactor(value, n);
  return ScaleByPrecomputedFactor(value, n);
}

}  // namespace velmoran
