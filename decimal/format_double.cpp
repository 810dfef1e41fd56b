// Double to decimal text under the arithmetic model.
#include <bit>
#include <cstdint>

#include "decimal/decimal.h"
#include "decimal/decimal_exponent_estimate.h"
#include "decimal/extended_number.h"
#include "decimal/power_of_ten_scaling.h"

namespace {

constexpr ExtendedNumber kTenToThe16 = {0x8E1BC9BF04000000u, 53};
constexpr ExtendedNumber kTen = {0xA000000000000000u, 3};

// The 18 decimal digits D0 ... D17 of an integer below 10^18, most
// significant first with leading zeros (the digits a packed-BCD store of the
// integer gives), read one at a time. Each nine-digit half h is held as
// h * ceil(2^57 / 10^8): its first digit stands above bit 57 and the other
// eight form a 57-bit binary fraction, from which each multiplication by 10
// lifts the next digit. Rounding the factor up adds less than h / 2^57 < 2^-27
// to the fraction; the seven multiplications before the last digit scale that
// to less than 0.07, below the 0.1 that would change a digit, and no product
// reaches 2^64.
struct DecimalDigits {
  uint64_t high;  // D0 ... D8
  uint64_t low;   // D9 ... D17
};

constexpr uint64_t kDigitFractionMask = (uint64_t{1} << 57) - 1;

// ExtractDecimalDigits: v < 10^18 split into its two nine-digit halves.
DecimalDigits ExtractDecimalDigits(uint64_t v) {
  const uint64_t high = v / 1000000000;
  return {high * 1441151881u, (v - high * 1000000000) * 1441151881u};
}

// The leading digit of a half, then, one per call, the digits after it.
char FirstDigit(uint64_t half) { return static_cast<char>('0' + (half >> 57)); }
char NextDigit(uint64_t& half) {
  half = (half & kDigitFractionMask) * 10;
  return static_cast<char>('0' + (half >> 57));
}

// Calls place(i, D(i)) for i = 1 ... 17 in order.
template <typename Place>
void ForEachDigitFromOne(DecimalDigits digits, Place place) {
  for (int i = 1; i <= 8; ++i) place(i, NextDigit(digits.high));
  place(9, FirstDigit(digits.low));
  for (int i = 10; i <= 17; ++i) place(i, NextDigit(digits.low));
}

// The integer layout: the last n + 1 of the 18 digits of x, without a leading
// "0" when the estimate n was one too high.
char* WriteInteger(char* out, uint64_t x, int32_t n) {
  const int first = 17 - n;
  int length = 0;
  ForEachDigitFromOne(ExtractDecimalDigits(x), [&](int i, char digit) {
    if (i < first) return;
    out[length] = digit;
    length += (i > first || digit != '0') ? 1 : 0;
  });
  return out + length;
}

// The fixed layout for n >= 0: D1 ... D(n + 1), ".", D(n + 2) ... D17, then
// the trailing zeros of the fraction removed, and the point if nothing is
// left after it. The integer part never loses a digit.
char* WriteFixedFromOne(char* out, DecimalDigits digits, int32_t n) {
  const int integerDigits = n + 1;
  int end = integerDigits;  // one past the last character kept
  ForEachDigitFromOne(digits, [&](int i, char digit) {
    const bool inFraction = i > integerDigits;
    const int position = inFraction ? i : i - 1;
    out[position] = digit;
    end = inFraction && digit != '0' ? position + 1 : end;
  });
  out[integerDigits] = '.';  // the terminator replaces it when no fraction is kept
  return out + end;
}

// The fixed layout below 1 (-15 <= n < 0): "0.", -n - 1 zeros, D1 ... D16
// (D17 dropped without rounding), trailing zeros removed, and the point too
// when nothing is left after it.
char* WriteFixedBelowOne(char* out, DecimalDigits digits, int32_t n) {
  out[0] = '0';
  out[1] = '.';
  for (int i = 0; i < 14; ++i) out[2 + i] = '0';  // the leading zeros, at most 14
  char* first = out + 1 - n;                       // where D1 goes
  int end = 0;                                     // digits of D1 ... D16 kept
  ForEachDigitFromOne(digits, [&](int i, char digit) {
    if (i == 17) return;
    first[i - 1] = digit;
    end = digit != '0' ? i : end;
  });
  return end == 0 ? out + 1 : first + end;
}

// D1 "." D2 ... D7 "e", the exponent's sign and three digits: the seven
// digits are cut from the seventeen, not rounded again, and keep their zeros.
char* WriteScientific(char* out, DecimalDigits digits, int32_t n) {
  out[0] = NextDigit(digits.high);
  out[1] = '.';
  for (int i = 2; i <= 7; ++i) out[i] = NextDigit(digits.high);
  out[8] = 'e';
  out[9] = n < 0 ? '-' : '+';
  const uint32_t magnitude = static_cast<uint32_t>(n < 0 ? -n : n);
  out[10] = static_cast<char>('0' + magnitude / 100);
  out[11] = static_cast<char>('0' + magnitude / 10 % 10);
  out[12] = static_cast<char>('0' + magnitude % 10);
  return out + 13;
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
    const bool isNan = (bits << 12) != 0;
    *WriteWord(isNan ? destination : out, isNan ? "nan" : "inf") = '\0';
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
    *WriteInteger(out, RoundToInteger(x), n) = '\0';
    return;
  }

  // Step 6: scale into [10^16, 10^17); x ~ D1.D2...D17 * 10^n afterwards.
  ExtendedNumber y = ScaleByPowerOfTen(x, 16 - n);
  if (IsLess(y, kTenToThe16)) {
    y = MultiplyRounded(y, kTen);
    --n;
  }

  // Step 7: y is a whole number, since 10^16 > 2^53. D0 is "0" but where y
  // rounded up to 10^17 itself; the layouts use D1 ... D17 whatever it is.
  const DecimalDigits digits = ExtractDecimalDigits(RoundToInteger(y));

  // Steps 8 and 9: the layout by n, and the terminator.
  if (n < -15 || n > 16) {
    out = WriteScientific(out, digits, n);
  } else if (n >= 0) {
    out = WriteFixedFromOne(out, digits, n);
  } else {
    out = WriteFixedBelowOne(out, digits, n);
  }
  *out = '\0';
}
