// The benchmarks' input sets, the same for every competitor: random finite
// bit patterns, and frame rates from 0.5 to 10,000 as the meter produces them.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

inline constexpr int kBenchInputCount = 4096;

inline std::vector<double> RandomFiniteDoubles() {
  std::mt19937_64 random(0xBE4C0001);
  std::vector<double> values;
  while (values.size() < kBenchInputCount) {
    const double value = std::bit_cast<double>(random());
    if (std::isfinite(value)) values.push_back(value);
  }
  return values;
}

// Smoothed rates, r = (1000 / interval + 19 r) * 0.05, over intervals drawn
// so that the rates spread from about 0.5 to 10,000 frames per second.
inline std::vector<double> FrameRates() {
  std::mt19937_64 random(0xBE4C0002);
  std::uniform_real_distribution<double> logRate(std::log(0.5), std::log(10000.0));
  std::vector<double> values;
  double rate = 0.0;
  while (values.size() < kBenchInputCount) {
    const double target = std::exp(logRate(random));
    for (int i = 0; i < 8; ++i) rate = (1000.0 / (1000.0 / target) + 19.0 * rate) * 0.05;
    values.push_back(rate);
  }
  return values;
}
