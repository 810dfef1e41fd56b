// Decimal text to double under the arithmetic model.
#include <cstdint>

#include "decimal/decimal.h"
#include "decimal/extended_number.h"
#include "decimal/power_of_ten_scaling.h"
#include "decimal/wide_arithmetic.h"

namespace {

constexpr ExtendedNumber kTen = {0xA000000000000000u, 3};

// While the mantissa is below 2^60 it is kept as a plain integer: M * 10 + 9
// then stays below 2^63.4, so the product and the sum are exact in 64 bits
// and each is rounded to 53 bits by RoundIntegerToModel exactly as the model
// rounds them. From 2^60 on the model's own operations take over.
constexpr uint64_t kIntegerMantissaLimit = uint64_t{1} << 60;

// Below this bound M * 10 + 9 < 2^53, so neither step rounds at all:
// (900719925474099 - 1) * 10 + 9 = 9007199254740989 < 2^53 = 9007199254740992.
constexpr uint64_t kUnroundedMantissaLimit = 900719925474099;

// The literal steps hold while the mantissa has at most this many significant
// digits (then M < 10^4932, inside the extended range) and the decimal
// exponent after the point correction has at most this magnitude (then the
// scaler's factor is inside it too).
constexpr int64_t kMaxLiteralSignificantDigits = kMaxScaleExponent;
constexpr int64_t kMaxLiteralExponent = kMaxScaleExponent;

// The exponent's digits stop changing it once it reaches 10^17; it then ends
// below 10^18 + 10. Texts are far shorter than 10^18 characters, so the point
// correction cannot bring such an exponent back into range, and no count or
// exponent below can overflow 64 bits.
constexpr int64_t kExponentSaturation = 100000000000000000;

// Outside the tables the value is taken from the first 19 significant digits,
// which fit in 64 bits (10^19 - 1 < 2^64).
constexpr int kBeyondTablesDigits = 19;
// With M >= 1, M * 10^310 exceeds the largest double (about 1.8e308).
constexpr int64_t kBeyondTablesMaxExponent = 309;
// With M < 10^19, M * 10^-344 < 10^-325, below half the smallest subnormal
// (about 2.47e-324).
constexpr int64_t kBeyondTablesMinExponent = -343;

uint32_t DigitValue(char character) {
  return static_cast<uint32_t>(static_cast<unsigned char>(character)) - uint32_t{'0'};
}

// `integer` rounded to 53 significant bits, ties to even, for integer < 2^63.5:
// the rounding the model applies to an exact product or sum.
uint64_t RoundIntegerToModel(uint64_t integer) {
  constexpr uint64_t kModelLimit = uint64_t{1} << 53;
  if (integer < kModelLimit) return integer;
  const int shift = 11 - LeadingZeroBits(integer);  // bits below the 53 kept, 1 to 11
  const uint64_t unit = uint64_t{1} << shift, half = unit >> 1;
  const uint64_t dropped = integer & (unit - 1);
  const uint64_t kept = integer - dropped;
  const bool roundUp = dropped > half || (dropped == half && (kept & unit) != 0);
  return roundUp ? kept + unit : kept;
}

// What the mantissa loop gathers.
struct MantissaDigits {
  uint64_t integerMantissa;   // M while it is below kIntegerMantissaLimit
  ExtendedNumber mantissa;    // M from then on
  bool mantissaIsInteger;     // which of the two holds M
  int64_t digitCount;         // d
  int64_t pointDigitCount;    // p, or -1 while no point has been read
  int64_t significantDigits;  // digits from the first nonzero one on
};

// M = M * 10 + digit with each step rounded to 53 bits, for a digit after the
// leading zeros.
void AppendSignificantDigit(MantissaDigits& digits, uint32_t digit) {
  if (digits.mantissaIsInteger) {
    const uint64_t m = digits.integerMantissa;
    digits.integerMantissa = m < kUnroundedMantissaLimit
                                 ? m * 10 + digit
                                 : RoundIntegerToModel(RoundIntegerToModel(m * 10) + digit);
    if (digits.integerMantissa >= kIntegerMantissaLimit) {
      // Exact: the integer carries at most 53 significant bits.
      digits.mantissa = ExtendedFromInteger(digits.integerMantissa);
      digits.mantissaIsInteger = false;
    }
    return;
  }
  if (digits.significantDigits > kMaxLiteralSignificantDigits) return;  // read again later
  digits.mantissa = AddRounded(MultiplyRounded(digits.mantissa, kTen), ExtendedFromInteger(digit));
}

// A value the literal steps cannot hold: the mantissa has more than 4932
// significant digits, or the corrected decimal exponent exceeds 4932 in
// magnitude. M is taken from the first 19 significant digits of the mantissa
// text [begin, end) (one rounding to 53 bits) and scaled by the exponent that
// those digits carry: the signed exponent, plus the digits before the point,
// less the leading zeros and the digits taken.
double ParseBeyondTables(const char* begin, const char* end, int64_t signedExponent,
                         int64_t pointDigitCount, bool negative) {
  uint64_t m = 0;
  int64_t leadingZeros = 0, taken = 0;
  for (const char* c = begin; c != end && taken < kBeyondTablesDigits; ++c) {
    const uint32_t digit = DigitValue(*c);
    if (digit >= 10) continue;  // a point
    if (taken == 0 && digit == 0) {
      ++leadingZeros;
      continue;
    }
    m = m * 10 + digit;
    ++taken;
  }
  constexpr ExtendedNumber kZero = {0, 0}, kBeyondDoubles = {uint64_t{1} << 63, 1024};
  if (m == 0) return DoubleFromExtended(kZero, negative);
  const int64_t exponent = signedExponent + pointDigitCount - leadingZeros - taken;
  if (exponent > kBeyondTablesMaxExponent) return DoubleFromExtended(kBeyondDoubles, negative);
  if (exponent < kBeyondTablesMinExponent) return DoubleFromExtended(kZero, negative);
  const ExtendedNumber value = ScaleByPowerOfTen(ExtendedFromInteger(m), static_cast<int32_t>(exponent));
  return DoubleFromExtended(value, negative);
}

}  // namespace

const char* ParseDouble(const char* text, double* result) {
  // Step 1: the model needs no floating-point state (see extended_number.h),
  // so there is no control word to save and load.
  const char* c = text;

  // Step 2: one optional sign.
  bool negative = false;
  if (*c == '+') {
    ++c;
  } else if (*c == '-') {
    negative = true;
    ++c;
  }

  // Step 3: nothing after the sign; the result is not written.
  if (*c == '\0') return c;

  // Step 4: M = 0, d = 0, e = 0, no point.
  MantissaDigits digits = {0, {0, 0}, true, 0, -1, 0};

  // Step 5: the mantissa, digits and points in any order. Leading zeros leave
  // M at 0 (0 * 10 + 0 = 0) and are only counted.
  const char* mantissaBegin = c;
  for (;; ++c) {
    const uint32_t digit = DigitValue(*c);
    if (digit < 10) {
      ++digits.digitCount;
      if (digit == 0 && digits.significantDigits == 0) continue;
      ++digits.significantDigits;
      AppendSignificantDigit(digits, digit);
    } else if (*c == '.') {
      digits.pointDigitCount = digits.digitCount;
    } else {
      break;
    }
  }
  const char* mantissaEnd = c;

  // Step 6: the exponent. The "e" is consumed even when no digits follow; the
  // exponent saturates instead of wrapping.
  int64_t exponent = 0;
  bool exponentNegative = false;
  if (*c == 'e' || *c == 'E') {
    ++c;
    if (*c == '+') {
      ++c;
    } else if (*c == '-') {
      exponentNegative = true;
      ++c;
    }
    for (uint32_t digit = DigitValue(*c); digit < 10; digit = DigitValue(*++c)) {
      if (exponent < kExponentSaturation) exponent = exponent * 10 + digit;
    }
  }

  // Step 7: the sign of the exponent, then the point correction.
  const int64_t signedExponent = exponentNegative ? -exponent : exponent;
  const int64_t pointDigitCount =
      digits.pointDigitCount >= 0 ? digits.pointDigitCount : digits.digitCount;
  const int64_t decimalExponent = signedExponent - (digits.digitCount - pointDigitCount);

  // Steps 8 and 9: scale, apply the sign and store as a double; beyond the
  // bounds of the literal steps, the value the text names.
  if (digits.significantDigits > kMaxLiteralSignificantDigits ||
      decimalExponent > kMaxLiteralExponent || decimalExponent < -kMaxLiteralExponent) {
    *result = ParseBeyondTables(mantissaBegin, mantissaEnd, signedExponent, pointDigitCount, negative);
  } else {
    const ExtendedNumber m =
        digits.mantissaIsInteger ? ExtendedFromInteger(digits.integerMantissa) : digits.mantissa;
    *result = DoubleFromExtended(ScaleByPowerOfTen(m, static_cast<int32_t>(decimalExponent)), negative);
  }

  // Step 10: where reading stopped.
  return c;
}
