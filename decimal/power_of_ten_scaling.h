// Scaling by a power of ten under the arithmetic model.
#pragma once

#include <cstdint>

#include "decimal/extended_number.h"

// Exponents up to this magnitude keep the factor 10^|n| within the x87
// extended range (about 1.19e4932), the bound of the model's literal steps.
inline constexpr int32_t kMaxScaleExponent = 4932;

// The factor 10^m as the scaler builds it from at most three table entries,
// low, middle and high, in that order, each product rounded to 53 bits.
// Exact to the model for m < 5120, where the tables end; beyond that the high
// field is held at the last entry.
ExtendedNumber BuildPowerOfTenFactor(uint32_t m);

// value * 10^n, not yet rounded to a double: the value multiplied by the
// factor 10^|n|, or divided by it for a negative n, rounded to 53 bits.
// Exact to the model for |n| < 5120 (beyond, the result is meaningless, but
// no table is read outside its bounds).
ExtendedNumber ScaleByPowerOfTen(ExtendedNumber value, int32_t n);
