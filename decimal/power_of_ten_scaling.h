// Scaling by a power of ten under the arithmetic model.
#pragma once

#include <cstdint>

#include "decimal/extended_number.h"

// Exponents up to this magnitude keep the factor 10^|n| within the x87
// extended range (about 1.19e4932), the bound of the model's literal steps.
inline constexpr int32_t kMaxScaleExponent = 4932;

// value * 10^n, not yet rounded to a double. The factor is built from at most
// three table entries, low, middle and high, in that order, each product
// rounded to 53 bits; then the value is multiplied by it, or divided for a
// negative n. Exact to the model for |n| < 5120, where the tables end; beyond
// that the high field is held at the last entry (the result is then
// meaningless but no table is read outside its bounds).
ExtendedNumber ScaleByPowerOfTen(ExtendedNumber value, int32_t n);
