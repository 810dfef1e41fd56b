// The formatter's decimal exponent estimate.
#pragma once

#include <cstdint>

#include "decimal/extended_number.h"

namespace velmoran {

// log10(2) as the x87 unit provides it: rounded to nearest to a 64-bit
// significand, 0x9A209A84FBCFF799 * 2^-65.
inline constexpr ExtendedNumber kLog10Of2 = {0x9A209A84FBCFF799u, -2};

// The estimate for a number whose binary exponent is e2: e2 * log10(2), the
// product rounded to 53 bits, then rounded to the nearest integer. It is the
// decimal exponent of the number or one more. For the binary exponents of
// doubles (-1074 to 1023) this equals round(e2 * 1292913986 / 2^32), where
// 1292913986 is log10(2) * 2^32 cut to an integer; a test checks every one of
// them against the model's steps.
inline int32_t EstimateDecimalExponent(int32_t e2) {
  return static_cast<int32_t>((int64_t{e2} * 1292913986 + (int64_t{1} << 31)) >> 32);
}

}  // namespace velmoran
