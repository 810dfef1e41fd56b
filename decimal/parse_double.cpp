// Decimal text to double under the arithmetic model.
//
// One pipeline for the zero-terminated text and the text that ends at a
// given pointer alike. One scan records the sign, the span of the mantissa
// with its last point and its digit count, the digits read as one whole
// number (exact up to 19 digits) and the written exponent. The mantissa M of
// the model then comes from that whole number, where the digits before the
// last one or two form a number below 2^53 and only those steps round (the
// common texts, which take a path without a call), or else from the model's
// digit-by-digit loop over the recorded span. The scaler applies the decimal
// exponent, and the double's bits go to the result as an integer.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <velmoran/decimal.h>
#include "decimal/extended_number.h"
#include "decimal/power_of_ten_scaling.h"
#include "decimal/wide_arithmetic.h"

namespace velmoran {

namespace {

constexpr ExtendedNumber kTen = {0xA000000000000000u, 3};
constexpr uint64_t kModelLimit = uint64_t{1} << 53;

// Up to 19 digits the whole number stays below 10^19 < 2^64, so the scan's
// number is exact.
constexpr int64_t kExactDigits = 19;

// The exponent's digits stop changing it once it reaches 10^17; it then ends
// below 10^18 + 10. Texts are far shorter than 10^18 characters, so the point
// correction cannot bring such an exponent back into range, and no count or
// exponent below can overflow 64 bits.
constexpr int64_t kExponentSaturation = 100000000000000000;

// Below floor(2^53 / 10), M * 10 + digit stays below 2^53 and is exact:
// (900719925474099 - 1) * 10 + 9 = 9007199254740989 < 2^53.
constexpr uint64_t kUnroundedMantissaLimit = kModelLimit / 10;
// Below 2^60, M * 10 + 9 stays below 2^63.4: the product and the sum are
// exact in 64 bits, to be rounded in place as the model rounds them.
constexpr uint64_t kIntegerMantissaLimit = uint64_t{1} << 60;

// Outside the model's bounds the value is taken from the first 19
// significant digits, which fit in 64 bits (10^19 - 1 < 2^64).
constexpr int kBeyondTablesDigits = 19;
// With M >= 1, M * 10^310 exceeds the largest double (about 1.8e308).
constexpr int64_t kBeyondTablesMaxExponent = 309;
// With M < 10^19, M * 10^-344 < 10^-325, below half the smallest subnormal
// (about 2.47e-324).
constexpr int64_t kBeyondTablesMinExponent = -343;

// A character's value as a digit, c - '0' modulo 256: below 10 for a digit
// only, for the exponent's digits and the model's digit loops. Read from a
// table, so that testing a character is its load, one more load and one
// comparison: subtracting '0' was one operation more for each character.
struct CharacterValues {
  uint8_t value[256];
};
constexpr CharacterValues kCharacterValues = [] {
  CharacterValues values{};
  for (int c = 0; c < 256; ++c) values.value[c] = static_cast<uint8_t>(c - '0');
  return values;
}();

constexpr uint32_t DigitValue(char character) { return kCharacterValues.value[static_cast<unsigned char>(character)]; }

// A byte that reads as the terminator, for the characters at and after the
// end of a bounded text.
constexpr char kTerminator = '\0';

// The text being read: zero-terminated, or ending at `last`. At(c) is the
// character at c, or a terminator at the end of a bounded text, read through
// an address selected between c and kTerminator; nothing is ever read past
// the terminator or at `last`.
template <bool kBounded>
struct Text {
  const char* last;

  char At(const char* c) const {
    if constexpr (kBounded) {
      const char* p = c < last ? c : &kTerminator;
      return *p;
    } else {
      return *c;
    }
  }

  // Nothing left to read at c: an empty text, whose result stays untouched.
  bool EndsAt(const char* c) const {
    if constexpr (kBounded) {
      return c == last;
    } else {
      return *c == '\0';
    }
  }
};

// What one scan of the text records.
struct ScannedText {
  bool negative;
  const char* mantissaBegin;  // after the sign
  const char* mantissaEnd;    // after the last digit or point
  const char* lastPoint;      // the last point, or nullptr
  int64_t digitCount;         // d: every digit, leading zeros too
  uint64_t exact;             // the digits as one whole number, modulo 2^64
  int64_t exponent;           // the written exponent with its sign, saturated
  const char* stop;           // where reading stopped
};

// 10^count for the runs' lengths.
constexpr uint64_t kRunScale[9] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// A character's entry for each place p of a run of eight: a digit's value
// at that place, digit * 10^(7 - p), or for any other character kNotADigit
// with the character in the low byte. A run's digits are summed at their
// places as they are proved, one addition each, and the run's value is the
// sum divided by 10^(8 - count) at its end, a constant for each count and so
// a multiplication. The entry that ended a run tells what stopped it (a
// point, an exponent's letter, a sign) with no second look at the text.
// Appending each digit as run * 10 + digit took one operation more a digit.
constexpr uint32_t kNotADigit = uint32_t{1} << 31;

constexpr uint32_t NotADigitEntry(char character) { return kNotADigit | static_cast<unsigned char>(character); }

struct PlacedDigitEntries {
  uint32_t entry[8][256];
};
constexpr PlacedDigitEntries kPlacedDigitEntries = [] {
  PlacedDigitEntries entries{};
  for (int place = 0; place < 8; ++place) {
    const uint32_t placeValue = static_cast<uint32_t>(kRunScale[7 - place]);
    for (int c = 0; c < 256; ++c) {
      entries.entry[place][c] = c >= '0' && c <= '9' ? static_cast<uint32_t>(c - '0') * placeValue
                                                     : NotADigitEntry(static_cast<char>(c));
    }
  }
  return entries;
}();

// How a run ended: at the end of a bounded text, or at a character that is
// not a digit, whose entry is `entry`.
struct RunEnd {
  bool textEnded;
  uint32_t entry;
};

// `character` added to the run's sum at place kPlace; false, with its entry
// in `end`, where it is not a digit.
template <int kPlace>
[[gnu::always_inline]] inline bool AddDigitAtPlace(char character, uint32_t& sum, RunEnd& end) {
  const uint32_t entry = kPlacedDigitEntries.entry[kPlace][static_cast<unsigned char>(character)];
  if (entry >= kNotADigit) {
    end.entry = entry;
    return false;
  }
  sum += entry;
  return true;
}

// A run of kCount digits summed at their places: its value, and its length.
template <int kCount>
[[gnu::always_inline]] inline int RunOf(uint32_t sum, uint64_t& run) {
  run = sum / static_cast<uint32_t>(kRunScale[8 - kCount]);
  return kCount;
}

// How many of the (up to eight) characters from c are digits, each proved a
// digit before the next is read (c[1] is read only once c[0] has proved to be
// one, and so on), with their value in `run` and what ended them in `end`.
// Each length leaves by a branch of its own, so that what follows a run (the
// next address) waits for no count computed from the digits; the branches
// are mostly predicted, and a count found in a word instead (its first
// non-digit byte) put that count on the path of every later load. A bounded
// text with eight characters left is read as a zero-terminated one; with
// fewer, the end is tested as a branch before each character, which the
// loads do not wait for.
template <bool kBounded>
[[gnu::always_inline]] inline int ProveDigits(Text<kBounded> text, const char* c, uint64_t& run, RunEnd& end) {
  uint32_t sum = 0;
  if constexpr (kBounded) {
    const std::ptrdiff_t left = text.last - c;
    if (left >= 8) return ProveDigits(Text<false>{nullptr}, c, run, end);
    // Place k: the text ends there, or its character is not a digit.
#define VELMORAN_BOUNDED_PLACE(k)                                 \
  if (left == k) {                                                \
    end.textEnded = true;                                         \
    return RunOf<k>(sum, run);                                    \
  }                                                               \
  if (!AddDigitAtPlace<k>(c[k], sum, end)) return RunOf<k>(sum, run);
    VELMORAN_BOUNDED_PLACE(0)
    VELMORAN_BOUNDED_PLACE(1)
    VELMORAN_BOUNDED_PLACE(2)
    VELMORAN_BOUNDED_PLACE(3)
    VELMORAN_BOUNDED_PLACE(4)
    VELMORAN_BOUNDED_PLACE(5)
    VELMORAN_BOUNDED_PLACE(6)
#undef VELMORAN_BOUNDED_PLACE
    end.textEnded = true;  // left is 7
    return RunOf<7>(sum, run);
  } else {
    if (!AddDigitAtPlace<0>(c[0], sum, end)) return RunOf<0>(sum, run);
    if (!AddDigitAtPlace<1>(c[1], sum, end)) return RunOf<1>(sum, run);
    if (!AddDigitAtPlace<2>(c[2], sum, end)) return RunOf<2>(sum, run);
    if (!AddDigitAtPlace<3>(c[3], sum, end)) return RunOf<3>(sum, run);
    if (!AddDigitAtPlace<4>(c[4], sum, end)) return RunOf<4>(sum, run);
    if (!AddDigitAtPlace<5>(c[5], sum, end)) return RunOf<5>(sum, run);
    if (!AddDigitAtPlace<6>(c[6], sum, end)) return RunOf<6>(sum, run);
    if (!AddDigitAtPlace<7>(c[7], sum, end)) return RunOf<7>(sum, run);
    return RunOf<8>(sum, run);
  }
}

// The mantissa's sign, digits and points from `c`, run by run (see
// ProveDigits), the same for both texts; `end` tells how the last run ended.
// The first run is read before the loop, straight into the whole number;
// only where it is empty is the entry that ended it tested for a sign, after
// which the run is read again, once (by going round a loop, so that the
// run's code is there once: written out a second time, it made a frame
// rate's zero-terminated text 256 instructions instead of 243). So no load
// waits for a test of the sign. Each later run's value is joined to the
// number where its end is found, and the loop goes round once a run of
// eight or a point.
template <bool kBounded>
[[gnu::always_inline]] inline const char* ScanMantissa(Text<kBounded> text, const char* c, ScannedText* scan,
                                                       RunEnd& end) {
  uint64_t exact = 0;
  bool negative = false;
  int count;
  for (bool signAllowed = true;; signAllowed = false) {
    count = ProveDigits(text, c, exact, end);
    if (__builtin_expect(count != 0, 1) || !signAllowed) break;
    // An empty bounded text leaves the entry at 0, which is no sign.
    if (end.entry != NotADigitEntry('-') && end.entry != NotADigitEntry('+')) break;
    negative = end.entry == NotADigitEntry('-');
    ++c;
  }
  const char* const begin = c;
  const char* lastPoint = nullptr;
  int64_t points = 0;
  c += count;
  for (;;) {
    if (count != 8) {
      if (end.textEnded || end.entry != NotADigitEntry('.')) break;
      ++points;
      lastPoint = c++;
    }
    uint64_t run = 0;
    count = ProveDigits(text, c, run, end);
    exact = exact * kRunScale[count] + run;
    c += count;
  }
  scan->negative = negative;
  scan->mantissaBegin = begin;
  scan->exact = exact;
  scan->lastPoint = lastPoint;
  scan->digitCount = (c - begin) - points;
  return c;
}

// The exponent's optional "+" or "-" at `c`, stepped over without a branch
// (the exponents' signs of the texts a program reads are as good as random);
// whether it was "-".
template <bool kBounded>
[[gnu::always_inline]] inline bool ReadOptionalSign(Text<kBounded> text, const char*& c) {
  const char first = text.At(c);
  const bool negative = first == '-';
  c += (negative || first == '+') ? 1 : 0;
  return negative;
}

// The exponent after its letter, from `c`, which it moves past it: an
// optional sign and digits. The sign and the first three digits are read
// from `head`: a zero-terminated text where they are known to lie in the
// text; what follows them, from `text`. The exponent saturates instead of
// wrapping.
template <bool kHeadBounded, bool kBounded>
[[gnu::always_inline]] inline int64_t ReadExponentAfterLetter(Text<kHeadBounded> head, Text<kBounded> text,
                                                              const char*& c) {
  const bool negative = ReadOptionalSign(head, c);
  // The first three digits, all a double's exponent has, cannot reach the
  // saturation: they are read without testing it. (Choosing between two and
  // three digits by a selection after the second, instead of the loop's
  // branch, did not pay: random doubles' texts about 0.84 of from_chars's
  // time against 0.81.)
  int64_t exponent = 0;
  uint32_t digit = DigitValue(head.At(c));
  for (int i = 0; i < 3 && digit < 10; ++i) {
    exponent = exponent * 10 + digit;
    ++c;
    digit = DigitValue(i < 2 ? head.At(c) : text.At(c));
  }
  for (; digit < 10; digit = DigitValue(text.At(++c))) {
    if (exponent < kExponentSaturation) exponent = exponent * 10 + digit;
  }
  return negative ? -exponent : exponent;
}

// The exponent at `c`, the character whose entry ended the mantissa, which
// it moves past it: "E" or "e", an optional sign and digits; the "e" is
// consumed even when no digits follow. A bounded text with four characters
// after the letter (a sign and three digits) reads them as a zero-terminated
// one.
template <bool kBounded>
[[gnu::always_inline]] inline int64_t ReadSignedExponent(Text<kBounded> text, const char*& c, uint32_t entry) {
  // "E" and "e" differ in bit 5 alone.
  if ((entry | 0x20) != NotADigitEntry('e')) return 0;
  ++c;
  if constexpr (kBounded) {
    if (text.last - c < 4) return ReadExponentAfterLetter(text, text, c);
  }
  return ReadExponentAfterLetter(Text<false>{nullptr}, text, c);
}

// Steps 2 to 6, the scan: the sign, the mantissa's digits and points, the
// exponent.
template <bool kBounded>
[[gnu::always_inline]] inline ScannedText ScanText(Text<kBounded> text, const char* first) {
  ScannedText scan;
  RunEnd end = {false, 0};
  const char* c = ScanMantissa(text, first, &scan, end);
  scan.mantissaEnd = c;
  // Where the bounded text has ended there is no exponent. The entry left
  // from an earlier run (a point, a sign) would not read as a letter either,
  // but the end, known from the run's own branch, skips the test: a frame
  // rate's text to a given end took 253 instructions instead of 264.
  scan.exponent = end.textEnded ? 0 : ReadSignedExponent(text, c, end.entry);
  scan.stop = c;
  return scan;
}

// One digit step of the mantissa loop from a whole M below 2^60: the product
// M * 10, exact in 64 bits, rounded to 53 bits, then the sum with the digit,
// rounded.
[[gnu::always_inline]] inline uint64_t StepFromInteger(uint64_t m, uint64_t digit) {
  return extended_model::RoundIntegerInPlace(extended_model::RoundIntegerInPlace(m * 10) + digit);
}

// `integer` as a number of the model, for an integer that already has at
// most 53 significant bits: ExtendedFromInteger without the rounding it would
// not do.
ExtendedNumber ExtendedFromModelInteger(uint64_t integer) {
  if (integer == 0) return {0, 0};
  const int zeros = LeadingZeroBits(integer);
  return {integer << zeros, 63 - zeros};
}

// One digit step as a number of the model: the product 10 * M of the model's
// whole M before it (given as `product`, in [2^52, 2^64)) rounded to 53
// bits, the digit added and the sum rounded, in a few dependent operations.
// Both numbers are normalized by the same shift, so that each rounding is at
// bit 11; the shift is at most 11, so the digit, shifted alike, stays below
// 2^15. Returns a zero significand when a rounding or the sum carries past
// bit 63 (a new binade, next to the powers of two), which the caller leaves
// to the digit loop.
[[gnu::always_inline]] inline ExtendedNumber StepFromProduct(uint64_t product, uint32_t digit) {
  const int zeros = LeadingZeroBits(product);
  const uint64_t rounded = extended_model::RoundHeadInPlace(product << zeros);
  const uint64_t sum = rounded + (uint64_t{digit} << zeros);
  const uint64_t result = extended_model::RoundHeadInPlace(sum);
  // A carry past bit 63 leaves a rounded value of 0, or a sum below its part.
  if (rounded == 0 || sum < rounded || result == 0) return {0, 0};
  return {result, 63 - zeros};
}

// The same M for the common mantissas, in a few operations and without a
// call: N below 2^53, or one or two digit steps from a prefix below 2^53
// whose digits are read from the text instead of divided out of N, through
// StepFromProduct. N >= 2^53 has at least 16 digits, so end[-1] and end[-2]
// lie in the mantissa. A zero significand where this does not reach (a
// point there, more steps, or a step next to a power of two) for
// the model's digit loop, and for N = 0.
[[gnu::always_inline]] inline ExtendedNumber MantissaFromCommonDigits(uint64_t exact, const char* end) {
  if (exact < kModelLimit) return ExtendedFromModelInteger(exact);
  const uint32_t lastDigit = DigitValue(end[-1]);
  if (lastDigit < 10) {
    const uint64_t product = exact - lastDigit;  // 10 * (N without its last digit)
    if (product < 10 * kModelLimit) {
      const ExtendedNumber value = StepFromProduct(product, lastDigit);
      if (value.significand != 0) return value;
    } else {
      // The first of the two steps from the exact number below 2^53, the
      // second from the model's M it gives (below 2^60, as N < 10^19).
      const uint32_t digitBefore = DigitValue(end[-2]);
      const uint64_t product1 = product / 10 - digitBefore;
      if (digitBefore < 10 && product1 < 10 * kModelLimit) {
        const ExtendedNumber m1 = StepFromProduct(product1, digitBefore);
        if (m1.significand != 0) {
          const ExtendedNumber value = StepFromProduct((m1.significand >> (63 - m1.exponent)) * 10, lastDigit);
          if (value.significand != 0) return value;
        }
      }
    }
  }
  return {0, 0};
}

// The model's mantissa loop over the digits of [begin, end), points skipped:
// M = M * 10 + digit, the product and the sum each rounded to 53 bits. M is
// kept as a plain integer while that is exact (below 2^53 / 10 no step
// rounds; below 2^60 the steps round in place), then in the model's own
// operations. It stops once M is infinite in the model (from 2^16384 on),
// which no further digit undoes.
[[gnu::noinline]] ExtendedNumber MantissaDigitByDigit(const char* begin, const char* end) {
  const char* c = begin;
  uint64_t m = 0;
  for (; c != end && m < kUnroundedMantissaLimit; ++c) {
    const uint32_t digit = DigitValue(*c);
    if (digit < 10) m = m * 10 + digit;
  }
  for (; c != end && m < kIntegerMantissaLimit; ++c) {
    const uint32_t digit = DigitValue(*c);
    if (digit < 10) m = StepFromInteger(m, digit);
  }
  ExtendedNumber value = ExtendedFromModelInteger(m);
  for (; c != end && value.exponent <= kMaxExtendedExponent; ++c) {
    const uint32_t digit = DigitValue(*c);
    if (digit < 10) value = AddRounded(MultiplyRounded(value, kTen), ExtendedFromInteger(digit));
  }
  return value;
}

// The value beyond the model's bounds, where its steps give an infinity or
// NaN that the text does not name: a mantissa infinite itself (its digits,
// read as one whole number, exceed the extended range), or a decimal
// exponent whose factor is (magnitude above 4932 after the point
// correction). M is taken from the first 19 significant digits of the
// mantissa text [begin, end) (one rounding to 53 bits) and scaled by the
// exponent those digits carry: the corrected exponent plus the count of the
// digits after them.
[[gnu::noinline]] uint64_t BitsBeyondTheModel(const char* begin, const char* end, int64_t decimalExponent,
                                               bool negative) {
  uint64_t m = 0;
  int64_t taken = 0, after = 0;
  for (const char* c = begin; c != end; ++c) {
    const uint32_t digit = DigitValue(*c);
    if (digit >= 10 || (taken == 0 && digit == 0)) continue;  // a point or a leading zero
    if (taken < kBeyondTablesDigits) {
      m = m * 10 + digit;
      ++taken;
    } else {
      ++after;
    }
  }
  constexpr ExtendedNumber kZero = {0, 0}, kBeyondDoubles = {uint64_t{1} << 63, 1024};
  if (m == 0) return DoubleBitsFromExtended(kZero, negative);
  const int64_t exponent = decimalExponent + after;
  if (exponent > kBeyondTablesMaxExponent) return DoubleBitsFromExtended(kBeyondDoubles, negative);
  if (exponent < kBeyondTablesMinExponent) return DoubleBitsFromExtended(kZero, negative);
  const ExtendedNumber value = ScaleByPowerOfTen(ExtendedFromInteger(m), static_cast<int32_t>(exponent));
  return DoubleBitsFromExtended(value, negative);
}

// Moves the double's bits to the result as an integer, never through the
// floating-point unit.
inline void StoreDoubleBits(double* result, uint64_t bits) { std::memcpy(result, &bits, sizeof bits); }

// Steps 5 (M) to 10 for the texts the common path leaves, from the
// recorded mantissa span [begin, end) and the corrected decimal exponent:
// the model's digit loop over the span, the scaler, and beyond the model's
// bounds the value the text names.
[[gnu::noinline]] const char* ParseRecordedText(const char* begin, const char* end, int64_t decimalExponent,
                                                bool negative, const char* stop, double* result) {
  const ExtendedNumber m = MantissaDigitByDigit(begin, end);
  uint64_t bits;
  if (m.exponent > kMaxExtendedExponent || decimalExponent > kMaxScaleExponent ||
      decimalExponent < -kMaxScaleExponent) {
    bits = BitsBeyondTheModel(begin, end, decimalExponent, negative);
  } else {
    bits = DoubleBitsFromExtended(ScaleByPowerOfTen(m, static_cast<int32_t>(decimalExponent)), negative);
  }
  StoreDoubleBits(result, bits);
  return stop;
}

// Steps 2 to 10 for the text that starts at `first`. The common texts (at
// most 19 digits, a nonzero M of at most two rounded steps, a decimal
// exponent within the precomputed factors) take a path without a call, so
// that nothing needs saving around one; the others go on from what the scan
// recorded in ParseRecordedText.
template <bool kBounded>
[[gnu::always_inline]] inline const char* ParseText(Text<kBounded> text, const char* first, double* result) {
  // Steps 2 to 6: the scan.
  const ScannedText scan = ScanText(text, first);

  // Step 7: the point correction, the digits after the last point.
  const int64_t decimalExponent =
      scan.lastPoint == nullptr ? scan.exponent : scan.exponent - (scan.mantissaEnd - scan.lastPoint - 1);

  // Steps 5 (M from the scan's whole number), 8 and 9.
  const ExtendedNumber m = MantissaFromCommonDigits(scan.exact, scan.mantissaEnd);
  if (scan.digitCount > kExactDigits || m.significand == 0 || decimalExponent >= kPowTenFactorCount ||
      decimalExponent <= -kPowTenFactorCount) {
    // Nothing after the sign: the result stays untouched. Tested here, off
    // the common path, where every text without a digit goes.
    if (scan.digitCount == 0 && text.EndsAt(scan.mantissaBegin)) return scan.mantissaBegin;
    return ParseRecordedText(scan.mantissaBegin, scan.mantissaEnd, decimalExponent, scan.negative, scan.stop,
                             result);
  }
  // The scaled value's 53-bit significand, hidden bit included, added to
  // the biased exponent less one at bit 52: a normal double below 2^1023
  // needs nothing more. The others, and the few results the product does not
  // decide, take the model's scaling and store.
  const int32_t n = static_cast<int32_t>(decimalExponent);
  const uint64_t sign = scan.negative ? uint64_t{1} << 63 : 0;
  uint64_t significand = 0, bits = 0;
  int32_t exponent = 0;
  if (ScaleByPrecomputedFactorUnnormalized(m, n, &significand, &exponent) && exponent >= -1022 &&
      exponent <= 1022) {
    // The sign and the exponent are joined first, ready before the
    // significand that the product gives.
    bits = (sign | static_cast<uint64_t>(exponent + 1022) << 52) + significand;
  } else {
    bits = sign | DoubleBitsFromExtended(ScaleByPrecomputedFactor(m, n), false);
  }
  StoreDoubleBits(result, bits);

  // Step 10: where reading stopped.
  return scan.stop;
}

}  // namespace

const char* ParseDouble(const char* text, double* result) {
  // Step 1: the model needs no floating-point state (see extended_number.h),
  // so there is no control word to save and load.
  return ParseText(Text<false>{nullptr}, text, result);
}

const char* ParseDouble(const char* first, const char* last, double* result) {
  return ParseText(Text<true>{last}, first, result);
}

}  // namespace velmoran
