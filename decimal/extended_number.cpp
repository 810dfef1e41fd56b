#include "decimal/extended_number.h"

#include <bit>

#include "decimal/wide_arithmetic.h"

namespace {

constexpr int kModelBits = 53;
constexpr int kDroppedBits = 64 - kModelBits;
constexpr uint64_t kTopBit = uint64_t{1} << 63;

// value >> shift (1 <= shift <= 64), rounded to nearest with ties to even;
// `sticky` says whether nonzero bits lie below `value`. Every rounding of the
// model goes through here.
uint64_t ShiftRightRounded(uint64_t value, int shift, bool sticky) {
  const uint64_t kept = shift == 64 ? 0 : value >> shift;
  const uint64_t dropped = shift == 64 ? value : value & ((uint64_t{1} << shift) - 1);
  const uint64_t half = uint64_t{1} << (shift - 1);
  const bool roundUp = dropped > half || (dropped == half && (sticky || (kept & 1) != 0));
  return kept + (roundUp ? 1 : 0);
}

// A normalized 64-bit head (bit 63 set) and the sticky bits below it, rounded
// to the model's 53 bits.
ExtendedNumber RoundToModel(uint64_t head, bool sticky, int32_t exponent) {
  uint64_t rounded = ShiftRightRounded(head, kDroppedBits, sticky);
  if (rounded >> kModelBits != 0) {  // carried into a new leading bit
    rounded >>= 1;
    ++exponent;
  }
  return {rounded << kDroppedBits, exponent};
}

}  // namespace

ExtendedNumber MultiplyRounded(ExtendedNumber a, ExtendedNumber b) {
  if (a.significand == 0 || b.significand == 0) return {0, 0};
  // Both significands lie in [2^63, 2^64): the product lies in [2^126, 2^128).
  const Wide128 product = MultiplyWide(a.significand, b.significand);
  const int32_t exponent = a.exponent + b.exponent;
  if ((product.high & kTopBit) != 0) return RoundToModel(product.high, product.low != 0, exponent + 1);
  return RoundToModel((product.high << 1) | (product.low >> 63), (product.low << 1) != 0, exponent);
}

ExtendedNumber DivideRounded(ExtendedNumber dividend, ExtendedNumber divisor) {
  if (dividend.significand == 0) return {0, 0};
  // floor(dividend * 2^63 / divisor) lies in (2^62, 2^64): at least 63 bits,
  // enough for 53 bits, a rounding bit and more; the remainder is sticky.
  uint64_t remainder = 0;
  const uint64_t quotient = DivideWide(dividend.significand >> 1, dividend.significand << 63,
                                       divisor.significand, &remainder);
  const int32_t exponent = dividend.exponent - divisor.exponent;
  if ((quotient & kTopBit) != 0) return RoundToModel(quotient, remainder != 0, exponent);
  return RoundToModel(quotient << 1, remainder != 0, exponent - 1);
}

ExtendedNumber AddRounded(ExtendedNumber a, ExtendedNumber b) {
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

ExtendedNumber ExtendedFromInteger(uint64_t integer) {
  if (integer == 0) return {0, 0};
  const int zeros = LeadingZeroBits(integer);
  return RoundToModel(integer << zeros, false, 63 - zeros);
}

ExtendedNumber ExtendedFromDouble(double value) {
  const uint64_t bits = std::bit_cast<uint64_t>(value);
  const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
  const int32_t biasedExponent = static_cast<int32_t>((bits >> 52) & 0x7FF);
  if (biasedExponent != 0) return {(fraction | (uint64_t{1} << 52)) << 11, biasedExponent - 1023};
  if (fraction == 0) return {0, 0};
  const int zeros = LeadingZeroBits(fraction);  // subnormal: normalize
  return {fraction << zeros, -1074 + (63 - zeros)};
}

double DoubleFromExtended(ExtendedNumber value, bool negative) {
  const uint64_t sign = negative ? kTopBit : 0;
  constexpr uint64_t kInfinity = uint64_t{0x7FF} << 52;
  if (value.significand == 0) return std::bit_cast<double>(sign);
  if (value.exponent >= -1022) {
    const ExtendedNumber rounded = RoundToModel(value.significand, false, value.exponent);
    if (rounded.exponent > 1023) return std::bit_cast<double>(sign | kInfinity);
    const uint64_t fraction = (rounded.significand >> 11) & ((uint64_t{1} << 52) - 1);
    return std::bit_cast<double>(sign | (uint64_t(rounded.exponent + 1023) << 52) | fraction);
  }
  // Subnormal: units of 2^-1074. value / 2^-1074 = significand >> shift; a
  // result of 2^52 units is the smallest normal double, which the bit pattern
  // expresses by itself.
  const int32_t shift = -1011 - value.exponent;  // 12 for 2^-1023, 63 for 2^-1074
  if (shift > 64) return std::bit_cast<double>(sign);  // below half the smallest subnormal
  return std::bit_cast<double>(sign | ShiftRightRounded(value.significand, shift, false));
}

uint64_t RoundToInteger(ExtendedNumber value) {
  if (value.significand == 0 || value.exponent < -1) return 0;
  if (value.exponent >= 63) return value.significand;  // precondition: exponent is 63
  return ShiftRightRounded(value.significand, 63 - value.exponent, false);
}

bool IsWholeNumber(ExtendedNumber value) {
  if (value.significand == 0 || value.exponent >= 63) return true;
  if (value.exponent < 0) return false;
  return (value.significand << (value.exponent + 1)) == 0;
}
