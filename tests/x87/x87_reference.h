// Reference conversions that run the decimal unit's steps on the processor's
// own x87 unit, under control word 0x027F (53-bit precision, round to
// nearest even, exceptions masked) and with the scaler's table entries as
// 80-bit extended numbers. decimal/ computes the same steps in portable
// integer arithmetic; the tests hold it against these, byte for byte.
//
// Only x86-64 and i386 have the x87 unit (and GCC's inline assembly for it);
// elsewhere kHaveX87Reference is false and the functions must not be called.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
inline constexpr bool kHaveX87Reference = true;
#else
inline constexpr bool kHaveX87Reference = false;
#endif

// The text FormatDouble writes for `value`, computed on the x87 unit;
// `destination` must hold 34 bytes. -0.0 gives "-0", infinities "inf" and
// "-inf", NaNs "nan", without touching the floating-point state.
void X87FormatDouble(double value, char* destination);

// The value and stop position ParseDouble gives for `text`, computed on the
// x87 unit. Agrees with ParseDouble only within the model's bounds: decimal
// exponents of magnitude below 4933 after the point correction, and a
// mantissa whose digits, read as one whole number, stay within the extended
// range (below about 1.19e4932).
const char* X87ParseDouble(const char* text, double* result);
