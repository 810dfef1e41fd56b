// What the DIB-pattern program puts in its window, frame by frame, in picture
// coordinates (x rightwards, y downwards from the client area's top-left
// corner). The program draws it; the tests and the benchmark tools read a
// window back and work out from this which frame it shows, and whether every
// pixel belongs to that one frame. Pixels are 0x00RRGGBB: a 32-bit DIB's
// blue, green, red, reserved bytes, and what a 24-bit X visual hands back.
#pragma once

#include <stdint.h>

// Every drawing mode, by the word that selects it on the command line.
enum class DibPatternMode {
  kFill,    // every pixel written through the DIB pointer, all of them new each frame
  kPixels,  // single pixels through the pointer, far apart, on black; and the label
  kMixed,   // every pixel through the pointer, then the label through TextOutA
  kText,    // GDI only: rows of TextOutA whose colour names the frame
};

// Whether the mode draws the frame-number label.
constexpr bool DibPatternModeDrawsLabel(DibPatternMode mode) {
  return mode == DibPatternMode::kPixels || mode == DibPatternMode::kMixed;
}

// ---- The pattern: every pixel names the frame it was drawn in.

// A pixel's own offset. Neighbours differ in every channel, so a row or a
// column left over from another frame, or shifted by one, cannot pass.
constexpr uint32_t kDibPatternXFactor = 0x9E3779B1u;
constexpr uint32_t kDibPatternYFactor = 0x7F4A7C15u;

constexpr uint32_t DibPatternOffset(int x, int y) {
  return ((static_cast<uint32_t>(x) * kDibPatternXFactor) ^ (static_cast<uint32_t>(y) * kDibPatternYFactor)) >> 8;
}

// The pixel (x, y) of frame `frame`; frames count from 1.
constexpr uint32_t DibPatternPixel(int x, int y, uint32_t frame) {
  return (DibPatternOffset(x, y) + frame) & 0xFFFFFFu;
}

// Whether a window that showed frame `previous` shows a later one in
// `frame`: frames count up modulo 2^24 (2^23 in text mode), and a capture
// may skip many of them.
constexpr bool DibPatternFrameFollows(uint32_t frame, uint32_t previous) {
  return ((frame - previous) & 0x7FFFFFu) - 1u < 0x3FFFFFu;
}

// The frame (modulo 2^24) whose pattern has `pixel` at (x, y).
constexpr uint32_t DibPatternFrameAt(int x, int y, uint32_t pixel) {
  return (pixel - DibPatternOffset(x, y)) & 0xFFFFFFu;
}

// ---- The label: the frame number in 8 decimal digits, drawn with TextOutA.

constexpr int kDibPatternLabelX = 2;
constexpr int kDibPatternLabelY = 0;
constexpr int kDibPatternLabelLength = 8;
constexpr uint32_t kDibPatternLabelRgb = 0xCCCCFF;  // RGB(204, 204, 255) on black

// The label's text for a frame: its number modulo 10^8, with leading zeros.
inline void DibPatternLabelText(uint32_t frame, char* text) {
  uint32_t rest = frame % 100000000u;
  for (int i = kDibPatternLabelLength - 1; i >= 0; --i) {
    text[i] = static_cast<char>('0' + rest % 10u);
    rest /= 10u;
  }
}

// ---- Single pixels: corners, the centre and the middles of the far edges,
// all well away from the label in the top-left corner.

constexpr int kDibPatternSparsePixelCount = 6;

inline void DibPatternSparsePixel(int index, int width, int height, int* x, int* y) {
  const int xs[kDibPatternSparsePixelCount] = {width - 1, 0, width - 1, width / 2, width - 1, width / 2};
  const int ys[kDibPatternSparsePixelCount] = {height - 1, height - 1, 0, height / 2, height / 2, height - 1};
  *x = xs[index];
  *y = ys[index];
}

// ---- Text mode: glyphs in the very colour of their background, a colour
// that names the frame, so that every pixel of a cell has it exactly however
// a font smooths its edges. The colour is odd, so it is never black; a
// frame's number shifted left by one fills the rest, so frames 2^23 apart
// look alike.

constexpr int kDibPatternTextRowHeight = 16;

constexpr uint32_t DibPatternTextBackground(uint32_t frame) {
  return ((frame << 1) | 1u) & 0xFFFFFFu;
}

// The frame (modulo 2^23) whose text colour is `pixel`, or false when no
// frame's is (black: nothing drawn there).
constexpr bool DibPatternFrameOfTextBackground(uint32_t pixel, uint32_t* frame) {
  if ((pixel & 1u) == 0) return false;
  *frame = (pixel >> 1) & 0x7FFFFFu;
  return true;
}
