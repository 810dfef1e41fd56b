// ParseDouble against std::from_chars and strtod on the same texts: "%.17g"
// texts of random finite doubles, and FormatDouble's texts of frame rates.
// Every competitor has one signature and every result is consumed.
#include <benchmark/benchmark.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "decimal/decimal.h"

namespace {

constexpr int kTextCount = 10000;

// Each competitor: the value of the text [begin, end), *end being its
// terminator.
using ParseFunction = double (*)(const char* begin, const char* end);

double ParseWithParseDouble(const char* begin, const char*) {
  double value = 0.0;
  ParseDouble(begin, &value);
  return value;
}

double ParseWithFromChars(const char* begin, const char* end) {
  double value = 0.0;
  std::from_chars(begin, end, value);
  return value;
}

double ParseWithStrtod(const char* begin, const char*) { return std::strtod(begin, nullptr); }

// Doubles with uniformly random bits, infinities and NaNs left out: their
// decimal exponents spread over the whole range, -324 to 308.
std::vector<std::string> RandomDoubleTexts() {
  std::mt19937_64 generator(17);
  std::vector<std::string> texts;
  while (texts.size() < kTextCount) {
    const double value = std::bit_cast<double>(generator());
    if (!std::isfinite(value)) continue;
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    texts.emplace_back(text);
  }
  return texts;
}

std::vector<std::string> FrameRateTexts() {
  std::mt19937_64 generator(60);
  std::uniform_real_distribution<double> rates(0.5, 10000.0);
  std::vector<std::string> texts;
  for (int i = 0; i < kTextCount; ++i) {
    char text[kFormatDoubleBufferSize];
    FormatDouble(rates(generator), text);
    texts.emplace_back(text);
  }
  return texts;
}

const std::vector<std::string>& Texts(int set) {
  static const std::vector<std::string> randomDoubles = RandomDoubleTexts();
  static const std::vector<std::string> frameRates = FrameRateTexts();
  return set == 0 ? randomDoubles : frameRates;
}

void ParseTexts(benchmark::State& state, ParseFunction parse, int set) {
  const std::vector<std::string>& texts = Texts(set);
  for (auto _ : state) {
    for (const std::string& text : texts) {
      double value = parse(text.data(), text.data() + text.size());
      benchmark::DoNotOptimize(value);
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(texts.size()));
}

BENCHMARK_CAPTURE(ParseTexts, RandomDoubles/ParseDouble, ParseWithParseDouble, 0);
BENCHMARK_CAPTURE(ParseTexts, RandomDoubles/from_chars, ParseWithFromChars, 0);
BENCHMARK_CAPTURE(ParseTexts, RandomDoubles/strtod, ParseWithStrtod, 0);
BENCHMARK_CAPTURE(ParseTexts, FrameRates/ParseDouble, ParseWithParseDouble, 1);
BENCHMARK_CAPTURE(ParseTexts, FrameRates/from_chars, ParseWithFromChars, 1);
BENCHMARK_CAPTURE(ParseTexts, FrameRates/strtod, ParseWithStrtod, 1);

}  // namespace

BENCHMARK_MAIN();
