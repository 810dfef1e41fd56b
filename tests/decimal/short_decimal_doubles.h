// The doubles nearest short decimals d * 10^e (d of few digits) and their
// neighbours a unit or two of the last place away. Scaled into [10^16,
// 10^17), such a double lies within a few units of the round number
// d * 10^(16 - digits + 1): one step of the scaling rounded the wrong way,
// a quotient one unit short or a product that lost a bit, turns
// "1.640000e+087" into "1.639999e+087" or moves the last digit of a fixed
// text. Every such value takes the rounding decided next to a 53-bit
// number, where a division's remainder and a product's lowest bits matter.
#pragma once

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace short_decimal_doubles {

constexpr uint64_t kLargestFiniteBits = 0x7FEFFFFFFFFFFFFFu;

// The double nearest d * 10^e (the C library reads the text correctly
// rounded) and those within `ulps` units of it, finite and nonzero, every
// other one negative.
inline void AddNearest(std::vector<double>& values, uint64_t d, int e, int ulps) {
  const std::string text = std::to_string(d) + "e" + std::to_string(e);
  const int64_t nearest = static_cast<int64_t>(std::bit_cast<uint64_t>(std::strtod(text.c_str(), nullptr)));
  for (int64_t delta = -ulps; delta <= ulps; ++delta) {
    const int64_t bits = nearest + delta;
    if (bits < 1 || bits > static_cast<int64_t>(kLargestFiniteBits)) continue;
    const double value = std::bit_cast<double>(static_cast<uint64_t>(bits));
    values.push_back((e + delta) % 2 == 0 ? value : -value);
  }
}

// Every d of one and two digits (not ending in 0, which an exponent one
// higher covers) with two neighbours either side, every d of three digits
// alone ("1.64e87", "8.31e160"), and a draw of 50 d of four and five digits
// with their neighbours, for every exponent from the smallest subnormal to
// the largest double: about 940,000 values.
inline std::vector<double> Family() {
  std::vector<double> values;
  std::mt19937_64 random(0x5D0C1A1Eu);
  std::vector<uint64_t> longer;
  while (longer.size() < 50) {
    const uint64_t d = 1000 + random() % 99000;
    if (d % 10 != 0) longer.push_back(d);
  }
  for (int e = -324 - 5; e <= 308; ++e) {
    for (uint64_t d = 1; d < 1000; ++d) {
      if (d % 10 != 0) AddNearest(values, d, e, d < 100 ? 2 : 0);
    }
    for (uint64_t d : longer) AddNearest(values, d, e, 2);
  }
  return values;
}

}  // namespace short_decimal_doubles
