// Feeds the frame-rate meter fixed series of tick counts and prints, for
// every frame, the rate's bits and the drawn label. The same source is built
// for 32-bit Windows and for this machine; the two outputs must be the same
// text, which shows that the Windows build rounds every step exactly as the
// native one does.
#include <bit>
#include <cstdint>
#include <cstdio>

#include "app/frame_rate_meter.h"

namespace {

void PrintFrame(const FrameRateMeter& meter) {
  ComposeFpsLabel(meter);
  std::printf("%016llx %.*s\n",
              static_cast<unsigned long long>(std::bit_cast<uint64_t>(meter.framesPerSecond)),
              kFpsLabelDrawLength, FpsLabel);
}

// Creation at `createdMs`, then `frames` frames `stepMs` apart.
void RunSteady(uint32_t createdMs, uint32_t stepMs, int frames) {
  FrameRateMeter meter = {};
  ResetFrameRateMeter(meter, createdMs);
  uint32_t now = createdMs;
  for (int i = 0; i < frames; ++i) {
    now += stepMs;
    UpdateFrameRateMeter(meter, now);
    PrintFrame(meter);
  }
}

}  // namespace

int main() {
  // An irregular start, continued by a long run of 16 ms frames that settles
  // from above.
  {
    FrameRateMeter meter = {};
    ResetFrameRateMeter(meter, 1000);
    const uint32_t ticks[] = {1050, 1066, 1082, 1083, 1083, 1099, 1115};
    for (uint32_t tick : ticks) {
      UpdateFrameRateMeter(meter, tick);
      PrintFrame(meter);
    }
    uint32_t now = 1115;
    for (int i = 0; i < 1000; ++i) {
      now += 16;
      UpdateFrameRateMeter(meter, now);
      PrintFrame(meter);
    }
  }
  std::printf("--\n");
  RunSteady(5000, 0, 1000);  // every frame within the tick of the one before
  std::printf("--\n");
  RunSteady(5000, 16, 1000);  // 16 ms frames from creation: settles from below
  std::printf("--\n");
  RunSteady(0xFFFFFFF0u, 32, 3);  // the tick counter wraps after the first frame
  std::printf("--\n");
  RunSteady(0, 14, 20);  // the second rate is exactly 6.5, a short label
  std::printf("--\n");
  // Intervals of every length from 1 to 2000 ms.
  {
    FrameRateMeter meter = {};
    ResetFrameRateMeter(meter, 0);
    uint32_t now = 0;
    for (uint32_t gap = 0; gap < 2000; ++gap) {
      now += gap;
      UpdateFrameRateMeter(meter, now);
      PrintFrame(meter);
    }
  }
  return 0;
}
