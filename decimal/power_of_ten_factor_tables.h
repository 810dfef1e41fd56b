// The scaler's factors 10^m for small m, precomputed, each with a reciprocal
// for division without a 128-bit division (see reciprocal_division.h).
#pragma once

#include <cstdint>

#include "decimal/extended_number.h"

namespace velmoran {

inline constexpr int kPowTenFactorCount = 351;  // m = 0 ... 350

struct PowerOfTenFactor {
  ExtendedNumber factor;  // 10^m exactly as BuildPowerOfTenFactor builds it (53 bits)
  uint64_t reciprocal;    // floor(2^127 / factor.significand); 0 for m = 0
};

extern const PowerOfTenFactor PowTenFactors[kPowTenFactorCount];

}  // namespace velmoran
