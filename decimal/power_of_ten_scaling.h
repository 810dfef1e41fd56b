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

// value * 10^n for a nonzero value and |n| < kPowTenFactorCount, where one
// 64-by-64-bit product decides its rounding, as a whole number of 53 bits
// times 2^(*exponent - 52): *significand lies in [2^52, 2^53], 2^53 after a
// carry, the form to which a double's biased exponent less one, shifted to
// bit 52, is added (a carry then moves the exponent by itself). The product
// and the quotient take one path, one product whose operand is selected by
// the exponent's sign:
// 1. the operand: the factor's significand for n >= 0, its reciprocal
//    floor(2^127 / d) for n < 0, and the exponent that goes with each;
// 2. the high 64 bits q of the value's significand times the operand: for
//    the product its top bits, the low 64 bits being only sticky; for the
//    quotient the reciprocal estimate of floor(value * 2^63 / d), the true
//    floor or one less (see reciprocal_division.h);
// 3. q normalized as the model's product and quotient normalize (one bit
//    further when it lies below 2^63), which puts the rounding bit at bit
//    9 + t of q for its top bit t, and the nine bits below bit 9 tested:
//    neither all zeros nor all ones, the rounding bit decides alone, for the
//    product (its dropped part cannot be exactly one half) and the quotient
//    (the true floor rounds the same way) alike;
// 4. rounded by that bit.
// Returns false, writing nothing, for the others (about 4 results in 2^10,
// the exact products and quotients among them, and n = 0), which take
// ScaleByPrecomputedFactor.
inline bool ScaleByPrecomputedFactorUnnormalized(ExtendedNumber value, int32_t n, uint64_t* significand,
                                                 int32_t* exponent) {
  // Step 1: the operand and its exponent. GCC 12 makes these selections one
  // branch on the sign; selecting by masks instead (no branch) was measured
  // slower, random doubles' texts about 0.83 of from_chars's time against
  // 0.75: the predictor learns the benchmark's signs, and the masks lengthen
  // the path to the product.
  const PowerOfTenFactor& entry = PowTenFactors[n < 0 ? -n : n];
  const bool divide = n < 0;
  const uint64_t operand = divide ? entry.reciprocal : entry.factor.significand;
  const int32_t scaledExponent = divide ? value.exponent - entry.factor.exponent
                                        : value.exponent + entry.factor.exponent + 1;
  // Step 2: the high half of the product.
  const uint64_t q = MultiplyWide(value.significand, operand).high;
  // Step 3: q's top bit t; no normalizing shift when it is set, one when
  // not. Testing the same nine bits for both (bit 9 lies below the rounding
  // bit only when t is set) sends a few more results to the model's scaling
  // but keeps the test off the path of t.
  const uint64_t top = q >> 63;
  if (((q + 1) & 0x1FF) <= 1) return false;
  // Step 4: rounded at bit 9 + t: half a unit after the shift by 9 is 2^t,
  // that is 1 + t, and the last shift drops 1 + t bits more.
  *significand = ((q >> 9) + 1 + top) >> (1 + top);
  *exponent = scaledExponent - 1 + static_cast<int32_t>(top);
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
