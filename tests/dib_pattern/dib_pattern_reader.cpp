/*
 * Works out which frame a captured window shows by inverting the picture formulas pixel by pixel.
 * The reader walks the capture twice: the first pass tallies the frames that pixels name and
 * settles on the commonest, the second holds each pixel against that choice. Both passes classify
 * pixels through the same helper and skip the same ignored box, so their counts agree. The
 * describing function then turns the finished verdict into text, and needs the capture only for
 * its size.
 */
#include "tests/dib_pattern/dib_pattern_reader.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

namespace {

// Half-open on both axes, so {0, 0, 0, 0} holds no pixel and {2, 0, 10, 4} holds 8 * 4 = 32.
bool InBox(const DibPatternBox& box, int x, int y) {
  return x >= box.left && x < box.right && y >= box.top && y < box.bottom;
}

// What one pixel says, in the given mode: the frame it names, or that only
// black belongs there (and whether it is black), or that it belongs to none.
struct PixelReading {
  enum Kind { kNamesFrame, kBlackPlace, kForeign } kind;
  uint32_t frame;
};

// Asks the same function the drawing side uses, so both agree on the places at a given size. At 37
// x 23 the centre is (18, 11).
bool IsSparsePixel(int width, int height, int x, int y) {
  for (int i = 0; i < kDibPatternSparsePixelCount; ++i) {
    int sx;
    int sy;
    DibPatternSparsePixel(i, width, height, &sx, &sy);
    if (sx == x && sy == y) return true;
  }
  return false;
}

// In fill and mixed modes any colour names some frame, so garbage there shows up as many frames,
// not as foreign pixels. A sparse pixel left black likewise names a wrong frame.
PixelReading ReadPixel(DibPatternMode mode, int width, int height, int x, int y, uint32_t rgb) {
  switch (mode) {
    case DibPatternMode::kFill:
    case DibPatternMode::kMixed:
      return {PixelReading::kNamesFrame, DibPatternFrameAt(x, y, rgb)};
    case DibPatternMode::kPixels:
      if (IsSparsePixel(width, height, x, y)) return {PixelReading::kNamesFrame, DibPatternFrameAt(x, y, rgb)};
      return {rgb == 0 ? PixelReading::kBlackPlace : PixelReading::kForeign, 0};
    case DibPatternMode::kText: {
      uint32_t frame = 0;
      // Odd colours name a frame: 0x0007D1 is 2001, which gives frame 1000. Of the even ones only
      // black is accepted; 0x000002 is foreign.
      if (DibPatternFrameOfTextBackground(rgb, &frame)) return {PixelReading::kNamesFrame, frame};
      return {rgb == 0 ? PixelReading::kBlackPlace : PixelReading::kForeign, 0};
    }
  }
  return {PixelReading::kForeign, 0};
}

// What frame `frame` puts at (x, y), for a place where a frame is named.
uint32_t ExpectedPixel(DibPatternMode mode, int x, int y, uint32_t frame) {
  if (mode == DibPatternMode::kText) return DibPatternTextBackground(frame);
  return DibPatternPixel(x, y, frame);
}

}  // namespace

DibPatternVerdict ReadDibPatternCapture(const DibPatternCapture& capture, DibPatternMode mode,
                                        const DibPatternBox& ignored) {
  DibPatternVerdict verdict;
  // First pass: how many pixels name each frame (the first few frames only).
  std::vector<std::pair<uint32_t, int64_t>> named;
  for (int y = 0; y < capture.height; ++y)
    for (int x = 0; x < capture.width; ++x) {
      if (InBox(ignored, x, y)) continue;
      ++verdict.pixelsRead;
      const uint32_t rgb = capture.rgb[static_cast<size_t>(y) * capture.width + x];
      const PixelReading reading = ReadPixel(mode, capture.width, capture.height, x, y, rgb);
      // A foreign pixel is counted but names no frame, so it has no say in which frame wins.
      if (reading.kind == PixelReading::kForeign) ++verdict.foreignPixels;
      if (reading.kind != PixelReading::kNamesFrame) continue;
      bool counted = false;
      for (auto& [frame, count] : named)
        if (frame == reading.frame) {
          ++count;
          counted = true;
          break;
        }
      if (!counted) {
        // The cap keeps the search through the list short when nearly every pixel names a new
        // frame. Once the list is full, frames met later are not tallied and framesNamed stays at
        // the cap.
        if (named.size() < kDibPatternMostFramesTold) named.push_back({reading.frame, 1});
        verdict.framesNamed = std::min<int>(verdict.framesNamed + 1, kDibPatternMostFramesTold);
      }
    }
  int64_t most = 0;
  for (const auto& [frame, count] : named)
    if (count > most) {
      // Strictly greater, so on a tie the frame met first, row by row, wins.
      most = count;
      verdict.frame = frame;
    }
  // Second pass: every pixel against that frame.
  for (int y = 0; y < capture.height; ++y)
    for (int x = 0; x < capture.width; ++x) {
      if (InBox(ignored, x, y)) continue;
      const uint32_t rgb = capture.rgb[static_cast<size_t>(y) * capture.width + x];
      const PixelReading reading = ReadPixel(mode, capture.width, capture.height, x, y, rgb);
      // Stays 0 for a foreign pixel, since black is what belongs in its place.
      uint32_t expected = 0;
      bool right = false;
      if (reading.kind == PixelReading::kBlackPlace) {
        right = true;
      } else if (reading.kind == PixelReading::kNamesFrame) {
        right = reading.frame == verdict.frame;
        expected = ExpectedPixel(mode, x, y, verdict.frame);
      }
      if (right) continue;
      if (verdict.wrongPixels == 0) {
        verdict.firstWrongX = x;
        verdict.firstWrongY = y;
        verdict.firstWrongRgb = rgb;
        verdict.firstWrongExpected = expected;
      }
      ++verdict.wrongPixels;
    }
  // The frame count matters too: an all-black text capture has no wrong pixel, yet names no frame
  // and so is not whole.
  verdict.whole = verdict.wrongPixels == 0 && verdict.framesNamed == 1;
  return verdict;
}

std::string DescribeDibPatternVerdict(const DibPatternVerdict& verdict, const DibPatternCapture& capture) {
  char text[400];
  if (verdict.framesNamed == 0) {
    std::snprintf(text, sizeof text, "%dx%d: no pixel names any frame (%lld pixels read, %lld foreign)",
                  capture.width, capture.height, static_cast<long long>(verdict.pixelsRead),
                  static_cast<long long>(verdict.foreignPixels));
  } else if (verdict.whole) {
    std::snprintf(text, sizeof text, "%dx%d: whole frame %u", capture.width, capture.height,
                  static_cast<unsigned>(verdict.frame));
  } else {
    // At least one pixel is wrong here, as a second named frame or a single frame that is not
    // whole implies one, so the first-wrong fields are set.
    std::snprintf(text, sizeof text,
                  "%dx%d: mostly frame %u, but %lld of %lld pixels are not (%s%d frames named, %lld "
                  "pixels of none); the first, (%d, %d), is 0x%06X where that frame has 0x%06X",
                  capture.width, capture.height, static_cast<unsigned>(verdict.frame),
                  static_cast<long long>(verdict.wrongPixels), static_cast<long long>(verdict.pixelsRead),
                  verdict.framesNamed >= kDibPatternMostFramesTold ? "at least " : "",
                  verdict.framesNamed, static_cast<long long>(verdict.foreignPixels), verdict.firstWrongX,
                  verdict.firstWrongY, static_cast<unsigned>(verdict.firstWrongRgb),
                  static_cast<unsigned>(verdict.firstWrongExpected));
  }
  return text;
}

// Matches the whole word, case included, and leaves *mode untouched when it returns false.
bool DibPatternModeFromWord(const std::string& word, DibPatternMode* mode) {
  static const std::pair<const char*, DibPatternMode> kModes[] = {
      {"fill", DibPatternMode::kFill},
      {"pixels", DibPatternMode::kPixels},
      {"mixed", DibPatternMode::kMixed},
      {"text", DibPatternMode::kText},
  };
  for (const auto& [name, value] : kModes)
    if (word == name) {
      *mode = value;
      return true;
    }
  return false;
}
