// FormatDouble against the standard library's formatters on the same inputs.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <vector>

#include "bench/bench_inputs.h"
#include <velmoran/decimal.h>
#include "tests/x87/x87_reference.h"

using namespace velmoran;

namespace {

using Formatter = void (*)(double value, char* text);

void FormatWithFormatDouble(double value, char* text) { FormatDouble(value, text); }

// std::to_chars writes no terminator, so one goes at the returned end; a shortest double takes at
// most 24 characters, well inside the 64.
void FormatWithToCharsShortest(double value, char* text) {
  *std::to_chars(text, text + 64, value).ptr = '\0';
}

// Asks for 17 significant digits, the same precision as "%.17g" in the snprintf competitor.
void FormatWithToCharsGeneral17(double value, char* text) {
  *std::to_chars(text, text + 64, value, std::chars_format::general, 17).ptr = '\0';
}

void FormatWithSnprintf(double value, char* text) { std::snprintf(text, 64, "%.17g", value); }

// The formatter is a template argument, so each gets its own loop, where the compiler can inline
// the call.
template <Formatter format>
void Run(benchmark::State& state, const std::vector<double>& values) {
  // The wrappers pass 64 as their limit, so this size must not drop below it.
  char text[64];
  for (auto _ : state) {
    for (double value : values) {
      format(value, text);
      // Together with the clobber, this keeps the compiler from dropping writes that the next
      // value overwrites.
      benchmark::DoNotOptimize(text);
      benchmark::ClobberMemory();
    }
  }
  // Counts doubles, not passes: 10 iterations over 1000 values give 10000 items.
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(values.size()));
}

// Built before main runs, so generating inputs is never timed.
const std::vector<double> kRandom = RandomFiniteDoubles();
const std::vector<double> kRates = FrameRates();

template <Formatter format>
void RandomBits(benchmark::State& state) { Run<format>(state, kRandom); }
template <Formatter format>
void Rates(benchmark::State& state) { Run<format>(state, kRates); }

#define REGISTER_FORMATTER(format)                                  \
  BENCHMARK(RandomBits<format>)->Name("RandomBits/" #format);       \
  BENCHMARK(Rates<format>)->Name("FrameRates/" #format)

REGISTER_FORMATTER(FormatWithFormatDouble);
REGISTER_FORMATTER(FormatWithToCharsShortest);
REGISTER_FORMATTER(FormatWithToCharsGeneral17);
REGISTER_FORMATTER(FormatWithSnprintf);
#if defined(__x86_64__) || defined(__i386__)
REGISTER_FORMATTER(X87FormatDouble);
#endif

}  // namespace

BENCHMARK_MAIN();
