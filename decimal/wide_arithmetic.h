// 64-bit by 64-bit products and 128-bit by 64-bit quotients for the
// arithmetic model. Where the compiler has a 128-bit integer type it does the
// work; elsewhere (32-bit x86, MSVC) the portable forms below do it with
// 64-bit operations only. Both forms are always compiled, so the tests can
// hold one against the other.
#pragma once

#include <cstdint>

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

// floor((high * 2^64 + low) / divisor) and its remainder, for a divisor with
// bit 63 set and high < divisor, so that the quotient fits in 64 bits. Plain
// long division, one quotient bit per step: small code for the builds that
// have no 128-bit integers, where the conversions are not on a hot path.
inline uint64_t DivideWidePortable(uint64_t high, uint64_t low, uint64_t divisor,
                                   uint64_t* remainder) {
  uint64_t quotient = 0;
  for (int bit = 63; bit >= 0; --bit) {
    // The partial remainder is below the divisor; doubled, it may pass 2^64,
    // and then it certainly exceeds the divisor.
    const bool overflow = (high >> 63) != 0;
    high = high << 1 | (low >> bit & 1);
    quotient <<= 1;
    if (overflow || high >= divisor) {
      high -= divisor;
      quotient |= 1;
    }
  }
  *remainder = high;
  return quotient;
}

inline int LeadingZeroBitsPortable(uint64_t value) {  // value != 0
  int count = 0;
  for (uint64_t bit = uint64_t{1} << 63; (value & bit) == 0; bit >>= 1) ++count;
  return count;
}

#if defined(__SIZEOF_INT128__)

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

#else

inline Wide128 MultiplyWide(uint64_t a, uint64_t b) { return MultiplyWidePortable(a, b); }

inline uint64_t DivideWide(uint64_t high, uint64_t low, uint64_t divisor, uint64_t* remainder) {
  return DivideWidePortable(high, low, divisor, remainder);
}

#endif

#if defined(__GNUC__) || defined(__clang__)
inline int LeadingZeroBits(uint64_t value) { return __builtin_clzll(value); }
#else
inline int LeadingZeroBits(uint64_t value) { return LeadingZeroBitsPortable(value); }
#endif
