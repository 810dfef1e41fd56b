#include "decimal/power_of_ten_scaling.h"

#include "decimal/power_of_ten_tables.h"

namespace velmoran {

namespace {

// Entry `field` of a table, or the factor 1 for field 0, chosen without a
// branch.
ExtendedNumber Factor(const ExtendedNumber* table, uint32_t field) {
  const ExtendedNumber& entry = table[field != 0 ? field - 1 : 0];
  return {field != 0 ? entry.significand : kExtendedOne.significand,
          field != 0 ? entry.exponent : kExtendedOne.exponent};
}

}  // namespace

ExtendedNumber BuildPowerOfTenFactor(uint32_t m) {
  // The fields of m: bits 0-3, 4-7 and 8-12.
  const uint32_t low = m & 0xF;
  const uint32_t middle = (m >> 4) & 0xF;
  uint32_t high = (m >> 8) & 0x1F;
  if (high > kPowTenHighCount) high = kPowTenHighCount;

  // p = 1, then the factors low, middle, high in that order. The first factor
  // multiplied into 1 is only rounded to 53 bits, so p never holds more; a
  // later entry enters with its full 64-bit significand. An absent field is
  // the factor 1, which leaves a 53-bit p as it is: the low field, absent for
  // one exponent in 16, is taken as 1 without a branch, while the rarer
  // middle and high factors are multiplied only when present.
  ExtendedNumber p = RoundedToModel(Factor(PowTenLow, low));
  if (middle != 0) p = MultiplyRounded(p, PowTenMid[middle - 1]);
  if (high != 0) p = MultiplyRounded(p, PowTenHigh[high - 1]);
  return p;
}

ExtendedNumber ScaleByBuiltFactor(ExtendedNumber value, int32_t n) {
  // The factor 10^|n| from the fields of |n|.
  const uint32_t m = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
  const ExtendedNumber p = BuildPowerOfTenFactor(m);
  // The value times the factor, or divided by it for a negative exponent.
  return n < 0 ? DivideRounded(value, p) : MultiplyRounded(value, p);
}

}  // namespace velmoran
