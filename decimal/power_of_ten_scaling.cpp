#include "decimal/power_of_ten_scaling.h"

#include "decimal/power_of_ten_tables.h"

ExtendedNumber ScaleByPowerOfTen(ExtendedNumber value, int32_t n) {
  // Step 1: the magnitude of the exponent and its three fields.
  const uint32_t m = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
  const uint32_t low = m & 0xF;            // bits 0-3
  const uint32_t middle = (m >> 4) & 0xF;  // bits 4-7
  uint32_t high = (m >> 8) & 0x1F;         // bits 8-12
  if (high > kPowTenHighCount) high = kPowTenHighCount;

  // Steps 2-5: p = 1, then the factors low, middle, high in that order. The
  // first factor multiplied into 1 is thereby rounded to 53 bits, so p never
  // holds more; a later entry enters with its full 64-bit significand.
  ExtendedNumber p = kExtendedOne;
  if (low != 0) p = MultiplyRounded(p, PowTenLow[low - 1]);
  if (middle != 0) p = MultiplyRounded(p, PowTenMid[middle - 1]);
  if (high != 0) p = MultiplyRounded(p, PowTenHigh[high - 1]);

  // Step 6.
  return n < 0 ? DivideRounded(value, p) : MultiplyRounded(value, p);
}
