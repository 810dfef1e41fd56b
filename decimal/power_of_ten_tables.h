// The scaler's powers of ten, each rounded to nearest, ties to even, to a
// 64-bit significand (exact up to 10^27). Index 0 of each table, the factor 1,
// is not stored: entry k - 1 holds power k.
#pragma once

#include "decimal/extended_number.h"

namespace velmoran {

inline constexpr int kPowTenLowCount = 15;   // 10^1 ... 10^15
inline constexpr int kPowTenMidCount = 15;   // 10^16, 10^32, ... 10^240
inline constexpr int kPowTenHighCount = 19;  // 10^256, 10^512, ... 10^4864

extern const ExtendedNumber PowTenLow[kPowTenLowCount];
extern const ExtendedNumber PowTenMid[kPowTenMidCount];
extern const ExtendedNumber PowTenHigh[kPowTenHighCount];

}  // namespace velmoran
