// Decimal conversion: double to text and text to double, computed under the
// unit's own arithmetic model (53-bit rounding with an extended exponent
// range) so that every machine produces the same bits. Three functions:
// FormatDouble, ParseDouble of a zero-terminated text and ParseDouble of a
// text [first, last). No locale, no allocation, no global state; C++17.
#pragma once

#include <velmoran/decimal_version.h>

// Marks the functions a shared build of the library exports (and its users
// import); empty for a static library.
#if !defined(VELMORAN_DECIMAL_SHARED)
#define VELMORAN_DECIMAL_API
#elif defined(_WIN32) && defined(VELMORAN_DECIMAL_EXPORTS)
#define VELMORAN_DECIMAL_API __declspec(dllexport)
#elif defined(_WIN32)
#define VELMORAN_DECIMAL_API __declspec(dllimport)
#else
#define VELMORAN_DECIMAL_API __attribute__((visibility("default")))
#endif

namespace velmoran {

// Bytes FormatDouble may write: the longest text is 33 characters (a negative
// value with decimal exponent -15: "-0." 14 zeros and 16 digits) plus the
// terminating zero byte.
inline constexpr int kFormatDoubleBufferSize = 34;

// Writes `value` as zero-terminated decimal text to `destination`, which must
// hold kFormatDoubleBufferSize bytes:
// - whole numbers below 2^52 as plain digits ("1000");
// - magnitudes from 1e-15 to below 1e17 in fixed point with 17 significant
//   digits (16 below 1) and no trailing zeros ("59.940059940059936");
// - everything else as 7 digits with a three-digit exponent ("1.000000e-016").
// -0.0 gives "-0", infinities "inf" and "-inf", NaNs "nan". Bytes of the
// buffer after the terminator may be used as scratch space.
VELMORAN_DECIMAL_API void FormatDouble(double value, char* destination);

// Reads a decimal number from the zero-terminated `text`: one optional sign,
// then any run of digits and points (the last point marks the decimal point),
// then an optional exponent ("e" or "E", optional sign, digits; the "e" is
// consumed even when no digits follow). No white space is skipped, and
// nothing past the terminator is read. Every digit enters the mantissa with
// its own rounding to 53 bits, so the last bits can differ from those of the
// nearest double. Values beyond the double range are stored as infinities,
// values too small even for a subnormal as zeros, each with the text's sign;
// never NaN. Stores the value in *result, unless the text is empty after the
// optional sign, and returns the position where reading stopped.
VELMORAN_DECIMAL_API const char* ParseDouble(const char* text, double* result);

// The same for the text [first, last), which needs no terminator: `last`
// takes the terminator's place, and nothing at or after it is read. Same
// grammar and results: for a zero-terminated text, ParseDouble(text,
// text + strlen(text), result) is ParseDouble(text, result).
VELMORAN_DECIMAL_API const char* ParseDouble(const char* first, const char* last, double* result);

}  // namespace velmoran
