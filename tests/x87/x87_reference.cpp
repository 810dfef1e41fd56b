// The conversions' steps, one for one, on the x87 unit. Plain and slow on
// purpose: every arithmetic step is one instruction of x87_instructions.h,
// and the text layout is written out here independently of decimal/.
#include "tests/x87/x87_reference.h"

#if defined(__x86_64__) || defined(__i386__)

#include <bit>
#include <cstdint>

#include "decimal/power_of_ten_tables.h"
#include "tests/x87/x87_instructions.h"

using namespace velmoran;

namespace {

// All six exceptions masked, precision control 53 bits, round to nearest even.
constexpr uint16_t kX87ConversionControlWord = 0x027F;
constexpr int32_t kX87ExponentBias = 16383;
constexpr double kTenToThe16 = 1e16;
constexpr double kTen = 10.0;

// A table entry, significand * 2^(exponent - 63), as the 80-bit number with
// that significand and biased exponent exponent + 16383.
X87Extended ExtendedFromTableEntry(const ExtendedNumber& entry) {
  return {entry.significand, static_cast<uint16_t>(entry.exponent + kX87ExponentBias)};
}

// value * 10^n: p = 1, times the low, middle and high entries in that
// order, then value times p, or divided by p for n < 0.
X87Extended X87ScaleByPowerOfTen(X87Extended value, int32_t n) {
  const uint32_t m = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
  const uint32_t a = m & 0xF;
  const uint32_t b = (m >> 4) & 0xF;
  uint32_t c = (m >> 8) & 0x1F;
  // From |n| = 5120 on the high field passes the last entry; the result is
  // then outside the model anyway, only the table must not be overrun.
  if (c > static_cast<uint32_t>(kPowTenHighCount)) c = kPowTenHighCount;

  X87Extended p = X87One();
  if (a != 0) p = X87Multiply(p, ExtendedFromTableEntry(PowTenLow[a - 1]));
  if (b != 0) p = X87Multiply(p, ExtendedFromTableEntry(PowTenMid[b - 1]));
  if (c != 0) p = X87Multiply(p, ExtendedFromTableEntry(PowTenHigh[c - 1]));
  return n < 0 ? X87Divide(value, p) : X87Multiply(value, p);
}

// The 18 digits of a packed-BCD store, most significant first: bytes 8 down
// to 0, the high nibble of each before the low one. The sign byte is ignored.
void UnpackDigits(const X87PackedBcd& bcd, char digits[18]) {
  for (int i = 0; i < 9; ++i) {
    const uint8_t byte = bcd.bytes[8 - i];
    digits[2 * i] = static_cast<char>('0' + (byte >> 4));
    digits[2 * i + 1] = static_cast<char>('0' + (byte & 0xF));
  }
}

void ExtractDecimalDigits(X87Extended v, char digits[18]) {
  UnpackDigits(X87StorePackedBcd(v), digits);
}

char* Append(char* out, const char* text) {
  while (*text != '\0') *out++ = *text++;
  return out;
}

// D1 "." D2 ... D7 "e" sign and three exponent digits.
char* WriteScientificText(char* out, const char digits[18], int32_t n) {
  *out++ = digits[1];
  *out++ = '.';
  for (int i = 2; i <= 7; ++i) *out++ = digits[i];
  *out++ = 'e';
  *out++ = n >= 0 ? '+' : '-';
  const int32_t magnitude = n >= 0 ? n : -n;
  *out++ = static_cast<char>('0' + magnitude / 100);
  *out++ = static_cast<char>('0' + magnitude / 10 % 10);
  *out++ = static_cast<char>('0' + magnitude % 10);
  return out;
}

// The whole fixed-point text first, then its trailing zeros and a trailing
// point cut off. The text always holds a point, which stops the zeros from
// eating into the integer part.
char* WriteFixedText(char* out, const char digits[18], int32_t n) {
  if (n >= 0) {
    for (int i = 1; i <= n + 1; ++i) *out++ = digits[i];
    *out++ = '.';
    for (int i = n + 2; i <= 17; ++i) *out++ = digits[i];
  } else {
    out = Append(out, "0.");
    for (int i = 0; i < -n - 1; ++i) *out++ = '0';
    for (int i = 1; i <= 16; ++i) *out++ = digits[i];
  }
  while (out[-1] == '0') --out;
  if (out[-1] == '.') --out;
  return out;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

void X87FormatDouble(double value, char* destination) {
  const uint64_t bits = std::bit_cast<uint64_t>(value);
  const uint64_t magnitudeBits = bits & ~(uint64_t{1} << 63);
  char* out = destination;

  // Step 1: +0.0 only.
  if (bits == 0) {
    *Append(out, "0") = '\0';
    return;
  }
  // Step 2.
  if (bits != magnitudeBits) *out++ = '-';
  // -0.0, infinities and NaNs have no finite binary exponent; they are
  // written as FormatDouble writes them, without the unit.
  if (magnitudeBits == 0) {
    *Append(out, "0") = '\0';
    return;
  }
  if ((magnitudeBits >> 52) == 0x7FF) {
    const bool isNan = (magnitudeBits << 12) != 0;
    *Append(isNan ? destination : out, isNan ? "nan" : "inf") = '\0';
    return;
  }

  // Step 3.
  X87ClearExceptions();
  const uint16_t callerControlWord = X87StoreControlWord();
  X87LoadControlWord(kX87ConversionControlWord);

  const X87Extended x = X87LoadDouble(std::bit_cast<double>(magnitudeBits));
  // Step 4.
  int32_t n = X87DecimalExponentEstimate(x);
  char digits[18];

  if (n >= 0 && n <= 15 && X87IsWholeNumber(x)) {
    // Step 5: the last n + 1 digits, a leading "0" dropped.
    ExtractDecimalDigits(x, digits);
    int first = 17 - n;
    if (digits[first] == '0') ++first;
    for (int i = first; i <= 17; ++i) *out++ = digits[i];
  } else {
    // Step 6.
    X87Extended y = X87ScaleByPowerOfTen(x, 16 - n);
    if (X87IsLess(y, kTenToThe16)) {
      y = X87MultiplyByDouble(y, kTen);
      --n;
    }
    // Steps 7 and 8.
    ExtractDecimalDigits(y, digits);
    out = (n < -15 || n > 16) ? WriteScientificText(out, digits, n)
                              : WriteFixedText(out, digits, n);
  }

  // Step 9.
  *out = '\0';
  X87LoadControlWord(callerControlWord);
}

const char* X87ParseDouble(const char* text, double* result) {
  // Step 1.
  const uint16_t callerControlWord = X87StoreControlWord();
  X87LoadControlWord(kX87ConversionControlWord);

  // Step 2.
  const char* at = text;
  bool negative = false;
  if (*at == '+') {
    ++at;
  } else if (*at == '-') {
    ++at;
    negative = true;
  }
  // Step 3.
  if (*at == '\0') {
    X87LoadControlWord(callerControlWord);
    return at;
  }

  // Step 4. Counts and exponent in uint32_t: they wrap modulo 2^32 as the
  // 32-bit exponent does, and signed overflow would be undefined.
  X87ClearExceptions();
  X87Extended mantissa = X87Zero();
  uint32_t digitCount = 0;
  uint32_t pointPosition = 0;
  bool pointSeen = false;
  uint32_t exponent = 0;
  bool exponentNegative = false;

  // Step 5.
  for (;;) {
    if (*at == '.') {
      pointPosition = digitCount;
      pointSeen = true;
      ++at;
    } else if (IsDigit(*at)) {
      mantissa = X87AddInteger(X87MultiplyByDouble(mantissa, kTen), *at - '0');
      ++digitCount;
      ++at;
    } else {
      break;
    }
  }
  // Step 6.
  if (*at == 'e' || *at == 'E') {
    ++at;
    if (*at != '\0') {
      if (*at == '+') {
        ++at;
      } else if (*at == '-') {
        ++at;
        exponentNegative = true;
      }
      while (IsDigit(*at)) {
        exponent = exponent * 10u + static_cast<uint32_t>(*at - '0');
        ++at;
      }
    }
  }

  // Step 7.
  if (exponentNegative) exponent = 0u - exponent;
  if (pointSeen) exponent -= digitCount - pointPosition;

  // Steps 8 and 9: the uint32_t exponent read as a signed 32-bit number.
  X87Extended v = X87ScaleByPowerOfTen(mantissa, static_cast<int32_t>(exponent));
  if (negative) v = X87Negate(v);
  X87StoreDouble(v, result);

  // Step 10.
  X87LoadControlWord(callerControlWord);
  return at;
}

#else

// No x87 unit: kHaveX87Reference is false and callers skip their checks.
void X87FormatDouble(double, char* destination) { *destination = '\0'; }
const char* X87ParseDouble(const char* text, double*) { return text; }

#endif
