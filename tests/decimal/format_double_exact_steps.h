// FormatDouble's steps done literally, each rounding of the model taken from
// the exact result: products from their full 128 bits, quotients from a
// bit-by-bit long division with its true remainder. It shares with the unit
// only the three tables of powers of ten (which power_of_ten_tables_test.cpp
// recomputes exactly), not one operation, so that a fault in the unit's
// multiplication, its divisions (the 128-by-64-bit one or the one through
// reciprocals), its factor building, its exponent estimate or its layouts
// shows as a difference. Slow and plain; for finite nonzero doubles.
#pragma once

#include <bit>
#include <cstdint>
#include <string>

#include "decimal/extended_number.h"
#include "decimal/power_of_ten_tables.h"
#include "tests/decimal/rounding_boundary_cases.h"

namespace exact_steps {

using velmoran::ExtendedNumber;

// A 64-bit head (bit 63 set) of an exact result 2^exponent * head / 2^63,
// with `sticky` saying whether nonzero bits lie below it, rounded to 53 bits,
// ties to even.
inline ExtendedNumber RoundHead(uint64_t head, bool sticky, int32_t exponent) {
  uint64_t kept = head >> 11;
  const uint64_t rest = head & 0x7FF, half = 0x400;
  if (rest > half || (rest == half && (sticky || (kept & 1) != 0))) ++kept;
  if (kept == uint64_t{1} << 53) {
    kept >>= 1;
    ++exponent;
  }
  return {kept << 11, exponent};
}

inline ExtendedNumber Product(ExtendedNumber a, ExtendedNumber b) {
  const rounding_boundary::Wide exact = rounding_boundary::Multiply(a.significand, b.significand);
  // The product of two significands of [2^63, 2^64) has 127 or 128 bits.
  const bool full = (exact.high >> 63) != 0;
  const uint64_t head = full ? exact.high : exact.high << 1 | exact.low >> 63;
  const bool sticky = (full ? exact.low : exact.low << 1) != 0;
  return RoundHead(head, sticky, a.exponent + b.exponent + (full ? 1 : 0));
}

// The quotient's head as the model's division forms it: floor(a * 2^63 / b)
// of the two significands, 64 bits when a >= b and 63 otherwise (then shifted
// up by one), one bit at a time by restoring division, the remainder sticky.
// With `useRemainder` false the remainder is ignored, the rounding seeing the
// head's bits alone.
inline ExtendedNumber Quotient(ExtendedNumber a, ExtendedNumber b, bool useRemainder = true) {
  const uint64_t d = b.significand;
  const int bits = a.significand >= d ? 64 : 63;
  // The partial remainder, below 2d < 2^65: `carry` is its bit 64.
  uint64_t remainder = a.significand;
  bool carry = false;
  if (bits == 63) {
    carry = (remainder >> 63) != 0;
    remainder <<= 1;
  }
  uint64_t quotient = 0;
  for (int i = 0; i < bits; ++i) {
    quotient <<= 1;
    if (carry || remainder >= d) {
      remainder -= d;  // the true difference lies below d, so modulo 2^64 is exact
      quotient |= 1;
    }
    if (i + 1 < bits) {
      carry = (remainder >> 63) != 0;
      remainder <<= 1;
    }
  }
  const int32_t exponent = a.exponent - b.exponent - (bits == 63 ? 1 : 0);
  return RoundHead(quotient << (64 - bits), useRemainder && remainder != 0, exponent);
}

inline bool Less(ExtendedNumber a, ExtendedNumber b) {
  return a.exponent != b.exponent ? a.exponent < b.exponent : a.significand < b.significand;
}

// The factor 10^m from the tables: low, middle and high entries in that
// order, the first rounded to 53 bits, each product rounded.
inline ExtendedNumber Factor(uint32_t m) {
  const uint32_t low = m & 0xF, middle = m >> 4 & 0xF, high = m >> 8 & 0x1F;
  ExtendedNumber p = {uint64_t{1} << 63, 0};
  if (low != 0) p = RoundHead(velmoran::PowTenLow[low - 1].significand, false, velmoran::PowTenLow[low - 1].exponent);
  if (middle != 0) p = Product(p, velmoran::PowTenMid[middle - 1]);
  if (high != 0) p = Product(p, velmoran::PowTenHigh[high - 1]);
  return p;
}

// value * 10^n or value / 10^-n, as the formatter's scaling step.
inline ExtendedNumber Scale(ExtendedNumber value, int32_t n, bool useRemainder = true) {
  const ExtendedNumber p = Factor(static_cast<uint32_t>(n < 0 ? -n : n));
  return n < 0 ? Quotient(value, p, useRemainder) : Product(value, p);
}

// A whole number below 2^64 of the model, as an integer.
inline uint64_t WholeValue(ExtendedNumber value) {
  return value.exponent >= 63 ? value.significand : value.significand >> (63 - value.exponent);
}

// The decimal exponent estimate: |e2| * log10(2) (0x9A209A84FBCFF799 *
// 2^-65) rounded to 53 bits, then to the nearest integer, ties to even.
inline int32_t Estimate(int32_t e2) {
  if (e2 == 0) return 0;
  const uint32_t magnitude = static_cast<uint32_t>(e2 < 0 ? -e2 : e2);
  const int zeros = std::countl_zero(uint64_t{magnitude});
  const ExtendedNumber product = Product({uint64_t{magnitude} << zeros, 63 - zeros}, {0x9A209A84FBCFF799u, -2});
  int32_t rounded = 0;
  if (product.exponent >= -1) {
    // The product is below 2^9: its integer part and the dropped bits, these
    // moved to the top of a word.
    const int shift = 63 - product.exponent;
    const uint64_t kept = shift == 64 ? 0 : product.significand >> shift;
    const uint64_t rest = shift == 64 ? product.significand : product.significand << (64 - shift);
    const bool up = rest > uint64_t{1} << 63 || (rest == uint64_t{1} << 63 && (kept & 1) != 0);
    rounded = static_cast<int32_t>(kept + (up ? 1 : 0));
  }
  return e2 < 0 ? -rounded : rounded;
}

// D0 ... D17 of v < 10^18, leading zeros included.
inline std::string EighteenDigits(uint64_t v) {
  std::string digits(18, '0');
  for (int i = 17; i >= 0; --i, v /= 10) digits[static_cast<size_t>(i)] = static_cast<char>('0' + v % 10);
  return digits;
}

inline std::string WithoutTrailingZeros(std::string text) {
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text;
}

// The text FormatDouble writes for a finite nonzero double. With
// `useRemainder` false the scaling's division ignores its remainder.
inline std::string FormatDouble(double value, bool useRemainder = true) {
  const uint64_t bits = std::bit_cast<uint64_t>(value);
  std::string text = (bits >> 63) != 0 ? "-" : "";
  // |value| exactly: significand and binary exponent, subnormals normalized.
  const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
  const int32_t biased = static_cast<int32_t>(bits >> 52 & 0x7FF);
  uint64_t significand = biased != 0 ? fraction | uint64_t{1} << 52 : fraction;
  int32_t e2 = biased != 0 ? biased - 1075 : -1074;  // value = significand * 2^e2
  const int zeros = std::countl_zero(significand);
  e2 += 63 - zeros;
  const ExtendedNumber x = {significand << zeros, e2};

  int32_t n = Estimate(e2);
  const bool whole = e2 >= 52 || (e2 >= 0 && (x.significand << (e2 + 1)) == 0);
  if (n >= 0 && n <= 15 && whole) {
    std::string digits = EighteenDigits(WholeValue(x)).substr(static_cast<size_t>(17 - n));
    if (digits[0] == '0') digits.erase(0, 1);
    return text + digits;
  }
  ExtendedNumber y = Scale(x, 16 - n, useRemainder);
  constexpr ExtendedNumber kTenToThe16 = {0x8E1BC9BF04000000u, 53};
  if (Less(y, kTenToThe16)) {
    y = Product(y, {0xA000000000000000u, 3});
    --n;
  }
  const std::string d = EighteenDigits(WholeValue(y));  // d[i] is Di
  if (n < -15 || n > 16) {
    const int magnitude = n < 0 ? -n : n;
    const char exponent[] = {n < 0 ? '-' : '+', static_cast<char>('0' + magnitude / 100),
                             static_cast<char>('0' + magnitude / 10 % 10), static_cast<char>('0' + magnitude % 10), 0};
    return text + d.substr(1, 1) + "." + d.substr(2, 6) + "e" + exponent;
  }
  if (n >= 0) {
    return text + WithoutTrailingZeros(d.substr(1, static_cast<size_t>(n + 1)) + "." +
                                       d.substr(static_cast<size_t>(n + 2)));
  }
  return text + WithoutTrailingZeros("0." + std::string(static_cast<size_t>(-n - 1), '0') + d.substr(1, 16));
}

}  // namespace exact_steps
