// The frame-rate meter: tick counts in, a smoothed frames-per-second figure
// and the counter label out. Pure logic; it knows nothing of the platform.
#pragma once

#include <cstdint>

#include <velmoran/decimal.h>

struct FrameRateMeter {
  uint32_t lastTickMs;      // tick of the previous measured frame, or of creation
  uint32_t lastIntervalMs;  // latest interval plus one, modulo 2^32
  double framesPerSecond;   // the smoothed rate the label shows
};

inline constexpr double kRateNumerator = 1000.0;  // milliseconds per second
inline constexpr double kHistoryWeight = 19.0;    // weight of the previous rate
inline constexpr double kSmoothing = 0.05;        // final factor (multiplies)
inline constexpr int kFpsNumberOffset = 5;        // the number follows "FPS: "
inline constexpr int kFpsLabelDrawLength = 16;    // "FPS: " and 11 characters

// "FPS:" and 20 spaces at first; the number is written from kFpsNumberOffset.
extern char FpsLabel[kFpsNumberOffset + velmoran::kFormatDoubleBufferSize];

void ResetFrameRateMeter(FrameRateMeter& meter, uint32_t nowMs);
void UpdateFrameRateMeter(FrameRateMeter& meter, uint32_t nowMs);
// Writes the rate into FpsLabel; its first kFpsLabelDrawLength characters are
// then the text to draw.
void ComposeFpsLabel(const FrameRateMeter& meter);
