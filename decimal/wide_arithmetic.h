// 64-bit by 64-bit products and 128-bit by 64-bit quotients for the
// arithmetic model. Where the compiler has a 128-bit integer type and its
// runtime the division routine that goes with it, that type does the work;
// with the MSVC ABI (MSVC itself, clang-cl, clang targeting *-windows-msvc)
// the x64 intrinsics do the products and the portable long division the
// quotients, since MSVC's runtime has no __udivti3 even where clang offers
// __int128; elsewhere (32-bit x86, other 32-bit targets) the portable forms
// below do it all with 64-bit operations.
// Defining VELMORAN_PORTABLE_WIDE_ARITHMETIC selects the portable forms
// everywhere, for measuring them. The portable forms are always compiled, so
// the tests can hold them against the others.
#pragma once

#include <cstdint>

#if defined(_MSC_VER) && defined(_M_X64)
#include <intrin.h>
#endif

namespace velmoran {

struct Wide128 {
  uint64_t high;
  uint64_t low;
};

inline Wide128 MultiplyWidePortable(uint64_t a, uint64_t b) {
  const uint64_t aLow = a & 0xFFFFFFFFu, aHigh = a >> 32;
  const uint64_t bLow = b & 0xFFFFFFFFu, bHigh = b >> 32;
  const uint64_t lowLow = aLow * bLow;
  const uint64_t lowHigh = aLow * bHigh;
  const uint64_t highLow = aHigh * bLow;
  const uint64_t highHigh = aHigh * bHigh;
  // The middle sum fits: each term is below 2^32.
  const uint64_t middle = (lowLow >> 32) + (lowHigh & 0xFFFFFFFFu) + (highLow & 0xFFFFFFFFu);
  return {highHigh + (lowHigh >> 32) + (highLow >> 32) + (middle >> 32),
          (middle << 32) | (lowLow & 0xFFFFFFFFu)};
}

// floor(numerator / divisor) and its remainder, for numerator >> 32 below
// the divisor, so that the quotient fits in 32 bits. On 32-bit x86 this is
// the processor's own 64-by-32 division, which C cannot express without a
// call of the runtime's 64-bit division routine.
inline uint32_t DivideStep(uint64_t numerator, uint32_t divisor, uint32_t* remainder) {
#if defined(__i386__) && (defined(__GNUC__) || defined(__clang__))
  uint32_t quotient, rest;
  __asm__("divl %4"
          : "=a"(quotient), "=d"(rest)
          : "a"(static_cast<uint32_t>(numerator)), "d"(static_cast<uint32_t>(numerator >> 32)), "rm"(divisor)
          : "cc");
  *remainder = rest;
  return quotient;
#else
  const uint64_t quotient = numerator / divisor;
  *remainder = static_cast<uint32_t>(numerator - quotient * divisor);
  return static_cast<uint32_t>(quotient);
#endif
}

// One digit of a long division in base 2^32 (Knuth's algorithm D with a
// divisor of two digits): floor((partial * 2^32 + next) / divisor) for a
// normalized divisor and partial < divisor, so that the digit fits in 32
// bits, with the new partial remainder. The digit is estimated from the top
// 64 bits of the dividend and the divisor's top digit, capped at 2^32 - 1;
// since the divisor is normalized the estimate exceeds the true digit by at
// most 2, and testing it against the divisor's second digit finds those
// cases before the remainder is formed. Every test and product stays within
// 64 bits.
inline uint32_t DivideDigit(uint64_t partial, uint32_t next, uint64_t divisor, uint64_t* remainder) {
  constexpr uint64_t kBase = uint64_t{1} << 32;
  const uint32_t divisorHigh = static_cast<uint32_t>(divisor >> 32);
  const uint64_t divisorLow = divisor & 0xFFFFFFFFu;
  uint64_t digit = kBase - 1, rest = 0;
  if ((partial >> 32) < divisorHigh) {
    uint32_t stepRemainder = 0;
    digit = DivideStep(partial, divisorHigh, &stepRemainder);
    rest = stepRemainder;
  } else {
    rest = partial - digit * divisorHigh;
  }
  while (rest < kBase && digit * divisorLow > (rest << 32 | next)) {
    --digit;
    rest += divisorHigh;
  }
  // The new partial remainder is below the divisor: its true value fits in
  // 64 bits, so arithmetic modulo 2^64 gives it exactly.
  *remainder = (partial << 32 | next) - digit * divisor;
  return static_cast<uint32_t>(digit);
}

// floor((high * 2^64 + low) / divisor) and its remainder, for a divisor with
// bit 63 set and high < divisor, so that the quotient fits in 64 bits: two
// digits of a long division in base 2^32.
inline uint64_t DivideWidePortable(uint64_t high, uint64_t low, uint64_t divisor,
                                   uint64_t* remainder) {
  uint64_t partial = 0;
  const uint32_t q1 = DivideDigit(high, static_cast<uint32_t>(low >> 32), divisor, &partial);
  const uint32_t q0 = DivideDigit(partial, static_cast<uint32_t>(low), divisor, remainder);
  return uint64_t{q1} << 32 | q0;
}

// The number of zero bits above the highest set bit, by halving the range.
inline int LeadingZeroBitsPortable(uint64_t value) {  // value != 0
  int count = 0;
  for (int width = 32; width != 0; width >>= 1) {
    if ((value >> (64 - width)) == 0) {
      count += width;
      value <<= width;
    }
  }
  return count;
}

#if defined(__SIZEOF_INT128__) && !defined(_MSC_VER) && !defined(VELMORAN_PORTABLE_WIDE_ARITHMETIC)

__extension__ typedef unsigned __int128 UnsignedInt128;

inline Wide128 MultiplyWide(uint64_t a, uint64_t b) {
  const UnsignedInt128 product = static_cast<UnsignedInt128>(a) * b;
  return {static_cast<uint64_t>(product >> 64), static_cast<uint64_t>(product)};
}

inline uint64_t DivideWide(uint64_t high, uint64_t low, uint64_t divisor, uint64_t* remainder) {
  const UnsignedInt128 dividend = (static_cast<UnsignedInt128>(high) << 64) | low;
  const uint64_t quotient = static_cast<uint64_t>(dividend / divisor);
  *remainder = low - quotient * divisor;  // the true remainder is below 2^64
  return quotient;
}

#elif defined(_MSC_VER) && defined(_M_X64) && !defined(VELMORAN_PORTABLE_WIDE_ARITHMETIC)

inline Wide128 MultiplyWide(uint64_t a, uint64_t b) {
  unsigned __int64 high = 0;
  const uint64_t low = _umul128(a, b, &high);
  return {high, low};
}

inline uint64_t DivideWide(uint64_t high, uint64_t low, uint64_t divisor, uint64_t* remainder) {
  return DivideWidePortable(high, low, divisor, remainder);
}

#else

inline Wide128 MultiplyWide(uint64_t a, uint64_t b) { return MultiplyWidePortable(a, b); }

inline uint64_t DivideWide(uint64_t high, uint64_t low, uint64_t divisor, uint64_t* remainder) {
  return DivideWidePortable(high, low, divisor, remainder);
}

#endif

#if defined(__GNUC__) || defined(__clang__)
inline int LeadingZeroBits(uint64_t value) { return __builtin_clzll(value); }
#elif defined(_MSC_VER) && defined(_M_X64)
inline int LeadingZeroBits(uint64_t value) {
  unsigned long index = 0;
  _BitScanReverse64(&index, value);
  return 63 - static_cast<int>(index);
}
#else
inline int LeadingZeroBits(uint64_t value) { return LeadingZeroBitsPortable(value); }
#endif

}  // namespace velmoran
