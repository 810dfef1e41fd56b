// The DIB change tracker without a write watch (the web page, and X11 and
// Wayland on a kernel that cannot watch pages), on a 512 x 512 bottom-up
// DIB, against a memcmp of the whole DIB, in one run:
//
//   LabelFrame       the program's frame: a 128 x 16 label at the top
//                    redrawn, the other 496 rows all zero
//   DrawnFrame       the same label over a DIB whose every row is drawn (no
//                    row of the copy zero): the comparison of each row
//   FillFrame        every pixel written each frame (the presents that stop
//                    comparing)
//   CompareDibCopy   the C library's memcmp of the whole DIB with a copy
//                    of it: what comparing every row with the copy reads
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "platform/dib_change_tracker.h"
#include "platform/dib_write_watch.h"

namespace {

constexpr int kSide = 512;
constexpr size_t kBytes = static_cast<size_t>(kSide) * kSide * 4;
constexpr LayerRect kAll = {0, 0, kSide, kSide};

struct Dib {
  // Every page written once, so that the reads below go to memory of its
  // own rather than to the kernel's one page of zeros (as in a browser).
  Dib() : bits(LayerAllocateDibMemory(kBytes)) { std::memset(bits, 0, kBytes); }
  ~Dib() { LayerFreeDibMemory(bits, kBytes); }
  Dib(const Dib&) = delete;
  Dib& operator=(const Dib&) = delete;
  uint32_t& Pixel(int x, int y) {
    return reinterpret_cast<uint32_t*>(bits)[static_cast<size_t>(kSide - 1 - y) * kSide + x];
  }
  uint8_t* bits;
};

void Present(LayerDibChangeTracker& tracker, bool showsLast) {
  LayerDibChange change;
  if (!tracker.TakeChanges(kAll, showsLast, &change)) return;
  benchmark::DoNotOptimize(change);
  tracker.Presented();
}

void DrawLabel(Dib& dib, uint32_t frame) {
  for (int y = 0; y < 16; ++y)
    for (int x = 2; x < 130; ++x) dib.Pixel(x, y) = ((x + y + frame) & 8) != 0 ? 0xCCCCFF : 0;
}

void RunLabel(benchmark::State& state, bool drawnBelow) {
  Dib dib;
  if (drawnBelow)
    for (int y = 16; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) dib.Pixel(x, y) = 0x203040u + static_cast<uint32_t>(x);
  LayerDibChangeTracker tracker;
  tracker.Track(dib.bits, kBytes, kSide, kSide, true, false);
  Present(tracker, false);
  uint32_t frame = 0;
  for (auto _ : state) {
    DrawLabel(dib, ++frame);
    benchmark::ClobberMemory();
    Present(tracker, true);
  }
}

void LabelFrame(benchmark::State& state) { RunLabel(state, false); }
void DrawnFrame(benchmark::State& state) { RunLabel(state, true); }

void FillFrame(benchmark::State& state) {
  Dib dib;
  LayerDibChangeTracker tracker;
  tracker.Track(dib.bits, kBytes, kSide, kSide, true, false);
  uint32_t* pixels = reinterpret_cast<uint32_t*>(dib.bits);
  uint32_t frame = 0;
  for (auto _ : state) {
    ++frame;
    for (size_t i = 0; i < kBytes / 4; ++i) pixels[i] = static_cast<uint32_t>(i) ^ frame;
    benchmark::ClobberMemory();
    Present(tracker, frame > 1);
  }
}

void CompareDibCopy(benchmark::State& state) {
  Dib dib;
  Dib copy;
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::memcmp(dib.bits, copy.bits, kBytes));
    benchmark::ClobberMemory();
  }
}

}  // namespace

BENCHMARK(LabelFrame);
BENCHMARK(DrawnFrame);
BENCHMARK(FillFrame);
BENCHMARK(CompareDibCopy);
BENCHMARK_MAIN();
