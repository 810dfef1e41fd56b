// Operands whose exact product or quotient lies next to a rounding boundary
// of the model: a few units of some bit below the 53 kept ones away from a
// 53-bit midpoint (where rounding changes direction) or from a 53-bit number
// (where the sticky bits decide). The distance is a power of two drawn over
// every bit position the exact result has, or a few units of its last bit,
// so that a rounding step that loses or misplaces any one bit of a product
// or a quotient, or mistakes a tie, gives a different result on some of them.
//
// A product is M * O and a quotient M / O for an odd O, the odd part of a
// factor of the model: M * 2^s * O * 2^t rounds exactly as M * O does.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <random>

namespace rounding_boundary {

struct Wide {
  uint64_t high;
  uint64_t low;
};

inline Wide Multiply(uint64_t a, uint64_t b) {
  const uint64_t aLow = a & 0xFFFFFFFFu, aHigh = a >> 32;
  const uint64_t bLow = b & 0xFFFFFFFFu, bHigh = b >> 32;
  const uint64_t lowLow = aLow * bLow, lowHigh = aLow * bHigh;
  const uint64_t highLow = aHigh * bLow, highHigh = aHigh * bHigh;
  const uint64_t middle = (lowLow >> 32) + (lowHigh & 0xFFFFFFFFu) + (highLow & 0xFFFFFFFFu);
  return {highHigh + (lowHigh >> 32) + (highLow >> 32) + (middle >> 32),
          (middle << 32) | (lowLow & 0xFFFFFFFFu)};
}

inline int BitLength(uint64_t value) { return 64 - std::countl_zero(value); }
inline int BitLength(Wide value) { return value.high != 0 ? 64 + BitLength(value.high) : BitLength(value.low); }
inline uint64_t LowBits(uint64_t value, int count) {
  return count >= 64 ? value : value & ((uint64_t{1} << count) - 1);
}

// x with odd * x = 1 modulo 2^64: each Newton step doubles the correct low
// bits, from the 3 that x = odd already has.
inline uint64_t InverseOfOdd(uint64_t odd) {
  uint64_t inverse = odd;
  for (int i = 0; i < 5; ++i) inverse *= 2 - odd * inverse;
  return inverse;
}

// A uniform draw from [lowest, highest].
inline uint64_t Between(std::mt19937_64& random, uint64_t lowest, uint64_t highest) {
  const uint64_t span = highest - lowest;
  return lowest + (span == ~uint64_t{0} ? random() : random() % (span + 1));
}

// A signed distance: a few units, or a power of two below 2^bits, either sign.
inline int64_t DrawOffset(std::mt19937_64& random, int bits) {
  const uint64_t magnitude = random() % 4 == 0 ? 1 + random() % 6 : uint64_t{1} << (random() % bits);
  return random() % 2 == 0 ? static_cast<int64_t>(magnitude) : -static_cast<int64_t>(magnitude);
}

// An M in [lowest, limit) (limit <= 2^53) such that the bits of M * odd below
// its top 53 are a midpoint or zero plus a drawn offset; false when the draw
// finds none (then draw again).
inline bool PlaceProduct(std::mt19937_64& random, uint64_t odd, uint64_t lowest, uint64_t limit, uint64_t* m) {
  // W, the count of bits below the top 53: M of up to 53 bits times odd.
  const int w = std::clamp(BitLength(odd) - 1 + static_cast<int>(random() % 2), 1, 53);
  const uint64_t base = random() % 2 == 0 ? uint64_t{1} << (w - 1) : 0;
  const uint64_t residue = LowBits(base + static_cast<uint64_t>(DrawOffset(random, w)), w);
  const uint64_t m0 = LowBits(residue * InverseOfOdd(odd), w);
  if (m0 >= limit) return false;
  // M = m0 + t * 2^W within the range.
  const uint64_t lowestT = lowest > m0 ? ((lowest - m0) + LowBits(~uint64_t{0}, w)) >> w : 0;
  const uint64_t highestT = (limit - 1 - m0) >> w;
  if (lowestT > highestT) return false;
  *m = m0 + (Between(random, lowestT, highestT) << w);
  return *m != 0 && BitLength(Multiply(*m, odd)) == 53 + w;
}

// An M in [lowest, limit) (limit <= 2^53) with M * 2^D = N * odd - r for a
// whole N of 54 bits: M * 2^D / odd lies r / odd units of N's last bit (half
// a unit of the 53-bit result) away from N, a midpoint when N is odd and a
// 53-bit number when it is even; r is a drawn offset, a few units or a power
// of two below odd. *shift receives D. False when the draw finds none.
inline bool PlaceQuotient(std::mt19937_64& random, uint64_t odd, uint64_t lowest, uint64_t limit, uint64_t* m,
                          int* shift) {
  constexpr uint64_t kTwoTo53 = uint64_t{1} << 53;
  const int oddBits = BitLength(odd);
  const int d = std::min(oddBits + 1, 53);
  const int64_t offset = DrawOffset(random, oddBits);
  // N = offset / odd modulo 2^D, then a random multiple of 2^D above it that
  // keeps N within 54 bits.
  const uint64_t n0 = LowBits(static_cast<uint64_t>(offset) * InverseOfOdd(odd), d);
  const uint64_t lowestT = (kTwoTo53 - n0 + LowBits(~uint64_t{0}, d)) >> d;
  const uint64_t highestT = (2 * kTwoTo53 - 1 - n0) >> d;
  const uint64_t n = n0 + (Between(random, lowestT, highestT) << d);
  Wide exact = Multiply(n, odd);
  const uint64_t low = exact.low - static_cast<uint64_t>(offset);
  if (offset > 0 ? low > exact.low : low < exact.low) exact.high += offset > 0 ? ~uint64_t{0} : 1;
  exact.low = low;
  if (LowBits(exact.low, d) != 0 || (exact.high >> d) != 0) return false;
  *m = (exact.high << (64 - d)) | (exact.low >> d);
  *shift = d;
  return *m >= lowest && *m < limit && *m != 0;
}

}  // namespace rounding_boundary
