// The layer's own work in each frame of the program, apart from the window
// system: TextOutA drawing the frames-per-second label (16 characters at
// (2, 0)) into a 512 x 512 bottom-up DIB section, and the kernel's watch of
// the pages that label writes (the first write to each armed page, and the
// look that finds and arms them again). Run with the same binary built from
// another tree to weigh a change (docs/wayland_benchmarks.md).
#include <benchmark/benchmark.h>
#include <windows.h>

#include <cstring>

#include "platform/dib_write_watch.h"
#include "platform/include/layer_live_objects.h"

namespace {

constexpr int kSide = 512;
constexpr char kLabel[] = "FPS: 48890.1234 ";

// TextOutA alone: a DIB that nothing watches.
void BM_TextOutLabel(benchmark::State& state) {
  LayerAllowDibWriteWatch(false);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = kSide;
  info.bmiHeader.biHeight = kSide;  // bottom-up, as the program's back buffer
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC dc = CreateCompatibleDC(NULL);
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, NULL, 0);
  HGDIOBJ previous = SelectObject(dc, bitmap);
  SetTextColor(dc, RGB(204, 204, 255));
  SetBkColor(dc, RGB(0, 0, 0));
  for (auto _ : state) {
    TextOutA(dc, 2, 0, kLabel, 16);
    benchmark::DoNotOptimize(bits);
  }
  SelectObject(dc, previous);
  DeleteObject(bitmap);
  DeleteDC(dc);
  LayerAllowDibWriteWatch(true);
}
BENCHMARK(BM_TextOutLabel);

// The watch of the label's pages: one store to each of the eight pages of
// the top 16 rows (the end of the memory), then the look at what was written.
void BM_WatchLabelPages(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(kSide) * kSide * 4;
  uint8_t* memory = LayerAllocateDibMemory(bytes);
  if (memory == nullptr || !LayerWatchDibWrites(memory, bytes)) {
    LayerFreeDibMemory(memory, bytes);
    state.SkipWithError("the kernel here offers no watch of pages for writes");
    return;
  }
  LayerWrittenRun runs[32];
  const size_t label = bytes - static_cast<size_t>(16) * kSide * 4;
  uint8_t value = 0;
  for (auto _ : state) {
    ++value;
    for (size_t at = label; at < bytes; at += 4096) memory[at + 8] = value;
    benchmark::DoNotOptimize(LayerTakeDibWrites(memory, bytes, runs, 32));
  }
  LayerFreeDibMemory(memory, bytes);
}
BENCHMARK(BM_WatchLabelPages);

}  // namespace

BENCHMARK_MAIN();
