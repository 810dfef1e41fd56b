#include "app/frame_rate_meter.h"

char FpsLabel[kFpsNumberOffset + velmoran::kFormatDoubleBufferSize] = "FPS:                    ";

void ResetFrameRateMeter(FrameRateMeter& meter, uint32_t nowMs) {
  meter.lastTickMs = nowMs;
  meter.framesPerSecond = 0.0;
}

// The interval as the divisor of the instantaneous rate. It is unsigned, so a
// gap of 2^31 ms or more still gives a small positive sample, and 0 (a gap of
// 2^32 - 1 ms) stands for 2^32 ms, which keeps the rate finite.
static double IntervalAsDivisor(uint32_t intervalMs) {
  return intervalMs == 0 ? 4294967296.0 : static_cast<double>(intervalMs);
}

void UpdateFrameRateMeter(FrameRateMeter& meter, uint32_t nowMs) {
  const uint32_t intervalMs = nowMs - meter.lastTickMs + 1u;  // wraps harmlessly
  meter.lastIntervalMs = intervalMs;
  meter.lastTickMs = nowMs;
  // An exponential moving average with weight 1/20 on the new sample, in
  // exactly this order, each step rounded to double.
  const double sample = kRateNumerator / IntervalAsDivisor(intervalMs);
  const double history = meter.framesPerSecond * kHistoryWeight;
  const double sum = sample + history;
  meter.framesPerSecond = sum * kSmoothing;
}

void ComposeFpsLabel(const FrameRateMeter& meter) {
  char* number = FpsLabel + kFpsNumberOffset;
  velmoran::FormatDouble(meter.framesPerSecond, number);
  // Pad the drawn part after a short number with spaces, so that neither the
  // zero byte nor digits of an earlier, longer number are ever drawn.
  int length = 0;
  while (number[length] != '\0') ++length;
  for (int i = kFpsNumberOffset + length; i < kFpsLabelDrawLength; ++i) FpsLabel[i] = ' ';
}
