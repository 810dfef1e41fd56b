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
#pragma once

#include <cstdint>

inline constexpr uint16_t ConversionControlWord = 0x027F;

// The non-negative number significand * 2^(exponent - 63). A nonzero number
// has bit 63 of its significand set, so `exponent` is floor(log2(value)); zero
// has a zero significand. Signs are the callers' business.
struct ExtendedNumber {
  uint64_t significand;
  int32_t exponent;
};

inline constexpr ExtendedNumber kExtendedOne = {uint64_t{1} << 63, 0};

// The model's three operations; each rounds its exact result to 53 bits.
ExtendedNumber MultiplyRounded(ExtendedNumber a, ExtendedNumber b);
ExtendedNumber DivideRounded(ExtendedNumber dividend, ExtendedNumber divisor);  // divisor != 0
ExtendedNumber AddRounded(ExtendedNumber a, ExtendedNumber b);

// `integer` as a number of the model, rounded to 53 bits.
ExtendedNumber ExtendedFromInteger(uint64_t integer);
// |value| exactly; value must be finite.
ExtendedNumber ExtendedFromDouble(double value);
// Stores `value` (negated when `negative`) as a double: rounded again, to
// nearest even, where it falls among the subnormals; beyond the double range
// it becomes an infinity.
double DoubleFromExtended(ExtendedNumber value, bool negative);

// `value` rounded to an integer, ties to even. Precondition: value < 2^64.
uint64_t RoundToInteger(ExtendedNumber value);
bool IsWholeNumber(ExtendedNumber value);
inline bool IsLess(ExtendedNumber a, ExtendedNumber b) {
  if (a.significand == 0 || b.significand == 0) return b.significand != 0;
  return a.exponent != b.exponent ? a.exponent < b.exponent : a.significand < b.significand;
}
