// ParseDouble, zero-terminated and to a given end, against std::from_chars, strtod and the x87
// reference on the same texts: "%.17g" texts of random finite doubles, and FormatDouble's texts
// of frame rates.
// Every competitor has one signature and every result is consumed.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_inputs.h"
#include <velmoran/decimal.h>
#include "tests/x87/x87_reference.h"

using namespace velmoran;

namespace {

// Each competitor: the value of the text [begin, end), *end being its
// terminator.
using ParseFunction = double (*)(const char* begin, const char* end);

double ParseWithParseDouble(const char* begin, const char*) {
  double value = 0.0;
  ParseDouble(begin, &value);
  return value;
}

double ParseWithParseDoubleToEnd(const char* begin, const char* end) {
  double value = 0.0;
  ParseDouble(begin, end, &value);
  return value;
}

double ParseWithFromChars(const char* begin, const char* end) {
  double value = 0.0;
  std::from_chars(begin, end, value);
  return value;
}

double ParseWithStrtod(const char* begin, const char*) { return std::strtod(begin, nullptr); }

double ParseWithX87Reference(const char* begin, const char*) {
  double value = 0.0;
  X87ParseDouble(begin, &value);
  return value;
}

// "%.17g" texts of the random finite doubles, and FormatDouble's texts of the
// frame rates, of the formatter's benchmark.
std::vector<std::string> RandomDoubleTexts() {
  std::vector<std::string> texts;
  for (double value : RandomFiniteDoubles()) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    texts.emplace_back(text);
  }
  return texts;
}

std::vector<std::string> FrameRateTexts() {
  std::vector<std::string> texts;
  for (double rate : FrameRates()) {
    char text[kFormatDoubleBufferSize];
    FormatDouble(rate, text);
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
BENCHMARK_CAPTURE(ParseTexts, RandomDoubles/ParseDoubleToEnd, ParseWithParseDoubleToEnd, 0);
BENCHMARK_CAPTURE(ParseTexts, RandomDoubles/from_chars, ParseWithFromChars, 0);
BENCHMARK_CAPTURE(ParseTexts, RandomDoubles/strtod, ParseWithStrtod, 0);
BENCHMARK_CAPTURE(ParseTexts, FrameRates/ParseDouble, ParseWithParseDouble, 1);
BENCHMARK_CAPTURE(ParseTexts, FrameRates/ParseDoubleToEnd, ParseWithParseDoubleToEnd, 1);
BENCHMARK_CAPTURE(ParseTexts, FrameRates/from_chars, ParseWithFromChars, 1);
BENCHMARK_CAPTURE(ParseTexts, FrameRates/strtod, ParseWithStrtod, 1);
#if defined(__x86_64__) || defined(__i386__)
BENCHMARK_CAPTURE(ParseTexts, RandomDoubles/x87_reference, ParseWithX87Reference, 0);
BENCHMARK_CAPTURE(ParseTexts, FrameRates/x87_reference, ParseWithX87Reference, 1);
#endif

}  // namespace

BENCHMARK_MAIN();
