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
#include <bit>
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

uint32_t DigitValue(char character) {
  return static_cast<uint32_t>(static_cast<unsigned char>(character)) - uint32_t{'0'};
}

// The text being read: zero-terminated, or ending at `last`. At(c) is the
// character at c, or a terminator at the end of a bounded text; nothing is
// ever read past the terminator or at `last`.
template <bool kBounded>
struct Text {
  const char* last;

  char At(const char* c) const {
    if constexpr (kBounded) {
      return c < last ? *c : '\0';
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

// Eight characters held in a word, the first in the lowest byte.
uint64_t LoadEightCharacters(const char* c) {
  uint64_t word = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&word, c, sizeof word);
  } else {
    for (int i = 0; i < 8; ++i) word |= uint64_t{static_cast<unsigned char>(c[i])} << (8 * i);
  }
  return word;
}

// The number that eight digit values, one a byte, the first the most
// significant, write: the digits paired into lanes of 10 a + b, then the
// pairs combined with the factors 100, 10^4 and 10^6 in two products whose
// high halves sum to the number.
uint32_t DigitLanesValue(uint64_t word) {
  word = word * 10 + (word >> 8);  // each even byte: 10 * digit + the next digit
  constexpr uint64_t kPairMask = 0x000000FF000000FFu;
  constexpr uint64_t kFactors1 = 100 + (uint64_t{1000000} << 32);
  constexpr uint64_t kFactors2 = 1 + (uint64_t{10000} << 32);
  return static_cast<uint32_t>(((word & kPairMask) * kFactors1 + ((word >> 16) & kPairMask) * kFactors2) >> 32);
}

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

// The number that the first kCount digit values of `d` write, the first the
// most significant: each value times its power of ten, the products summed,
// so that no product waits for another.
template <int kCount>
[[gnu::always_inline]] inline uint64_t ProvedDigitsValue(const uint32_t* d) {
  constexpr uint64_t kScale[8] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};
  uint64_t value = 0;
  for (int i = 0; i < kCount; ++i) value += d[i] * kScale[kCount - 1 - i];
  return value;
}

// The mantissa's digits and points of a zero-terminated text, from `c`: each
// run of digits eight at a time, every character proved a digit before the
// next is read (c[1] is read only once c[0] has proved to be one, and so
// on). A run of eight is then read as one word and converted in its lanes,
// which shortens the chain of products through `exact` (random doubles'
// texts about 0.81 of from_chars's time against 0.86 with runs of four at
// most); a run that ends sooner is converted where its end was found, from
// the digit values already read, the count known on each path, so that no
// digit is tested twice and the loop goes round once a run or point (frame
// rates' texts about 0.92 against 0.95 with runs of eight, four, two and
// one, each tried in turn). Reading each run a word at a time
// from the text's aligned words, as the scan to a given end does from its
// own, was measured slower: about 1.0 of from_chars's time against about
// 0.7 for this loop, from the longer chain from each load to the next
// address and some 20% more instructions. So was a first word read once its
// eight characters had proved not to be the terminator, its digits counted
// in the word: frame rates' texts 1.12 of from_chars's time against 0.95,
// the loads after it waiting for the count. Testing the run's first
// non-digit for the point through the value DigitValue gave it, instead of
// its character (of which the compiler keeps a copy for every character
// read), saved an instruction a character (288 instructions a random
// double's text against 311, 256 a frame rate's against 277) but no time:
// random doubles' texts about 0.78 of from_chars's time against 0.76, frame
// rates' 0.87 either way.
[[gnu::always_inline]] inline const char* ScanMantissa(Text<false>, const char* c, ScannedText* scan) {
  uint64_t exact = 0;
  const char* lastPoint = nullptr;
  int64_t points = 0;
  const char* const begin = c;
  for (;;) {
    uint32_t d[8];
    int count = 8;
    if ((d[0] = DigitValue(c[0])) >= 10) {
      count = 0;
    } else if ((d[1] = DigitValue(c[1])) >= 10) {
      count = 1;
    } else if ((d[2] = DigitValue(c[2])) >= 10) {
      count = 2;
    } else if ((d[3] = DigitValue(c[3])) >= 10) {
      count = 3;
    } else if ((d[4] = DigitValue(c[4])) >= 10) {
      count = 4;
    } else if ((d[5] = DigitValue(c[5])) >= 10) {
      count = 5;
    } else if ((d[6] = DigitValue(c[6])) >= 10) {
      count = 6;
    } else if ((d[7] = DigitValue(c[7])) >= 10) {
      count = 7;
    }
    switch (count) {
      case 8:
        exact = exact * 100000000 + DigitLanesValue(LoadEightCharacters(c) - 0x3030303030303030u);
        c += 8;
        continue;
      case 7: exact = exact * 10000000 + ProvedDigitsValue<7>(d); break;
      case 6: exact = exact * 1000000 + ProvedDigitsValue<6>(d); break;
      case 5: exact = exact * 100000 + ProvedDigitsValue<5>(d); break;
      case 4: exact = exact * 10000 + ProvedDigitsValue<4>(d); break;
      case 3: exact = exact * 1000 + ProvedDigitsValue<3>(d); break;
      case 2: exact = exact * 100 + ProvedDigitsValue<2>(d); break;
      case 1: exact = exact * 10 + ProvedDigitsValue<1>(d); break;
      default: break;
    }
    c += count;
    if (*c != '.') break;
    ++points;
    lastPoint = c++;
  }
  scan->exact = exact;
  scan->lastPoint = lastPoint;
  scan->digitCount = (c - begin) - points;
  return c;
}

// The characters of a text that ends at `last` from `c`, up to eight, in a
// word as LoadEightCharacters holds them, with zero bytes after `last`. Only
// characters of the text are read: eight from `c` where that many remain;
// else, in a text of at least eight characters, the last eight of the text,
// shifted down to drop those before `c`; else one at a time.
[[gnu::always_inline]] inline uint64_t LoadUpToEightCharacters(const char* first, const char* c,
                                                               const char* last) {
  const std::ptrdiff_t remaining = last - c;
  if (remaining >= 8) return LoadEightCharacters(c);
  if (remaining == 0) return 0;
  if (last - first >= 8) return LoadEightCharacters(last - 8) >> (8 * (8 - remaining));
  uint64_t word = 0;
  for (std::ptrdiff_t i = 0; i < remaining; ++i) word |= uint64_t{static_cast<unsigned char>(c[i])} << (8 * i);
  return word;
}

// 10^k for the counts of digits a word holds.
constexpr uint64_t kWordDigitScale[9] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// The same for a text that ends at `last`: each run of digits a word at a
// time, however short. The word's leading digits are counted from its first
// non-digit byte (a carry or borrow only marks bytes after it), and their
// values, moved to the top of the word, read as eight digits with leading
// zeros. Converting the whole run at once saves the branch per digit whose
// exit the varying lengths of the runs make hard to predict. Two forms were
// measured slower: the run-by-run scan of the zero-terminated text, the end
// tested only where fewer than eight characters remain (random doubles'
// texts 0.96 of from_chars's time against 0.91, 10% more instructions); and
// the common texts read as three words, integer digits, point and fraction,
// without a branch on the runs' lengths (frame rates' texts 1.19 against
// about 0.92), where each word's address waits for the count of the word
// before. Testing a short run's first non-digit for the point in the word
// (its byte `digits`) instead of reading it again added instructions for the
// variable shift (314 a random double's text against 304, 269 a frame
// rate's against 259) and no speed.
[[gnu::always_inline]] inline const char* ScanMantissa(Text<true> text, const char* c, ScannedText* scan) {
  uint64_t exact = 0;
  const char* lastPoint = nullptr;
  int64_t points = 0;
  const char* const begin = c;
  for (;;) {
    const uint64_t word = LoadUpToEightCharacters(begin, c, text.last);
    const uint64_t nonDigits =
        ((word + 0x4646464646464646u) | (word - 0x3030303030303030u)) & 0x8080808080808080u;
    const int digits = nonDigits == 0 ? 8 : std::countr_zero(nonDigits) >> 3;
    if (digits != 0) {
      const uint64_t values = (word - 0x3030303030303030u) << (8 * (8 - digits));
      exact = exact * kWordDigitScale[digits] + DigitLanesValue(values);
      c += digits;
      if (digits == 8) continue;
    }
    if (text.At(c) != '.') break;
    ++points;
    lastPoint = c++;
  }
  scan->exact = exact;
  scan->lastPoint = lastPoint;
  scan->digitCount = (c - begin) - points;
  return c;
}

// One optional "+" or "-" at `c`, stepped over without a branch (the signs of
// the texts a program reads are as good as random); whether it was "-".
template <bool kBounded>
[[gnu::always_inline]] inline bool ReadOptionalSign(Text<kBounded> text, const char*& c) {
  const char first = text.At(c);
  const bool negative = first == '-';
  c += (negative || first == '+') ? 1 : 0;
  return negative;
}

// The exponent from `c`, which it moves past it: "E" or "e", an optional
// sign and digits; the "e" is consumed even when no digits follow. The
// exponent saturates instead of wrapping.
template <bool kBounded>
[[gnu::always_inline]] inline int64_t ReadSignedExponent(Text<kBounded> text, const char*& c) {
  const char letter = text.At(c);
  if (letter != 'e' && letter != 'E') return 0;
  ++c;
  const bool negative = ReadOptionalSign(text, c);
  // The first three digits, all a double's exponent has, cannot reach the
  // saturation: they are read without testing it. (Choosing between two and
  // three digits by a selection after the second, instead of the loop's
  // branch, did not pay: random doubles' texts about 0.84 of from_chars's
  // time against 0.81.)
  int64_t exponent = 0;
  uint32_t digit = DigitValue(text.At(c));
  for (int i = 0; i < 3 && digit < 10; ++i, digit = DigitValue(text.At(++c))) exponent = exponent * 10 + digit;
  for (; digit < 10; digit = DigitValue(text.At(++c))) {
    if (exponent < kExponentSaturation) exponent = exponent * 10 + digit;
  }
  return negative ? -exponent : exponent;
}

// Steps 2 to 6, the scan: the sign, the mantissa's digits and points, the
// exponent.
template <bool kBounded>
[[gnu::always_inline]] inline ScannedText ScanText(Text<kBounded> text, const char* first) {
  ScannedText scan;
  const char* c = first;
  scan.negative = ReadOptionalSign(text, c);
  scan.mantissaBegin = c;
  c = ScanMantissa(text, c, &scan);
  scan.mantissaEnd = c;
  scan.exponent = ReadSignedExponent(text, c);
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
    bits = (static_cast<uint64_t>(exponent + 1022) << 52) + significand;
  } else {
    bits = DoubleBitsFromExtended(ScaleByPrecomputedFactor(m, n), false);
  }
  StoreDoubleBits(result, sign | bits);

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
