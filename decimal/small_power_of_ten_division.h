// Division by 10^k for 1 <= k <= 22 under the arithmetic model, without a
// 128-bit division.
//
// For these k the scaler's factor is 10^k exactly: 10^k = 5^k * 2^k and
// 5^22 < 2^53, so every product that builds it is exact and already fits the
// model's 53 bits. DivideByPowerOfTen(value, k) gives exactly what
// DivideRounded(value, TenToThe(k)) gives: the same 64-bit quotient
// floor(value * 2^63 / 10^k), the same sticky remainder and the same rounding.
// The quotient comes from a 64-bit reciprocal of the divisor and one
// correction step instead.
#pragma once

#include <bit>
#include <cstdint>

#include "decimal/extended_number.h"
#include "decimal/wide_arithmetic.h"

inline constexpr int kMaxSmallPowerOfTen = 22;

// 10^k as a significand with bit 63 set and its exponent, and
// floor(2^127 / significand).
struct SmallPowerOfTen {
  ExtendedNumber value;
  uint64_t reciprocal;
};

namespace small_power_of_ten_detail {

// floor(2^127 / divisor) for 2^63 < divisor < 2^64, one quotient bit at a
// time (compile time only). The quotient lies in (2^63, 2^64). For 5^0 the
// significand is 2^63 itself and no reciprocal is needed.
constexpr uint64_t ReciprocalOf(uint64_t divisor) {
  uint64_t quotient = 0, remainder = 0;
  for (int bit = 127; bit >= 0; --bit) {
    const bool carry = (remainder >> 63) != 0;
    remainder = (remainder << 1) | (bit == 127 ? 1u : 0u);
    quotient <<= 1;  // the bits shifted out are zero: the quotient fits 64 bits
    if (carry || remainder >= divisor) {
      remainder -= divisor;
      quotient |= 1;
    }
  }
  return quotient;
}

struct SmallPowersOfTen {
  SmallPowerOfTen entries[kMaxSmallPowerOfTen + 1];
};

constexpr SmallPowersOfTen MakeSmallPowersOfTen() {
  // 10^k = 5^k * 2^k, and 5^22 < 2^52 fits where 10^22 would not.
  SmallPowersOfTen table = {};
  uint64_t powerOfFive = 1;
  for (int k = 0; k <= kMaxSmallPowerOfTen; ++k) {
    const int zeros = std::countl_zero(powerOfFive);
    const uint64_t significand = powerOfFive << zeros;
    table.entries[k] = {{significand, 63 - zeros + k}, k == 0 ? 0 : ReciprocalOf(significand)};
    powerOfFive *= 5;
  }
  return table;
}

inline constexpr SmallPowersOfTen kSmallPowersOfTen = MakeSmallPowersOfTen();

// The model's rounding of a 64-bit head with bit 63 set and sticky bits below
// it, as DivideRounded applies it; without branches, since the direction of
// rounding cannot be predicted. dropped + 1023 + (kept & 1 or sticky) reaches
// 2^11 exactly when the dropped bits exceed half a unit, or equal it with
// sticky bits below or an odd kept part.
inline ExtendedNumber RoundHeadToModel(uint64_t head, bool sticky, int32_t exponent) {
  constexpr int kDroppedBits = 11;
  constexpr uint64_t kHalf = uint64_t{1} << (kDroppedBits - 1);
  const uint64_t dropped = head & ((kHalf << 1) - 1);
  const uint64_t kept = head >> kDroppedBits;
  const uint64_t rounded = kept + ((dropped + kHalf - 1 + ((kept & 1) | (sticky ? 1 : 0))) >> kDroppedBits);
  const int carried = static_cast<int>(rounded >> 53);  // 2^53: a new leading bit
  return {(rounded >> carried) << kDroppedBits, exponent + carried};
}

}  // namespace small_power_of_ten_detail

// 10^k exactly, for 0 <= k <= kMaxSmallPowerOfTen.
inline ExtendedNumber TenToThe(int k) { return small_power_of_ten_detail::kSmallPowersOfTen.entries[k].value; }

// DivideRounded(value, TenToThe(k)) for 1 <= k <= kMaxSmallPowerOfTen.
inline ExtendedNumber DivideByPowerOfTen(ExtendedNumber value, int k) {
  if (value.significand == 0) return {0, 0};
  const SmallPowerOfTen& divisor = small_power_of_ten_detail::kSmallPowersOfTen.entries[k];
  const uint64_t a = value.significand, d = divisor.value.significand;
  // With R = floor(2^127 / d) = 2^127 / d - f (0 <= f < 1), a * R / 2^64 lies
  // within a * f / 2^64 < 1 below the exact quotient a * 2^63 / d, so its
  // integer part is the true floor or one less.
  uint64_t quotient = MultiplyWide(a, divisor.reciprocal).high;
  // remainder = a * 2^63 - quotient * d, in [0, 2d); below 2^65, so its
  // bits above the low 64 are 0 or 1.
  const Wide128 product = MultiplyWide(quotient, d);
  const uint64_t dividendHigh = a >> 1, dividendLow = a << 63;
  uint64_t remainder = dividendLow - product.low;
  const uint64_t remainderHigh = dividendHigh - product.high - (dividendLow < product.low ? 1 : 0);
  const uint64_t correction = (remainderHigh != 0 || remainder >= d) ? 1 : 0;
  quotient += correction;
  remainder -= d & (0 - correction);
  // As DivideRounded: the quotient lies in (2^62, 2^64); one below 2^63 is
  // shifted up by one bit.
  const int shift = 1 - static_cast<int>(quotient >> 63);
  const int32_t exponent = value.exponent - divisor.value.exponent - shift;
  return small_power_of_ten_detail::RoundHeadToModel(quotient << shift, remainder != 0, exponent);
}
