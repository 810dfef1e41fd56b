// Double to decimal text under the arithmetic model.
#include <bit>
#include <cstdint>
#include <cstring>

#include "decimal/decimal.h"
#include "decimal/decimal_exponent_estimate.h"
#include "decimal/extended_number.h"
#include "decimal/power_of_ten_scaling.h"

// The 18 decimal digits D0 ... D17 of the last extracted integer, most
// significant first, with leading zeros.
char DigitWorkArea[18];

namespace {

constexpr ExtendedNumber kTenToThe16 = {0x8E1BC9BF04000000u, 53};
constexpr ExtendedNumber kTen = {0xA000000000000000u, 3};

// "00" "01" ... "99".
constexpr struct DigitPairs {
  char text[200];
  constexpr DigitPairs() : text() {
    for (int i = 0; i < 100; ++i) {
      text[2 * i] = static_cast<char>('0' + i / 10);
      text[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
  }
} kDigitPairs;

// Nine digits of value < 10^9, without a division: value * ceil(2^57 / 10^8)
// holds the first digit above bit 57 and the other eight as a 57-bit binary
// fraction, from which each multiplication by 100 lifts the next two digits.
// The rounding up adds less than value / 2^57 < 2^-27 to the fraction, and
// the three multiplications before the last pair scale that to less than
// 0.007, below the 0.01 that would change a digit; no product exceeds 2^64.
void WriteNineDigits(uint32_t value, char* out) {
  constexpr uint64_t kFractionMask = (uint64_t{1} << 57) - 1;
  uint64_t t = uint64_t{value} * 1441151881u;
  out[0] = static_cast<char>('0' + (t >> 57));
  t = (t & kFractionMask) * 100;
  std::memcpy(out + 1, kDigitPairs.text + 2 * (t >> 57), 2);
  t = (t & kFractionMask) * 100;
  std::memcpy(out + 3, kDigitPairs.text + 2 * (t >> 57), 2);
  t = (t & kFractionMask) * 100;
  std::memcpy(out + 5, kDigitPairs.text + 2 * (t >> 57), 2);
  t = (t & kFractionMask) * 100;
  std::memcpy(out + 7, kDigitPairs.text + 2 * (t >> 57), 2);
}

// The 18 digits of v < 10^18 into DigitWorkArea, as a packed-BCD store of v
// would give them.
void ExtractDecimalDigits(uint64_t v) {
  const uint64_t high = v / 1000000000;
  WriteNineDigits(static_cast<uint32_t>(high), DigitWorkArea);
  WriteNineDigits(static_cast<uint32_t>(v - high * 1000000000), DigitWorkArea + 9);
}

char* Copy(char* out, const char* from, int count) {
  std::memcpy(out, from, static_cast<size_t>(count));
  return out + count;
}

// Fixed point from the digits D1 ... D17 with decimal exponent n,
// -15 <= n <= 16, trailing zeros of the fraction removed.
char* WriteFixed(char* out, const char* digits, int32_t n) {
  if (n >= 0) {
    const int integerDigits = n + 1;  // D1 ... D(n + 1): never shortened
    int last = 17;                    // the last fraction digit kept
    while (last > integerDigits && digits[last] == '0') --last;
    out = Copy(out, digits + 1, integerDigits);
    if (last > integerDigits) {
      *out++ = '.';
      out = Copy(out, digits + 1 + integerDigits, last - integerDigits);
    }
    return out;
  }
  // Below 1: 16 digits, D17 dropped without rounding.
  int last = 16;
  while (last > 0 && digits[last] == '0') --last;
  *out++ = '0';
  if (last == 0) return out;
  *out++ = '.';
  for (int32_t i = 0; i < -n - 1; ++i) *out++ = '0';
  return Copy(out, digits + 1, last);
}

// D1 "." D2 ... D7 "e", the exponent's sign and three digits: the seven
// digits are cut from the seventeen, not rounded again.
char* WriteScientific(char* out, const char* digits, int32_t n) {
  *out++ = digits[1];
  *out++ = '.';
  out = Copy(out, digits + 2, 6);
  *out++ = 'e';
  *out++ = n < 0 ? '-' : '+';
  const uint32_t magnitude = static_cast<uint32_t>(n < 0 ? -n : n);
  *out++ = static_cast<char>('0' + magnitude / 100);
  *out++ = static_cast<char>('0' + magnitude / 10 % 10);
  *out++ = static_cast<char>('0' + magnitude % 10);
  return out;
}

char* WriteWord(char* out, const char* word) {
  while (*word != '\0') *out++ = *word++;
  return out;
}

}  // namespace

void FormatDouble(double value, char* destination) {
  const uint64_t bits = std::bit_cast<uint64_t>(value);
  char* out = destination;

  // Step 1: the zero shortcut, for +0.0 only.
  if (bits == 0) {
    out[0] = '0';
    out[1] = '\0';
    return;
  }
  // Step 2: the sign; from here on the magnitude.
  out[0] = '-';
  out += bits >> 63;
  // Values without a finite binary exponent, and -0.0.
  if ((bits >> 52 & 0x7FF) == 0x7FF) {
    *WriteWord((bits << 12) != 0 ? destination : out, (bits << 12) != 0 ? "nan" : "inf") = '\0';
    return;
  }
  if ((bits << 1) == 0) {
    *WriteWord(out, "0") = '\0';
    return;
  }
  // Step 3: the model needs no floating-point state (see extended_number.h).
  const ExtendedNumber x = ExtendedFromDouble(value);

  // Step 4: the decimal exponent estimate, from the exact binary exponent.
  int32_t n = EstimateDecimalExponent(x.exponent);

  // Step 5: the integer layout, for whole numbers with an estimate of 0 to 15.
  if (n >= 0 && n <= 15 && IsWholeNumber(x)) {
    ExtractDecimalDigits(RoundToInteger(x));
    const char* digits = DigitWorkArea + 17 - n;  // the last n + 1 digits
    int count = n + 1;
    if (*digits == '0') {  // the estimate was one too high
      ++digits;
      --count;
    }
    *Copy(out, digits, count) = '\0';
    return;
  }

  // Step 6: scale into [10^16, 10^17); x ~ D1.D2...D17 * 10^n afterwards.
  ExtendedNumber y = ScaleByPowerOfTen(x, 16 - n);
  if (IsLess(y, kTenToThe16)) {
    y = MultiplyRounded(y, kTen);
    --n;
  }

  // Step 7: y is a whole number, since 10^16 > 2^53.
  ExtractDecimalDigits(RoundToInteger(y));

  // Steps 8 and 9: the layout by n, and the terminator.
  out = (n < -15 || n > 16) ? WriteScientific(out, DigitWorkArea, n)
                            : WriteFixed(out, DigitWorkArea, n);
  *out = '\0';
}
