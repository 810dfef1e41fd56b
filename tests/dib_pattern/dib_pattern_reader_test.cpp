// The reader that the window tests and the torn-frame count rely on: a
// capture passes as whole only when every pixel is its frame's, and a
// capture spoilt the ways a faulty upload spoils one (a stale row, a row
// shifted by a pixel, a stray pixel, another frame's half) does not.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "tests/dib_pattern/dib_pattern_reader.h"

namespace {

constexpr int kWidth = 37;
constexpr int kHeight = 23;
constexpr uint32_t kFrame = 1000;

// What the program draws in `mode` for `frame`, as a window shows it.
std::vector<uint32_t> Drawn(DibPatternMode mode, uint32_t frame) {
  std::vector<uint32_t> rgb(static_cast<size_t>(kWidth) * kHeight, 0);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      uint32_t& pixel = rgb[static_cast<size_t>(y) * kWidth + x];
      if (mode == DibPatternMode::kFill || mode == DibPatternMode::kMixed) pixel = DibPatternPixel(x, y, frame);
      // Text: every other column a black glyph pixel, as a font with the
      // text colour black would leave them.
      if (mode == DibPatternMode::kText && x % 2 == 0) pixel = DibPatternTextBackground(frame);
    }
  if (mode == DibPatternMode::kPixels)
    for (int i = 0; i < kDibPatternSparsePixelCount; ++i) {
      int x;
      int y;
      DibPatternSparsePixel(i, kWidth, kHeight, &x, &y);
      rgb[static_cast<size_t>(y) * kWidth + x] = DibPatternPixel(x, y, frame);
    }
  return rgb;
}

struct Spoiling {
  const char* name;
  DibPatternMode mode;
  std::function<void(std::vector<uint32_t>&)> spoil;  // null: left as drawn
  bool whole;
  int framesNamed;
};

uint32_t& At(std::vector<uint32_t>& rgb, int x, int y) { return rgb[static_cast<size_t>(y) * kWidth + x]; }

TEST(DibPatternReaderTest, OnlyAnUnspoiltCaptureIsWhole) {
  const Spoiling cases[] = {
      {"fill as drawn", DibPatternMode::kFill, nullptr, true, 1},
      {"pixels as drawn", DibPatternMode::kPixels, nullptr, true, 1},
      {"text as drawn", DibPatternMode::kText, nullptr, true, 1},
      {"a row of the frame before",
       DibPatternMode::kFill,
       [](std::vector<uint32_t>& rgb) {
         for (int x = 0; x < kWidth; ++x) At(rgb, x, 5) = DibPatternPixel(x, 5, kFrame - 1);
       },
       false, 2},
      {"the bottom third of the next frame",
       DibPatternMode::kText,
       [](std::vector<uint32_t>& rgb) {
         for (int y = 2 * kHeight / 3; y < kHeight; ++y)
           for (int x = 0; x < kWidth; x += 2) At(rgb, x, y) = DibPatternTextBackground(kFrame + 1);
       },
       false, 2},
      {"a row shifted right by one pixel",
       DibPatternMode::kFill,
       [](std::vector<uint32_t>& rgb) {
         for (int x = kWidth - 1; x > 0; --x) At(rgb, x, 9) = At(rgb, x - 1, 9);
       },
       false, 8},
      {"a corner pixel not sent",
       DibPatternMode::kPixels,
       [](std::vector<uint32_t>& rgb) { At(rgb, kWidth - 1, 0) = 0; },
       false, 2},
      {"a stray pixel on the black",
       DibPatternMode::kPixels,
       [](std::vector<uint32_t>& rgb) { At(rgb, 3, 3) = 0x010101; },
       false, 1},
      {"a text cell left black",
       DibPatternMode::kText,
       [](std::vector<uint32_t>& rgb) { At(rgb, 4, 4) = 0x000002; },
       false, 1},
  };
  for (const Spoiling& c : cases) {
    std::vector<uint32_t> rgb = Drawn(c.mode, kFrame);
    if (c.spoil) c.spoil(rgb);
    const DibPatternVerdict verdict = ReadDibPatternCapture({kWidth, kHeight, rgb.data()}, c.mode, {0, 0, 0, 0});
    EXPECT_EQ(verdict.whole, c.whole) << c.name;
    EXPECT_EQ(verdict.framesNamed, c.framesNamed) << c.name;
    // The frame that most pixels name is the one drawn.
    EXPECT_EQ(verdict.frame, c.mode == DibPatternMode::kText ? kFrame & 0x7FFFFFu : kFrame) << c.name;
  }
}

TEST(DibPatternReaderTest, IgnoredBoxIsLeftOut) {
  std::vector<uint32_t> rgb = Drawn(DibPatternMode::kMixed, kFrame);
  for (int y = 0; y < 4; ++y)
    for (int x = 2; x < 10; ++x) At(rgb, x, y) = 0xCCCCFF;  // a label of another font
  EXPECT_FALSE(ReadDibPatternCapture({kWidth, kHeight, rgb.data()}, DibPatternMode::kMixed, {0, 0, 0, 0}).whole);
  const DibPatternVerdict verdict =
      ReadDibPatternCapture({kWidth, kHeight, rgb.data()}, DibPatternMode::kMixed, {2, 0, 10, 4});
  EXPECT_TRUE(verdict.whole);
  EXPECT_EQ(verdict.pixelsRead, kWidth * kHeight - 8 * 4);
}

}  // namespace
