// How many doubles come back with the same bits when FormatDouble's text is
// read again, by ParseDouble and by std::from_chars, for the benchmarks'
// inputs (random finite bit patterns and frame rates) and for random doubles
// of the fixed layout's range (1e-15 to 1e17). The model's texts are not
// shortest round-trip texts: most layouts carry too few digits (7 in the
// scientific layout, 16 below 1) or digits rounded twice.
//   velmoran_round_trip_share
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "bench/bench_inputs.h"
#include <velmoran/decimal.h>

using namespace velmoran;

namespace {

void Report(const char* name, const std::vector<double>& values) {
  int sameByParseDouble = 0, sameByFromChars = 0;
  char text[kFormatDoubleBufferSize];
  for (double value : values) {
    FormatDouble(value, text);
    double parsed = 0.0, standard = 0.0;
    ParseDouble(text, &parsed);
    std::from_chars(text, text + std::strlen(text), standard);
    sameByParseDouble += std::bit_cast<uint64_t>(parsed) == std::bit_cast<uint64_t>(value);
    sameByFromChars += std::bit_cast<uint64_t>(standard) == std::bit_cast<uint64_t>(value);
  }
  const double count = static_cast<double>(values.size());
  std::printf("%-34s %8zu values: same bits through ParseDouble %6.2f%%, through from_chars %6.2f%%\n", name,
              values.size(), 100.0 * sameByParseDouble / count, 100.0 * sameByFromChars / count);
}

std::vector<double> RandomFixedRange() {
  std::mt19937_64 random(0xBE4C0003);
  std::vector<double> values;
  while (values.size() < 1000000) {
    const double value = std::bit_cast<double>(random() >> 1);
    if (value >= 1e-15 && value < 1e17) values.push_back(value);
  }
  return values;
}

std::vector<double> ManyRandomFiniteDoubles() {
  std::mt19937_64 random(0xBE4C0004);
  std::vector<double> values;
  while (values.size() < 1000000) {
    const double value = std::bit_cast<double>(random());
    if (std::isfinite(value)) values.push_back(value);
  }
  return values;
}

}  // namespace

int main() {
  Report("random finite bit patterns", ManyRandomFiniteDoubles());
  Report("random doubles from 1e-15 to 1e17", RandomFixedRange());
  Report("frame rates (benchmark inputs)", FrameRates());
  return 0;
}
