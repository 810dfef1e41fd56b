// The x87 instructions the reference conversions are built from, one small
// inline-assembly block each (GCC syntax, x86-64 and i386 only).
//
// Every block starts and ends with an empty register stack and names the
// stack registers it uses as clobbered. Values pass from block to block in
// memory as 80-bit extended numbers: fldt and fstpt copy all 64 significand
// bits and the 15-bit exponent unchanged, so only the arithmetic instruction
// of a block rounds, and it rounds as the control word in force says.
// Every block is volatile, which keeps them in program order around the
// control-word loads.
#pragma once

#if defined(__x86_64__) || defined(__i386__)

#include <cstdint>

// An x87 extended number as fldt reads it and fstpt writes it: 64-bit
// significand with explicit integer bit in bytes 0-7, sign and 15-bit
// exponent (biased by 16383) in bytes 8-9. The padding after byte 9 is unused.
struct X87Extended {
  uint64_t significand;
  uint16_t signAndExponent;
};

// The 10 bytes fbstp writes: 18 digits in bytes 0-8, two per byte, the least
// significant byte first and the higher digit of each byte in its high
// nibble; byte 9 holds the sign in bit 7.
struct X87PackedBcd {
  uint8_t bytes[10];
};

inline uint16_t X87StoreControlWord() {
  uint16_t word;
  asm volatile("fnstcw %0" : "=m"(word) : : "memory");
  return word;
}

inline void X87LoadControlWord(uint16_t word) {
  asm volatile("fldcw %0" : : "m"(word) : "memory");
}

inline void X87ClearExceptions() { asm volatile("fnclex" : : : "memory"); }

// The status word: the exception flags in bits 0-5 (invalid, denormal,
// divide by zero, overflow, underflow, precision).
inline uint16_t X87StoreStatusWord() {
  uint16_t word;
  asm volatile("fnstsw %0" : "=m"(word) : : "memory");
  return word;
}

inline X87Extended X87Zero() {
  X87Extended result;
  asm volatile(
      "fldz\n\t"      // st0 = +0
      "fstpt %0"      // exact
      : "=m"(result)
      :
      : "st");
  return result;
}

inline X87Extended X87One() {
  X87Extended result;
  asm volatile(
      "fld1\n\t"      // st0 = 1
      "fstpt %0"      // exact
      : "=m"(result)
      :
      : "st");
  return result;
}

// A double widened to extended; the load is exact, and a subnormal double
// comes out normalised.
inline X87Extended X87LoadDouble(double value) {
  X87Extended result;
  asm volatile(
      "fldl %1\n\t"   // st0 = value, exact
      "fstpt %0"      // exact
      : "=m"(result)
      : "m"(value)
      : "st");
  return result;
}

// The value rounded to a double by the rounding mode, to an infinity beyond
// the double range and to a subnormal or zero below it.
inline void X87StoreDouble(X87Extended value, double* destination) {
  asm volatile(
      "fldt %1\n\t"   // st0 = value
      "fstpl %0"      // rounded to the double format
      : "=m"(*destination)
      : "m"(value)
      : "st");
}

// Step 4 of the formatter: e2 = floor(log2 x) by fxtract, exact for every
// finite nonzero x; then n = e2 * log10(2), the product rounded by the
// precision control, rounded to an integer by the rounding mode.
inline int32_t X87DecimalExponentEstimate(X87Extended x) {
  int32_t n;
  asm volatile(
      "fldt %1\n\t"        // st0 = x
      "fxtract\n\t"        // st0 = significand of x, st1 = e2
      "fstp %%st(0)\n\t"   // drop the significand: st0 = e2
      "fldlg2\n\t"         // st0 = log10(2) to 64 bits, st1 = e2
      "fmulp\n\t"          // st0 = e2 * log10(2), rounded
      "frndint\n\t"        // st0 = nearest integer, ties to even
      "fistpl %0"          // n, exact: st0 is whole and small
      : "=m"(n)
      : "m"(x)
      : "st", "st(1)");
  return n;
}

// Whether rounding x to an integer (ties to even) gives x back.
inline bool X87IsWholeNumber(X87Extended x) {
  bool whole;
  asm volatile(
      "fldt %1\n\t"                // st0 = x
      "fld %%st(0)\n\t"            // st0 = st1 = x
      "frndint\n\t"                // st0 = x rounded to an integer
      "fucomip %%st(1), %%st\n\t"  // ZF = (st0 == x); pop
      "fstp %%st(0)"               // pop x; the flags stay
      : "=@ccz"(whole)
      : "m"(x)
      : "st", "st(1)");
  return whole;
}

// Whether a < b.
inline bool X87IsLess(X87Extended a, double b) {
  bool less;
  asm volatile(
      "fldl %2\n\t"                // st0 = b
      "fldt %1\n\t"                // st0 = a, st1 = b
      "fucomip %%st(1), %%st\n\t"  // CF = (a < b); pop
      "fstp %%st(0)"               // pop b; the flags stay
      : "=@ccc"(less)
      : "m"(a), "m"(b)
      : "st", "st(1)");
  return less;
}

inline X87Extended X87Multiply(X87Extended a, X87Extended b) {
  X87Extended product;
  asm volatile(
      "fldt %1\n\t"   // st0 = a
      "fldt %2\n\t"   // st0 = b, st1 = a
      "fmulp\n\t"     // st0 = a * b, rounded
      "fstpt %0"      // exact
      : "=m"(product)
      : "m"(a), "m"(b)
      : "st", "st(1)");
  return product;
}

// A double operand enters exactly; only the product rounds.
inline X87Extended X87MultiplyByDouble(X87Extended a, double b) {
  X87Extended product;
  asm volatile(
      "fldt %1\n\t"   // st0 = a
      "fmull %2\n\t"  // st0 = a * b, rounded
      "fstpt %0"      // exact
      : "=m"(product)
      : "m"(a), "m"(b)
      : "st");
  return product;
}

inline X87Extended X87Divide(X87Extended dividend, X87Extended divisor) {
  X87Extended quotient;
  asm volatile(
      "fldt %2\n\t"              // st0 = divisor
      "fldt %1\n\t"              // st0 = dividend, st1 = divisor
      "fdiv %%st(1), %%st\n\t"   // st0 = dividend / divisor, rounded
      "fstpt %0\n\t"             // exact
      "fstp %%st(0)"             // pop the divisor
      : "=m"(quotient)
      : "m"(dividend), "m"(divisor)
      : "st", "st(1)");
  return quotient;
}

// The fadd of a whole number: the 32-bit integer enters exactly, the sum
// rounds.
inline X87Extended X87AddInteger(X87Extended a, int32_t b) {
  X87Extended sum;
  asm volatile(
      "fldt %1\n\t"    // st0 = a
      "fiaddl %2\n\t"  // st0 = a + b, rounded
      "fstpt %0"       // exact
      : "=m"(sum)
      : "m"(a), "m"(b)
      : "st");
  return sum;
}

inline X87Extended X87Negate(X87Extended a) {
  X87Extended negated;
  asm volatile(
      "fldt %1\n\t"   // st0 = a
      "fchs\n\t"      // st0 = -a, exact
      "fstpt %0"      // exact
      : "=m"(negated)
      : "m"(a)
      : "st");
  return negated;
}

// A whole number below 10^18 as packed BCD, rounded to an integer by the
// rounding mode first.
inline X87PackedBcd X87StorePackedBcd(X87Extended value) {
  X87PackedBcd bcd;
  asm volatile(
      "fldt %1\n\t"   // st0 = value
      "fbstp %0"      // 18 BCD digits and the sign
      : "=m"(bcd)
      : "m"(value)
      : "st");
  return bcd;
}

#endif
