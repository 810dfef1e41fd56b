// The frame-rate meter and its label, fed tick series bit for bit.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "app/frame_rate_meter.h"

namespace {

std::string DrawnLabel() { return std::string(FpsLabel, kFpsLabelDrawLength); }

// A meter reset at `creationMs`, as the window's creation leaves it.
FrameRateMeter CreatedAt(uint32_t creationMs) {
  FrameRateMeter meter{0xDEADBEEF, 0xDEADBEEF, 123.0};
  ResetFrameRateMeter(meter, creationMs);
  return meter;
}

void DrawFrameAt(FrameRateMeter& meter, uint32_t nowMs) {
  UpdateFrameRateMeter(meter, nowMs);
  ComposeFpsLabel(meter);
}

struct Frame {
  uint32_t tickMs;
  uint32_t intervalMs;
  double rate;
  const char* label;
};

void ExpectFrames(FrameRateMeter& meter, const std::vector<Frame>& frames) {
  for (const Frame& frame : frames) {
    DrawFrameAt(meter, frame.tickMs);
    EXPECT_EQ(meter.lastTickMs, frame.tickMs);
    EXPECT_EQ(meter.lastIntervalMs, frame.intervalMs) << "tick " << frame.tickMs;
    EXPECT_EQ(std::bit_cast<uint64_t>(meter.framesPerSecond), std::bit_cast<uint64_t>(frame.rate))
        << "tick " << frame.tickMs << ": " << meter.framesPerSecond;
    EXPECT_EQ(DrawnLabel(), frame.label) << "tick " << frame.tickMs;
  }
}

TEST(FrameRateMeter, ResetKeepsTheIntervalAndStartsFromZero) {
  const FrameRateMeter meter = CreatedAt(1000);
  EXPECT_EQ(meter.lastTickMs, 1000u);
  EXPECT_EQ(meter.lastIntervalMs, 0xDEADBEEFu);
  EXPECT_EQ(std::bit_cast<uint64_t>(meter.framesPerSecond), 0u);
}

TEST(FrameRateMeter, SmoothsASeriesOfFrames) {
  FrameRateMeter meter = CreatedAt(1000);
  ExpectFrames(meter, {
                          {1050, 51, 0.9803921568627452, "FPS: 0.980392156"},
                          {1066, 17, 3.8725490196078436, "FPS: 3.872549019"},
                          {1082, 17, 6.620098039215687, "FPS: 6.620098039"},
                          {1083, 2, 31.289093137254902, "FPS: 31.28909313"},
                          {1083, 1, 79.72463848039216, "FPS: 79.72463848"},
                          {1099, 17, 78.67958302696078, "FPS: 78.67958302"},
                          {1115, 17, 77.68678034620098, "FPS: 77.68678034"},
                      });
}

// Frames within the creation tick give short numbers; the drawn label is
// padded with spaces, never showing a zero byte or an older frame's digits.
TEST(FrameRateMeter, ShortNumbersArePaddedWithSpaces) {
  FrameRateMeter meter = CreatedAt(5000);
  DrawFrameAt(meter, 5050);  // a long number first: "0.980392156..."
  meter = CreatedAt(7000);
  ExpectFrames(meter, {
                          {7000, 1, 50.0, "FPS: 50         "},
                          {7000, 1, 97.5, "FPS: 97.5       "},
                          {7000, 1, 142.625, "FPS: 142.625    "},
                      });
  EXPECT_EQ(std::string(FpsLabel, kFpsNumberOffset), "FPS: ");
}

// Each step rounded on its own: 14 ms apart, the second rate is exactly 6.5
// and its label short. A fused multiply-add of the history and the sample
// (what GCC emits for aarch64 unless told not to) gives 6.500000000000001.
TEST(FrameRateMeter, EveryStepIsRoundedOnItsOwn) {
  FrameRateMeter meter = CreatedAt(0);
  ExpectFrames(meter, {
                          {14, 15, 3.3333333333333339, "FPS: 3.333333333"},
                          {28, 15, 6.5, "FPS: 6.5        "},
                      });
}

TEST(FrameRateMeter, TickCounterWrapDoesNoHarm) {
  FrameRateMeter wrapped = CreatedAt(0xFFFFFFF0u);
  FrameRateMeter plain = CreatedAt(1000);
  UpdateFrameRateMeter(wrapped, 0x00000010u);
  UpdateFrameRateMeter(plain, 1032);
  EXPECT_EQ(wrapped.lastIntervalMs, 33u);
  EXPECT_EQ(std::bit_cast<uint64_t>(wrapped.framesPerSecond),
            std::bit_cast<uint64_t>(plain.framesPerSecond));
}

// Long gaps: an interval of 2^31 or more still gives a small positive sample,
// and the interval 0 (a gap of 2^32 - 1 ms) counts as 2^32 ms.
TEST(FrameRateMeter, LongGapsGiveSmallPositiveSamples) {
  struct Gap {
    uint32_t gapMs;
    double sample;
  };
  const Gap gaps[] = {
      {0x7FFFFFFFu, 1000.0 / 2147483648.0},
      {0xFFFFFFFEu, 1000.0 / 4294967295.0},
      {0xFFFFFFFFu, 1000.0 / 4294967296.0},
  };
  for (const Gap& gap : gaps) {
    FrameRateMeter meter = CreatedAt(100);
    UpdateFrameRateMeter(meter, 100 + gap.gapMs);
    EXPECT_EQ(meter.lastIntervalMs, gap.gapMs + 1u);
    EXPECT_GT(meter.framesPerSecond, 0.0);
    EXPECT_EQ(meter.framesPerSecond, gap.sample * 0.05) << gap.gapMs;
  }
}

struct SteadyRun {
  uint32_t startRate;  // frames drawn within the creation tick before the run
  uint32_t intervalMs;
  double settled;
  const char* label;
};

TEST(FrameRateMeter, SteadyRunsSettleOnTheModelsFixedPoints) {
  const SteadyRun runs[] = {
      {0, 1, 999.9999999999982, "FPS: 999.9999999"},
      {0, 17, 58.82352941176456, "FPS: 58.82352941"},     // climbing from below
      {200, 17, 58.82352941176484, "FPS: 58.82352941"},   // falling from above
  };
  for (const SteadyRun& run : runs) {
    FrameRateMeter meter = CreatedAt(0);
    uint32_t now = 0;
    for (uint32_t i = 0; i < run.startRate; ++i) DrawFrameAt(meter, now);  // interval 1
    for (int i = 0; i < 5000; ++i) DrawFrameAt(meter, now += run.intervalMs - 1);
    EXPECT_EQ(std::bit_cast<uint64_t>(meter.framesPerSecond), std::bit_cast<uint64_t>(run.settled))
        << meter.framesPerSecond;
    EXPECT_EQ(DrawnLabel(), run.label);
  }
}

}  // namespace
