// The arithmetic model of the conversion unit.
//
// The conversions compute as an x87 unit does under ConversionControlWord
// (0x027F: all exceptions masked, precision control 53 bits, rounding to
// nearest with ties to even):
// - every product, quotient and sum is rounded to a 53-bit significand,
//   ties to even;
// - the exponent is not bounded the way a double's is, so intermediates far
//   outside the double range neither overflow nor underflow;
// - power-of-ten table entries carry 64-bit significands and enter a
//   multiplication unrounded.
// ExtendedNumber is that model in portable integer arithmetic. It touches no
// floating-point state, so the caller's floating-point environment is left
// exactly as it was found, as saving and restoring the control word would.
// Everything is inline: the conversion kernels are built from these steps.
#pragma once

#include <bit>
#include <cstdint>

#include "decimal/wide_arithmetic.h"

namespace velmoran {

inline constexpr uint16_t ConversionControlWord = 0x027F;

// The largest binary exponent of the x87 extended format: a result of the
// model from 2^16384 on is an infinity there.
inline constexpr int32_t kMaxExtendedExponent = 16383;

// The non-negative number significand * 2^(exponent - 63). A nonzero number
// has bit 63 of its significand set, so `exponent` is floor(log2(value)); zero
// has a zero significand. Signs are the callers' business.
struct ExtendedNumber {
  uint64_t significand;
  int32_t exponent;
};

inline constexpr ExtendedNumber kExtendedOne = {uint64_t{1} << 63, 0};

namespace extended_model {

inline constexpr int kModelBits = 53;
inline constexpr int kDroppedBits = 64 - kModelBits;
inline constexpr uint64_t kTopBit = uint64_t{1} << 63;

// value >> shift (1 <= shift <= 64), rounded to nearest with ties to even;
// `sticky` says whether nonzero bits lie below `value`. Every rounding of the
// model, to 53 bits, to an integer or into a subnormal, goes through here or
// through one of the shorter forms below, which give the same result for
// the values they take (a test holds each to this one).
inline uint64_t ShiftRightRounded(uint64_t value, int shift, bool sticky) {
  if (shift == 64) {
    return (value > kTopBit || (value == kTopBit && sticky)) ? 1 : 0;
  }
  const uint64_t kept = value >> shift;
  // The dropped bits with the sticky bit below them, against one half: a tie
  // goes up only when the kept part is odd, so adding the odd bit decides it.
  const uint64_t dropped = (value & ((uint64_t{1} << shift) - 1)) << 1 | (sticky ? 1 : 0);
  const uint64_t half = uint64_t{1} << shift;
  return kept + static_cast<uint64_t>(dropped + (kept & 1) > half);
}

// A 64-bit head, exact (nothing nonzero below it), rounded at bit 11 to the
// model's 53 bits, ties to even, in place: ShiftRightRounded(head, 11,
// false) << 11, or 0 where the rounding carries past bit 63. Without a
// branch: half a unit less one, plus one more when bit 11 is set, carries
// into bit 11 exactly when the model rounds up.
inline uint64_t RoundHeadInPlace(uint64_t head) {
  return (head + 0x3FF + (head >> 11 & 1)) & ~uint64_t{0x7FF};
}

// `integer`, exact, rounded to 53 significant bits, ties to even, in place,
// for integer < 2^63.5 (so that the rounding cannot carry past bit 63):
// ShiftRightRounded(integer, k, false) << k for the k bits beyond 53. Below
// 2^53 it comes back as it is. Without branches, since the direction of
// rounding follows the digits of a text and cannot be predicted.
inline uint64_t RoundIntegerInPlace(uint64_t integer) {
  constexpr uint64_t kModelLimit = uint64_t{1} << kModelBits;
  // The unit of the last kept bit: 2^1 to 2^11 from 2^53 on. Below 2^53 the
  // integer is kept as it is, and the unit of 2 only keeps the arithmetic
  // defined.
  const uint64_t unit = uint64_t{1} << (11 - LeadingZeroBits(integer | kModelLimit));
  // Adding half a unit less one, plus one more when the kept part is odd,
  // carries into the kept part exactly when the dropped bits exceed half a
  // unit or equal it with the kept part odd; a carry to the next power of two
  // is still exact.
  const uint64_t odd = (integer & unit) != 0 ? 1 : 0;
  const uint64_t rounded = (integer + (unit >> 1) - 1 + odd) & ~(unit - 1);
  return integer < kModelLimit ? integer : rounded;
}

// A normalized 64-bit head (bit 63 set), with the sticky bits below it,
// rounded to the model's 53 bits, in place. The sticky bits only matter
// where the head's dropped bits are exactly one half, and then only to make
// them more; setting the head's lowest bit for them does the same (dropped
// bits of one half or more then exceed it, fewer stay below it), so that
// RoundHeadInPlace rounds. A carry past bit 63 (RoundHeadInPlace gives 0),
// rare, is the next power of two, the exponent one higher. A zero head (a
// zero quotient) stays zero.
inline ExtendedNumber RoundToModel(uint64_t head, bool sticky, int32_t exponent) {
  const uint64_t rounded = RoundHeadInPlace(head | static_cast<uint64_t>(sticky));
  if (rounded == 0 && head != 0) return {kTopBit, exponent + 1};
  return {rounded, exponent};
}

}  // namespace extended_model

// A 64-bit value, such as a table entry, rounded to the model's 53 bits: the
// product 1 * value.
inline ExtendedNumber RoundedToModel(ExtendedNumber value) {
  if (value.significand == 0) return value;
  return extended_model::RoundToModel(value.significand, false, value.exponent);
}

// a < b, for numbers of the model.
inline bool IsLess(ExtendedNumber a, ExtendedNumber b) {
  if (a.significand == 0 || b.significand == 0) return b.significand != 0;
  return a.exponent != b.exponent ? a.exponent < b.exponent : a.significand < b.significand;
}

// The model's product: exact, then rounded to 53 bits.
inline ExtendedNumber MultiplyRounded(ExtendedNumber a, ExtendedNumber b) {
  using namespace extended_model;
  if (a.significand == 0 || b.significand == 0) return {0, 0};
  // Both significands lie in [2^63, 2^64): the product lies in [2^126, 2^128)
  // and is normalized by a shift of one bit or none (without a branch, since
  // either is as likely).
  // The low half is sticky whichever the shift: where its top bit moved into
  // the head's lowest bit, it sets that bit again or nothing.
  const Wide128 product = MultiplyWide(a.significand, b.significand);
  const int shift = static_cast<int>(product.high >> 63 ^ 1);
  const uint64_t head = product.high << shift | (product.low >> 63 & shift);
  return RoundToModel(head, product.low != 0, a.exponent + b.exponent + 1 - shift);
}

// The model's quotient, for a nonzero divisor.
inline ExtendedNumber DivideRounded(ExtendedNumber dividend, ExtendedNumber divisor) {
  using namespace extended_model;
  if (dividend.significand == 0) return {0, 0};
  // floor(dividend * 2^63 / divisor) lies in (2^62, 2^64): at least 63 bits,
  // enough for 53 bits, a rounding bit and more; the remainder is sticky.
  uint64_t remainder = 0;
  const uint64_t quotient = DivideWide(dividend.significand >> 1, dividend.significand << 63,
                                       divisor.significand, &remainder);
  const int shift = static_cast<int>(quotient >> 63 ^ 1);
  return RoundToModel(quotient << shift, remainder != 0,
                      dividend.exponent - divisor.exponent - shift);
}

// The model's sum of two non-negative numbers.
inline ExtendedNumber AddRounded(ExtendedNumber a, ExtendedNumber b) {
  using namespace extended_model;
  if (IsLess(a, b)) {
    const ExtendedNumber larger = b;
    b = a;
    a = larger;
  }
  if (b.significand == 0) return a;
  // Align b below a in 128 bits; what falls out of those is only sticky.
  const int64_t shift = int64_t{a.exponent} - b.exponent;
  uint64_t high = 0, low = 0;
  bool sticky = false;
  if (shift == 0) {
    high = b.significand;
  } else if (shift < 64) {
    high = b.significand >> shift;
    low = b.significand << (64 - shift);
  } else if (shift < 128) {
    low = shift == 64 ? b.significand : b.significand >> (shift - 64);
    sticky = shift > 64 && (b.significand << (128 - shift)) != 0;
  } else {
    sticky = true;
  }
  high += a.significand;
  if (high < a.significand) {  // carry out of bit 63
    sticky = sticky || low != 0 || (high & 1) != 0;
    return RoundToModel(kTopBit | (high >> 1), sticky, a.exponent + 1);
  }
  return RoundToModel(high, sticky || low != 0, a.exponent);
}

// `integer` as a number of the model, rounded to 53 bits.
inline ExtendedNumber ExtendedFromInteger(uint64_t integer) {
  if (integer == 0) return {0, 0};
  const int zeros = LeadingZeroBits(integer);
  return extended_model::RoundToModel(integer << zeros, false, 63 - zeros);
}

// |value| exactly; value must be finite.
inline ExtendedNumber ExtendedFromDouble(double value) {
  const uint64_t bits = __builtin_bit_cast(uint64_t, value);
  const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
  const int32_t biasedExponent = static_cast<int32_t>((bits >> 52) & 0x7FF);
  if (biasedExponent != 0) return {(fraction | (uint64_t{1} << 52)) << 11, biasedExponent - 1023};
  if (fraction == 0) return {0, 0};
  const int zeros = LeadingZeroBits(fraction);  // subnormal: normalize
  return {fraction << zeros, -1074 + (63 - zeros)};
}

// The bits of the double that stores `value`, a number of the model, negated
// when `negative`: rounded again, to nearest even, where it falls among the
// subnormals; beyond the double range it becomes an infinity. Bits, not a
// double: on 32-bit x86 a double passes through the x87 unit on its way, and
// loading a subnormal there raises the denormal flag.
inline uint64_t DoubleBitsFromExtended(ExtendedNumber value, bool negative) {
  using namespace extended_model;
  const uint64_t sign = negative ? kTopBit : 0;
  constexpr uint64_t kInfinity = uint64_t{0x7FF} << 52;
  if (value.significand == 0) return sign;
  if (value.exponent >= -1022) {
    // In the normal range a number of the model, of 53 bits, needs no rounding.
    if (value.exponent > 1023) return sign | kInfinity;
    const uint64_t fraction = (value.significand >> 11) & ((uint64_t{1} << 52) - 1);
    return sign | (uint64_t(value.exponent + 1023) << 52) | fraction;
  }
  // Subnormal: in units of 2^-1074 the value is significand >> shift. A result
  // of 2^52 units is the smallest normal double, which the bit pattern
  // expresses by itself.
  const int32_t shift = -1011 - value.exponent;  // 12 for 2^-1023, 63 for 2^-1074
  if (shift > 64) return sign;  // below half the smallest subnormal
  return sign | ShiftRightRounded(value.significand, shift, false);
}

// `value` rounded to an integer, ties to even. Precondition: value < 2^64.
inline uint64_t RoundToInteger(ExtendedNumber value) {
  if (value.significand == 0 || value.exponent < -1) return 0;
  if (value.exponent >= 63) return value.significand;
  const int shift = 63 - value.exponent;
  if ((value.significand << (64 - shift)) == 0) return value.significand >> shift;  // whole
  return extended_model::ShiftRightRounded(value.significand, shift, false);
}

inline bool IsWholeNumber(ExtendedNumber value) {
  if (value.significand == 0 || value.exponent >= 63) return true;
  if (value.exponent < 0) return false;
  return (value.significand << (value.exponent + 1)) == 0;
}

}  // namespace velmoran
