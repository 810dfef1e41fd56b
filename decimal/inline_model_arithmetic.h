// The arithmetic model's rounding, multiplication and scaling as inline
// functions without data-dependent branches, for the parser's hot path. Each
// gives exactly what its counterpart in extended_number.h or
// power_of_ten_scaling.h gives; the direction of a rounding and the position
// of a product's leading bit follow the digits of the text, so branches on
// them would be mispredicted about half the time.
#pragma once

#include <cstdint>

#include "decimal/extended_number.h"
#include "decimal/power_of_ten_scaling.h"
#include "decimal/power_of_ten_tables.h"
#include "decimal/wide_arithmetic.h"

// A 64-bit head with bit 63 set and sticky bits below it, rounded to the
// model's 53 bits, ties to even. dropped + 1023 + (kept & 1 or sticky)
// reaches 2^11 exactly when the 11 dropped bits exceed half a unit, or equal
// it with sticky bits below or an odd kept part.
inline ExtendedNumber RoundHeadToModel(uint64_t head, bool sticky, int32_t exponent) {
  constexpr int kDroppedBits = 11;
  constexpr uint64_t kHalf = uint64_t{1} << (kDroppedBits - 1);
  const uint64_t dropped = head & ((kHalf << 1) - 1);
  const uint64_t kept = head >> kDroppedBits;
  const uint64_t rounded = kept + ((dropped + kHalf - 1 + ((kept & 1) | (sticky ? 1 : 0))) >> kDroppedBits);
  const int carried = static_cast<int>(rounded >> 53);  // 2^53: a new leading bit
  return {(rounded >> carried) << kDroppedBits, exponent + carried};
}

// MultiplyRounded(a, b) for nonzero a and b.
inline ExtendedNumber MultiplyNonzeroRounded(ExtendedNumber a, ExtendedNumber b) {
  // The product lies in [2^126, 2^128); one below 2^127 is shifted up a bit.
  const Wide128 product = MultiplyWide(a.significand, b.significand);
  const int top = static_cast<int>(product.high >> 63);
  const int shift = 1 - top;
  const uint64_t head = (product.high << shift) | ((product.low >> 63) & static_cast<uint64_t>(shift));
  const bool sticky = (product.low << shift) != 0;
  return RoundHeadToModel(head, sticky, a.exponent + b.exponent + top);
}

// The scaler's factor 10^|n| for |n| < 5120 (fields as ScaleByPowerOfTen
// takes them: low, middle, high, each product rounded to 53 bits). The first
// factor multiplied into 1 is only rounded; that of a low entry, exact in
// fewer than 53 bits, not even that.
inline ExtendedNumber BuildPowerOfTenFactor(uint32_t m) {
  const uint32_t low = m & 0xF, middle = (m >> 4) & 0xF, high = (m >> 8) & 0x1F;
  ExtendedNumber p = low != 0 ? PowTenLow[low - 1] : kExtendedOne;
  if (middle != 0) p = MultiplyNonzeroRounded(p, PowTenMid[middle - 1]);
  if (high != 0) p = MultiplyNonzeroRounded(p, PowTenHigh[high - 1]);
  return p;
}
