// Double to decimal text under the arithmetic model.
#include <bit>
#include <cstdint>
#include <cstring>

#include <velmoran/decimal.h>
#include "decimal/decimal_exponent_estimate.h"
#include "decimal/extended_number.h"
#include "decimal/format_double_paths.h"
#include "decimal/power_of_ten_scaling.h"

namespace velmoran {

namespace {

constexpr ExtendedNumber kTenToThe16 = {0x8E1BC9BF04000000u, 53};
constexpr ExtendedNumber kTen = {0xA000000000000000u, 3};

// The two builds of the kernel: the fast one scales with precomputed factors
// and writes the integer part of a fixed text a word at a time; the small
// one builds its factors from the three tables.
enum class FormatterBuild { kFast, kSmall };

// Eight characters held in a word, the first in the lowest byte.
using CharacterWord = uint64_t;

constexpr CharacterWord kZeroCharacters = 0x3030303030303030u;  // "00000000"

// The eight decimal digits of v < 10^8, most significant first. The digits
// are split in lanes of one word: two lanes of four digits, then four of two,
// then eight of one. (lane * 10486) >> 20 is lane / 100 for lanes below 10^4
// and (lane * 103) >> 10 is lane / 10 for lanes below 100; neither product
// reaches the next lane, and the masks drop what the shifts bring down from it.
// Each split puts the quotient q of a lane in its low half and the rest
// r = lane - q * divisor in its high half: lane << half + q * (1 - divisor <<
// half), one product and one sum (modulo 2^64; every lane's result is
// non-negative, so no lane borrows from the next).
CharacterWord EightDigits(uint32_t v) {
  const uint64_t firstFour = v / 10000;
  uint64_t lanes = (uint64_t{v} << 32) + firstFour * (1 - (uint64_t{10000} << 32));
  const uint64_t hundreds = (lanes * 10486) >> 20 & 0x0000007F0000007Fu;
  lanes = (lanes << 16) + hundreds * (1 - (uint64_t{100} << 16));
  const uint64_t tens = (lanes * 103) >> 10 & 0x000F000F000F000Fu;
  lanes = (lanes << 8) + tens * (1 - (uint64_t{10} << 8));
  return lanes + kZeroCharacters;
}

// Stores the eight characters of a word: one store where the lowest byte of a
// word comes first in memory.
void StoreCharacters(char* out, CharacterWord word) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(out, &word, sizeof word);
  } else {
    for (int i = 0; i < 8; ++i) out[i] = static_cast<char>(word >> (8 * i));
  }
}

// The byte index of the last character of a word that is not "0", or -1.
int LastNonZero(CharacterWord word) {
  const uint64_t nonZero = word ^ kZeroCharacters;
  return nonZero == 0 ? -1 : (63 - LeadingZeroBits(nonZero)) / 8;
}

// The digits D1 ... D17 of an integer y below 10^18 (ExtractDecimalDigits: the
// digits a packed-BCD store of y gives, D0 being dropped) as the string
// S = D1 ... D17, in three words: S[0..7], S[8..15] and S[16] alone.
struct DecimalDigits {
  CharacterWord first;   // D1 ... D8
  CharacterWord second;  // D9 ... D16
  CharacterWord third;   // D17, then zero bytes
};

// y / 10^8 for y < 10^17, as y * ceil(2^90 / 10^8) / 2^90, rounded down:
// the factor (below 2^64) exceeds 2^90 / 10^8 by less than 1, so the
// quotient exceeds y / 10^8 by less than y / 2^90 < 2^-33, short of the
// next integer, at least 10^-8 away. A product instead of a 64-bit division,
// for which 32-bit builds would call a library routine.
uint32_t DivideByTenToThe8(uint64_t y) {
  return static_cast<uint32_t>(MultiplyWide(y, 0xABCC77118461CEFDu).high >> 26);
}

// D1 ... D8 alone, which is all the scientific layout needs: y / 10^8 is
// D0 ... D9, D0 being "0" (y < 10^17, see FormatDoubleKernel).
CharacterWord ExtractFirstEightDigits(uint64_t y) { return EightDigits(DivideByTenToThe8(y) / 10); }

// The seventeen digits split at D9: y / 10^8 is D0 ... D9, y % 10^8 the
// last eight, D10 ... D17, whose words are on the longest path to the text
// (two stores and the length of a fixed text wait for them): they come from
// one quotient, one product and one difference. D1 ... D8 are the tens of
// D1 ... D9, D9 their rest.
// Splitting at D8 instead (y / 10^9, then D9 and the last eight from the
// rest) put two more dependent products before the last eight.
// Both runs of eight digits in the two halves of one SSE2 vector (products
// of 32 and 16 bits instead of 64) saved almost nothing: the copies between
// registers that two-operand vector instructions need ate the gain (218
// instructions a frame rate against 219), so the words stay scalar.
[[gnu::always_inline]] inline DecimalDigits ExtractDecimalDigits(uint64_t y) {
  // The rest is below 10^8, so 32-bit arithmetic, modulo 2^32, gives it.
  const uint32_t firstNine = DivideByTenToThe8(y);  // D0 ... D9, D0 = 0 as y < 10^17
  const uint32_t lastEight = static_cast<uint32_t>(y) - firstNine * 100000000u;  // D10 ... D17
  const uint32_t tens = firstNine / 10;                                          // D1 ... D8
  const CharacterWord last = EightDigits(lastEight);
  return {EightDigits(tens), ('0' + (firstNine - tens * 10)) | last << 8, last >> 56};
}

// S[i], for 0 <= i <= 16.
char CharacterOf(const DecimalDigits& digits, int i) {
  const CharacterWord word = i < 8 ? digits.first : i < 16 ? digits.second : digits.third;
  return static_cast<char>(word >> (8 * (i & 7)));
}

// The integer layout: the last n + 1 of the digits of x < 10^16, without a
// leading "0" when the estimate n was one too high.
char* WriteInteger(char* out, uint64_t x, int32_t n) {
  const DecimalDigits digits = ExtractDecimalDigits(x);
  char text[24];  // S
  StoreCharacters(text, digits.first);
  StoreCharacters(text + 8, digits.second);
  StoreCharacters(text + 16, digits.third);
  const char* first = text + 16 - n;
  if (*first == '0') ++first;
  while (first != text + 17) *out++ = *first++;
  return out;
}

// The length of the fixed text with `point` integer digits, trailing zeros
// and a bare point removed: up to the last character of S that is not "0"
// (after the point, S[j] stands at j + 1), or the integer part alone.
// Choosing the last such character among the three words with masks instead
// of the branches was measured slower (frame rates about 0.75 of to_chars's
// time against 0.62 with it and without).
int FixedTextLength(const DecimalDigits& digits, int point) {
  const int last = (digits.third & 0xFF) != '0' ? 16
                   : digits.second != kZeroCharacters ? 8 + LastNonZero(digits.second)
                                                      : LastNonZero(digits.first);
  return last >= point ? last + 2 : point;
}

// The fixed layout for n >= 0: D1 ... D(n + 1), ".", D(n + 2) ... D17, then
// the trailing zeros of the fraction removed, and the point if nothing is
// left after it. The integer part never loses a digit.
template <FormatterBuild build>
char* WriteFixedFromOne(char* out, DecimalDigits digits, int32_t n) {
  const int point = n + 1;  // the number of integer digits
  // S one further, where the fraction belongs; then the integer part one
  // back (from the words, not the text just stored) and the point.
  StoreCharacters(out + 1, digits.first);
  StoreCharacters(out + 9, digits.second);
  out[17] = static_cast<char>(digits.third);
  if constexpr (build == FormatterBuild::kFast) {
    if (point <= 7) {
      // The first word at once: S[0] ... S[point - 1], the point, and the
      // fraction's first characters as the store one further put them.
      const uint64_t integerBytes = (uint64_t{1} << (8 * point)) - 1;
      const uint64_t pointByte = uint64_t{0xFF} << (8 * point);
      StoreCharacters(out, (digits.first & integerBytes) | (uint64_t{'.'} << (8 * point)) |
                               (digits.first << 8 & ~(integerBytes | pointByte)));
      return out + FixedTextLength(digits, point);
    }
  }
  for (int i = 0; i < point; ++i) out[i] = CharacterOf(digits, i);
  out[point] = '.';
  return out + FixedTextLength(digits, point);
}

// The fixed layout below 1 (-15 <= n < 0): "0.", -n - 1 zeros, D1 ... D16
// (D17 dropped without rounding), trailing zeros removed, and the point too
// when nothing is left after it.
char* WriteFixedBelowOne(char* out, DecimalDigits digits, int32_t n) {
  StoreCharacters(out, kZeroCharacters);
  StoreCharacters(out + 8, kZeroCharacters);  // the leading zeros, at most 14
  out[1] = '.';
  char* first = out + 1 - n;  // where D1 goes
  StoreCharacters(first, digits.first);
  StoreCharacters(first + 8, digits.second);
  const int last = digits.second != kZeroCharacters ? 8 + LastNonZero(digits.second)
                                                    : LastNonZero(digits.first);
  return last < 0 ? out + 1 : first + last + 1;
}

// D1 "." D2 ... D7 "e", the exponent's sign and three digits: the seven
// digits are cut from the seventeen, not rounded again, and keep their zeros.
char* WriteScientific(char* out, CharacterWord firstEight, int32_t n) {
  StoreCharacters(out, (firstEight & 0xFF) | uint64_t{'.'} << 8 | (firstEight >> 8) << 16);
  out[8] = 'e';
  out[9] = n < 0 ? '-' : '+';
  const uint32_t magnitude = static_cast<uint32_t>(n < 0 ? -n : n);
  out[10] = static_cast<char>('0' + magnitude / 100);
  out[11] = static_cast<char>('0' + magnitude / 10 % 10);
  out[12] = static_cast<char>('0' + magnitude % 10);
  return out + 13;
}

// The value of a whole number below 2^63 (so its binary exponent is 0 to 62),
// as the packed-BCD store takes it: a whole number needs no rounding.
uint64_t WholeNumberValue(ExtendedNumber value) {
  return value.significand >> (63 - value.exponent);
}

char* WriteWord(char* out, const char* word) {
  while (*word != '\0') *out++ = *word++;
  return out;
}

// value * 10^n with the build's factors; the same result either way. The
// fast build keeps the scaler's branch on the sign of n: taking product and
// quotient from one product with the operand chosen by a mask, as the parser
// does (ScaleByPrecomputedFactorUnnormalized), was measured slower here
// (random doubles about 0.51 of to_chars's time against 0.49), the
// benchmark's branches being well predicted.
template <FormatterBuild build>
ExtendedNumber Scale(ExtendedNumber value, int32_t n) {
  if constexpr (build == FormatterBuild::kSmall) {
    // For a negative n this divides with the model's 128-by-64-bit division,
    // whose remainder, the sticky bit, decides the rounding only where the
    // quotient's dropped bits are exactly one half: it is needed for the
    // right y, but no text depends on it. The formatter divides by 10^k for
    // estimates n = 16 + k. For 10^1 to 10^4 the remainder decides nothing
    // (the bits and the remainder of a 53-bit dividend over 5^k repeat with
    // the dividend modulo 5^k * 2^11, and the tests try every residue); for
    // 10^1, the only division a fixed text can come from (after the
    // times-10 step), that is all it takes. From 10^2 on the text is
    // scientific: D1 ... D7, which differ between the two neighbours of such
    // a tie only where a multiple of 10^10 lies between them. That multiple
    // is the upper neighbour (after the times-10 step too, a multiple of
    // 10^9 before it), and its significand is even, since 2^10 divides it
    // and a unit of y is at most 2^4; so rounding the tie to even would give
    // the same digits. The formatter's tests check both parts.
    return ScaleByBuiltFactor(value, n);
  } else {
    return ScaleByPowerOfTen(value, n);
  }
}

// y * 10, rounded to 53 bits, as both builds' scaling by 10^1 gives it: the
// fast build multiplies by the constant, without the table; the small build
// calls its scaler once more rather than have a second product inlined
// (some 350 bytes more in the Windows program).
template <FormatterBuild build>
ExtendedNumber TimesTen(ExtendedNumber y) {
  if constexpr (build == FormatterBuild::kSmall) {
    return Scale<build>(y, 1);
  } else {
    return MultiplyRounded(y, kTen);
  }
}

template <FormatterBuild build>
[[gnu::always_inline]] inline void FormatDoubleKernel(double value, char* destination) {
  const uint64_t bits = __builtin_bit_cast(uint64_t, value);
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
    *WriteInteger(out, WholeNumberValue(x), n) = '\0';
    return;
  }

  // Step 6: scale into [10^16, 10^17); x ~ D1.D2...D17 * 10^n afterwards.
  // The step y * 10 stays on a branch: computing y and y * 10 (in integers)
  // and choosing one without a branch lengthened the path to the digits and
  // was measured slower (frame rates about 0.66 of to_chars's time against
  // 0.57).
  ExtendedNumber y = Scale<build>(x, 16 - n);
  if (IsLess(y, kTenToThe16)) {
    y = TimesTen<build>(y);
    --n;
  }

  // Step 7: y is a whole number, since 10^16 > 2^53, and below 10^17, so D0
  // is "0" and D1 ... D17 are y's digits. y cannot round up to 10^17: with
  // x in [2^e2, 2^(e2 + 1)), the estimate n = round(e2 log10 2) has
  // e2 log10 2 < n + 1/2 (a test checks every e2 of a double exactly), so
  // x < 2 * 2^e2 < 2 * 10^(n + 1/2) and x * 10^(16 - n) < 2 sqrt(10) * 10^16,
  // below 6.33 * 10^16; the scaling's few roundings, each 2^-53 relative at
  // most, keep y there. The step y * 10 starts from y <= 10^16 - 2 and
  // gives at most 10^17 - 16.
  const uint64_t digits = WholeNumberValue(y);

  // Steps 8 and 9: the layout by n, and the terminator.
  if (n < -15 || n > 16) {
    out = WriteScientific(out, ExtractFirstEightDigits(digits), n);
  } else {
    // One extraction for both fixed layouts, which the compiler inlines: its
    // words then stay in registers instead of passing through memory.
    const DecimalDigits decimalDigits = ExtractDecimalDigits(digits);
    out = n >= 0 ? WriteFixedFromOne<build>(out, decimalDigits, n) : WriteFixedBelowOne(out, decimalDigits, n);
  }
  *out = '\0';
}

}  // namespace

#if defined(VELMORAN_DECIMAL_COMPACT) && VELMORAN_DECIMAL_COMPACT

// The small build alone: no other kernel shares the helpers above, so the
// compiler may inline them as it sees fit for size.
void FormatDouble(double value, char* destination) {
  FormatDoubleKernel<FormatterBuild::kSmall>(value, destination);
}

void FormatDoubleWithBuiltFactors(double value, char* destination) { FormatDouble(value, destination); }

#else

void FormatDouble(double value, char* destination) {
  FormatDoubleKernel<FormatterBuild::kFast>(value, destination);
}

void FormatDoubleWithBuiltFactors(double value, char* destination) {
  FormatDoubleKernel<FormatterBuild::kSmall>(value, destination);
}

#endif

}  // namespace velmoran
