// Decimal text to double under the arithmetic model.
#include <bit>
#include <cstdint>

#include "decimal/decimal.h"
#include "decimal/extended_number.h"
#include "decimal/power_of_ten_factor_tables.h"
#include "decimal/power_of_ten_scaling.h"
#include "decimal/reciprocal_division.h"
#include "decimal/wide_arithmetic.h"

namespace {

constexpr ExtendedNumber kTen = {0xA000000000000000u, 3};

// While the mantissa is below 2^60 it is kept as a plain integer: M * 10 + 9
// then stays below 2^63.4, so the product and the sum are exact in 64 bits
// and each is rounded to 53 bits by RoundIntegerToModel exactly as the model
// rounds them. From 2^60 on the model's own operations take over.
constexpr uint64_t kIntegerMantissaLimit = uint64_t{1} << 60;

// Below floor(2^53 / 10^k), M * 10^k plus k more digits stays below 2^53, so
// none of the k steps rounds: for one digit the bound is 900719925474099, and
// (900719925474099 - 1) * 10 + 9 = 9007199254740989 < 2^53 = 9007199254740992.
constexpr uint64_t kUnroundedMantissaLimit = (uint64_t{1} << 53) / 10;
constexpr uint64_t kUnroundedMantissaLimit2 = (uint64_t{1} << 53) / 100;
constexpr uint64_t kUnroundedMantissaLimit4 = (uint64_t{1} << 53) / 10000;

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
// the rounding the model applies to an exact product or sum. Without branches,
// since the direction of rounding follows the digits and cannot be predicted.
[[gnu::always_inline]] inline uint64_t RoundIntegerToModel(uint64_t integer) {
  constexpr uint64_t kModelLimit = uint64_t{1} << 53;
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

// `integer` as a number of the model, for an integer that already has at
// most 53 significant bits: ExtendedFromInteger without the rounding it would
// not do.
ExtendedNumber ExtendedFromModelInteger(uint64_t integer) {
  if (integer == 0) return {0, 0};
  const int zeros = LeadingZeroBits(integer);
  return {integer << zeros, 63 - zeros};
}

// The mantissa as the rest of the mantissa loop leaves it.
struct LongMantissa {
  ExtendedNumber value;       // M
  int64_t digitCount;         // d
  int64_t pointDigitCount;    // p, or -1 when no point was read
  int64_t significantDigits;  // digits from the first nonzero one on
  const char* end;            // where the mantissa ends
};

// The rest of the mantissa loop from `c`, once the integer stages are left
// behind (at the 19th significant digit, or at a point met in stage 5b):
// M = M * 10 + digit with the model's own operations, which give what the
// integer stages give wherever those apply. M stops changing after
// kMaxLiteralSignificantDigits significant digits, since the value is then
// read again from the text.
[[gnu::noinline]] LongMantissa ReadLongMantissa(const char* mantissaBegin, const char* c, uint64_t m,
                                                int64_t digitCount, int64_t pointDigitCount) {
  // The significant digits so far: those read, less the leading zeros.
  int64_t leadingZeros = 0;
  for (const char* z = mantissaBegin; z != c && (*z == '0' || *z == '.'); ++z) leadingZeros += *z == '0';
  // m has at most 53 significant bits and converts exactly.
  LongMantissa mantissa = {ExtendedFromInteger(m), digitCount, pointDigitCount, digitCount - leadingZeros, c};
  for (;; ++c) {
    const uint32_t digit = DigitValue(*c);
    if (digit < 10) {
      ++mantissa.digitCount;
      if (++mantissa.significantDigits > kMaxLiteralSignificantDigits) continue;
      mantissa.value = AddRounded(MultiplyRounded(mantissa.value, kTen), ExtendedFromInteger(digit));
    } else if (*c == '.') {
      mantissa.pointDigitCount = mantissa.digitCount;
    } else {
      mantissa.end = c;
      return mantissa;
    }
  }
}

// A value the literal steps cannot hold: the mantissa has more than 4932
// significant digits, or the corrected decimal exponent exceeds 4932 in
// magnitude. M is taken from the first 19 significant digits of the mantissa
// text [begin, end) (one rounding to 53 bits) and scaled by the exponent that
// those digits carry: the signed exponent, plus the digits before the point,
// less the leading zeros and the digits taken.
[[gnu::noinline]] double ParseBeyondTables(const char* begin, const char* end, int64_t signedExponent,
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

// ScaleByPowerOfTen(m, n) for nonzero m and |n| <= kMaxScaleExponent. For
// n = 0 the factor is 1 and m, already of 53 bits, comes back unchanged. Up
// to 10^350, which covers the corrected exponents of the 17- to 19-digit
// texts of all doubles, the factor comes from PowTenFactors, and a division by
// it goes through its reciprocal; beyond, the factor is built as the scaler
// builds it.
ExtendedNumber Scale(ExtendedNumber m, int32_t n) {
  if (n == 0) return m;
  const uint32_t magnitude = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
  if (magnitude < static_cast<uint32_t>(kPowTenFactorCount)) {
    const PowerOfTenFactor& entry = PowTenFactors[magnitude];
    return n < 0 ? DivideByReciprocal(m, entry.factor, entry.reciprocal)
                 : MultiplyRounded(m, entry.factor);
  }
  const ExtendedNumber factor = BuildPowerOfTenFactor(magnitude);
  return n < 0 ? DivideRounded(m, factor) : MultiplyRounded(m, factor);
}

// What the integer stages of the mantissa loop leave. The counts d and p
// follow from the text: every character read is a digit or a point, and no
// point follows the last one.
struct IntegerMantissa {
  uint64_t m;             // M, a whole number of at most 53 significant bits
  const char* lastPoint;  // the last point read, or nullptr
  const char* end;        // where the integer stages stopped
};

// Steps 5a and 5b of the mantissa loop from `c`: M is a whole number at every
// step, kept as a plain integer while that is exact. Leading zeros leave M at
// 0. They stop at the first character that is neither a digit nor a point, or
// where the integer stages cannot go on: at a digit once M has reached 2^60,
// or at a point met in 5b.
[[gnu::always_inline]] inline IntegerMantissa ReadIntegerMantissa(const char* c) {
  uint64_t m = 0;
  const char* lastPoint = nullptr;
  // 5a: while M * 10 + digit stays below 2^53 neither step rounds. Four or
  // two digits at a time where M allows it: c[1] is read only once c[0] has
  // proved to be a digit, and so on, never past the terminator.
  for (;;) {
    const uint32_t d0 = DigitValue(c[0]);
    if (d0 >= 10) {
      if (*c != '.') break;
      lastPoint = c++;
      continue;
    }
    uint32_t d1 = 0, d2 = 0, d3 = 0;
    if (m < kUnroundedMantissaLimit4 && (d1 = DigitValue(c[1])) < 10 && (d2 = DigitValue(c[2])) < 10 &&
        (d3 = DigitValue(c[3])) < 10) {
      m = m * 10000 + (d0 * 1000 + d1 * 100 + d2 * 10 + d3);
      c += 4;
      continue;
    }
    if (m < kUnroundedMantissaLimit2 && (d1 = DigitValue(c[1])) < 10) {
      m = m * 100 + (d0 * 10 + d1);
      c += 2;
      continue;
    }
    if (m >= kUnroundedMantissaLimit) break;
    m = m * 10 + d0;
    ++c;
  }
  // 5b: below 2^60 the product and the sum are exact in 64 bits, and each is
  // rounded to 53 bits as the model rounds it.
  for (uint32_t digit = DigitValue(*c); digit < 10 && m < kIntegerMantissaLimit; digit = DigitValue(*++c)) {
    m = RoundIntegerToModel(RoundIntegerToModel(m * 10) + digit);
  }
  return {m, lastPoint, c};
}

// The mantissa of a common text: digits and points, read as one exact whole
// number, valid while there are at most kExactDigits digits.
struct ShortMantissa {
  uint64_t exact;         // the digits as a whole number, modulo 2^64
  uint64_t digitCount;    // d
  const char* lastPoint;  // the last point read, or nullptr
  const char* end;        // the first character that is neither
};

// Up to 19 digits the whole number stays below 10^19 < 2^64.
constexpr uint64_t kExactDigits = 19;

// Step 5 from `c` without any rounding: the digits, four or two at a time
// where that many follow one another, as one whole number (c[1] is read only
// once c[0] has proved to be a digit, and so on). No test of the value's size
// sits in the loop; the digit count afterwards says whether the number is
// exact.
[[gnu::always_inline]] inline ShortMantissa ReadShortMantissa(const char* c) {
  const char* const begin = c;
  uint64_t exact = 0, points = 0;
  const char* lastPoint = nullptr;
  for (;;) {
    const uint32_t d0 = DigitValue(c[0]);
    if (d0 < 10) {
      const uint32_t d1 = DigitValue(c[1]);
      if (d1 < 10) {
        uint32_t d2, d3;
        if ((d2 = DigitValue(c[2])) < 10 && (d3 = DigitValue(c[3])) < 10) {
          exact = exact * 10000 + (d0 * 1000 + d1 * 100 + d2 * 10 + d3);
          c += 4;
          continue;
        }
        exact = exact * 100 + (d0 * 10 + d1);
        c += 2;
      } else {
        exact = exact * 10 + d0;
        ++c;
      }
      continue;
    }
    if (*c != '.') break;
    ++points;
    lastPoint = c++;
  }
  return {exact, static_cast<uint64_t>(c - begin) - points, lastPoint, c};
}

// One step of the mantissa loop from a whole M below 2^53: the product M * 10,
// exact in 64 bits, rounded to 53 bits, then the sum with the digit, rounded.
[[gnu::always_inline]] inline uint64_t StepFromExact(uint64_t m, uint64_t digit) {
  return RoundIntegerToModel(RoundIntegerToModel(m * 10) + digit);
}

// Step 5's M from the exact whole number N of at most 19 digits, or 0 where
// this does not reach. While the digits read so far form a number below 2^53
// no step rounds, so M equals that number; N / 10 and N / 100 are the numbers
// before the last digit and the last two. From the last of them below 2^53
// the remaining one or two steps are done as the model does them. Deeper
// (N of 18 or 19 digits whose first 17 already pass 2^53) is left to the
// general path.
uint64_t ModelMantissaFromExact(uint64_t exact) {
  constexpr uint64_t kModelLimit = uint64_t{1} << 53;
  if (exact < kModelLimit) return exact;
  const uint64_t head1 = exact / 10;
  if (head1 < kModelLimit) return StepFromExact(head1, exact - head1 * 10);
  const uint64_t head2 = head1 / 10;
  if (head2 < kModelLimit) return StepFromExact(StepFromExact(head2, head1 - head2 * 10), exact - head1 * 10);
  return 0;
}

// One step of the mantissa loop as a number of the model: the product 10 * M
// of the model's whole M before it (given as `product`, in [2^52, 2^64))
// rounded to 53 bits, the digit added and the sum rounded, in a few dependent
// operations. Both numbers are normalized by the same shift, so that each
// rounding is at bit 11; the shift is at most 11, so the digit, shifted
// alike, stays below 2^15. Returns a zero significand when a rounding or the
// sum carries past bit 63 (a new binade, next to the powers of two), which
// the caller leaves to StepFromExact.
[[gnu::always_inline]] inline ExtendedNumber StepFromProduct(uint64_t product, uint32_t digit) {
  const int zeros = LeadingZeroBits(product);
  const uint64_t head = product << zeros;
  // Half a unit of bit 11 less one, plus one more when bit 11 is set, carries
  // exactly when the model rounds up (ties to even).
  const uint64_t rounded = (head + 0x3FF + (head >> 11 & 1)) & ~uint64_t{0x7FF};
  const uint64_t sum = rounded + (uint64_t{digit} << zeros);
  const uint64_t result = (sum + 0x3FF + (sum >> 11 & 1)) & ~uint64_t{0x7FF};
  // A carry past bit 63 leaves a rounded value of 0, or a sum below its part.
  if (rounded == 0 || sum < rounded || result == 0) return {0, 0};
  return {result, 63 - zeros};
}

// Step 5's M as a number of the model, from the digits as one exact whole
// number N (at most 19 digits) that ends at `end`; a zero significand where
// N is 0 or this does not reach. The common cases, the last digit or the last
// two taking N past 2^53 from a number below it, go through StepFromProduct,
// the others through ModelMantissaFromExact. N >= 2^53 has at least 16
// digits, so end[-1] and end[-2] are in the text; a point there leaves the
// case to the slower way.
[[gnu::always_inline]] inline ExtendedNumber ModelMantissa(uint64_t exact, const char* end) {
  constexpr uint64_t kModelLimit = uint64_t{1} << 53;
  if (exact >= kModelLimit) {
    const uint32_t lastDigit = DigitValue(end[-1]);
    const uint64_t product = exact - lastDigit;  // 10 * (N without its last digit)
    if (lastDigit < 10 && product < 10 * kModelLimit) {
      const ExtendedNumber value = StepFromProduct(product, lastDigit);
      if (value.significand != 0) return value;
    } else if (lastDigit < 10) {
      // The first of the two steps from the exact number below 2^53, the
      // second from the model's M it gives (below 2^60, as N is below 10^19).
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
  return ExtendedFromModelInteger(ModelMantissaFromExact(exact));
}

// One optional "+" or "-" at `c`, stepped over without a branch (the signs of
// the texts a program reads are as good as random); whether it was "-".
inline bool ReadOptionalSign(const char*& c) {
  const bool negative = *c == '-';
  c += (negative || *c == '+') ? 1 : 0;
  return negative;
}

// Step 6 from `c`, which it moves past the exponent: "E" or "e", an optional
// sign and digits; the "e" is consumed even when no digits follow. The
// exponent saturates instead of wrapping.
[[gnu::always_inline]] inline int64_t ReadSignedExponent(const char*& c) {
  if (*c != 'e' && *c != 'E') return 0;
  ++c;
  // A branch here: the exponent's sign follows the magnitude of the text's
  // value, which a run of texts tends to keep.
  bool negative = false;
  if (*c == '-') {
    negative = true;
    ++c;
  } else if (*c == '+') {
    ++c;
  }
  int64_t exponent = 0;
  for (uint32_t digit = DigitValue(*c); digit < 10; digit = DigitValue(*++c)) {
    if (exponent < kExponentSaturation) exponent = exponent * 10 + digit;
  }
  return negative ? -exponent : exponent;
}

// Steps 2 to 10 for the common texts, without a single call, so that nothing
// needs saving around one: a mantissa of at most 19 digits (read in full
// before that is known, so a longer one is read twice), a nonzero M, a
// corrected exponent below kPowTenFactorCount in magnitude. Returns nullptr for every other text,
// which ParseAnyText then reads from its start.
[[gnu::always_inline]] inline const char* ParseCommonText(const char* text, double* result) {
  // Step 2: one optional sign.
  const char* c = text;
  const bool negative = ReadOptionalSign(c);
  // Steps 3 to 5: the empty text after a sign is left to ParseAnyText.
  const ShortMantissa mantissa = ReadShortMantissa(c);
  c = mantissa.end;
  if (mantissa.digitCount > kExactDigits) return nullptr;
  ExtendedNumber value = ModelMantissa(mantissa.exact, c);
  if (value.significand == 0) return nullptr;
  // Steps 6 and 7: the point correction d - p is the number of digits after
  // the last point.
  const char* mantissaEnd = c;
  const int64_t signedExponent = ReadSignedExponent(c);
  const int64_t n = mantissa.lastPoint == nullptr ? signedExponent
                                                  : signedExponent - (mantissaEnd - mantissa.lastPoint - 1);
  if (n >= kPowTenFactorCount || n <= -kPowTenFactorCount) return nullptr;
  // Step 8: ScaleByPowerOfTen(M, n); for n = 0 the factor is 1 and M, already
  // of 53 bits, comes back unchanged.
  const uint64_t sign = negative ? uint64_t{1} << 63 : 0;
  if (n != 0) {
    const PowerOfTenFactor& entry = PowTenFactors[n < 0 ? -n : n];
    if (n < 0) {
      // Steps 8 and 9 at once for most quotients: the rounded 53-bit
      // significand, hidden bit included, added to the biased exponent less
      // one at bit 52, so that a carry to 2^53 moves the exponent by itself.
      // Exponents up to 1022 leave room for that carry.
      uint64_t significand = 0;
      int32_t exponent = 0;
      if (DivideByReciprocalUnnormalized(value, entry.factor, entry.reciprocal, &significand, &exponent) &&
          exponent >= -1022 && exponent <= 1022) {
        *result = std::bit_cast<double>(sign | ((static_cast<uint64_t>(exponent + 1022) << 52) + significand));
        return c;
      }
      value = DivideByReciprocal(value, entry.factor, entry.reciprocal);
    } else {
      value = MultiplyRounded(value, entry.factor);
    }
  }
  // Step 9.
  *result = DoubleFromExtended(value, negative);
  // Step 10.
  return c;
}

// Steps 2 to 10 for every text.
[[gnu::noinline]] const char* ParseAnyText(const char* text, double* result) {
  // Step 2: one optional sign.
  const char* c = text;
  const bool negative = ReadOptionalSign(c);

  // Step 3: nothing after the sign; the result is not written.
  if (*c == '\0') return c;

  // Steps 4 and 5: M = 0, d = 0, no point; then the mantissa, digits and
  // points in any order, in the integer stages (5a, 5b) and then, from 2^60
  // on (19 significant digits and more) or at a point met in 5b, with the
  // model's own operations (5c).
  const char* mantissaBegin = c;
  const IntegerMantissa integerMantissa = ReadIntegerMantissa(c);
  c = integerMantissa.end;
  int64_t digitCount = 0, pointDigitCount = -1;
  for (const char* read = mantissaBegin; read != c; ++read) {
    if (*read == '.') {
      pointDigitCount = digitCount;
    } else {
      ++digitCount;
    }
  }
  ExtendedNumber value;
  int64_t significantDigits = 0;  // counted only where it may reach the bound
  if (DigitValue(*c) < 10 || *c == '.') {
    const LongMantissa rest = ReadLongMantissa(mantissaBegin, c, integerMantissa.m, digitCount, pointDigitCount);
    value = rest.value;
    digitCount = rest.digitCount;
    pointDigitCount = rest.pointDigitCount;
    significantDigits = rest.significantDigits;
    c = rest.end;
  } else {
    value = ExtendedFromModelInteger(integerMantissa.m);
  }
  const char* mantissaEnd = c;

  // Step 6: the exponent, e = 0 without one.
  const int64_t signedExponent = ReadSignedExponent(c);

  // Step 7: the point correction.
  const int64_t pointPosition = pointDigitCount >= 0 ? pointDigitCount : digitCount;
  const int64_t decimalExponent = signedExponent - (digitCount - pointPosition);

  // Steps 8 and 9: scale, apply the sign and store as a double; beyond the
  // bounds of the literal steps, the value the text names.
  if (significantDigits > kMaxLiteralSignificantDigits ||
      decimalExponent > kMaxLiteralExponent || decimalExponent < -kMaxLiteralExponent) {
    *result = ParseBeyondTables(mantissaBegin, mantissaEnd, signedExponent, pointPosition, negative);
  } else if (value.significand == 0) {
    *result = DoubleFromExtended(value, negative);  // a zero of the mantissa's sign
  } else {
    *result = DoubleFromExtended(Scale(value, static_cast<int32_t>(decimalExponent)), negative);
  }

  // Step 10: where reading stopped.
  return c;
}

}  // namespace

const char* ParseDouble(const char* text, double* result) {
  // Step 1: the model needs no floating-point state (see extended_number.h),
  // so there is no control word to save and load. Most texts take the common
  // path; the others are read again from their start by the general one.
  const char* stop = ParseCommonText(text, result);
  return stop != nullptr ? stop : ParseAnyText(text, result);
}
