// Reads a captured window of the DIB-pattern program back into frames: which
// frame each pixel belongs to by dib_pattern_picture.h, whether the whole
// capture is one frame, and which frames a capture that is not holds.
#pragma once

#include <stdint.h>

#include <string>

#include "tests/dib_pattern/dib_pattern_picture.h"

// A window's pixels as an X client reads them: 0xRRGGBB, rows top to bottom.
struct DibPatternCapture {
  int width;
  int height;
  const uint32_t* rgb;
};

// An area of the capture left out of the reading (right and bottom
// exclusive), such as the label's box when a font other than the layer's
// drew it.
struct DibPatternBox {
  int left;
  int top;
  int right;
  int bottom;
};

struct DibPatternVerdict {
  // Every pixel read is what frame `frame` puts there.
  bool whole = false;
  // The frame that most of the pixels read belong to (modulo 2^24; 2^23 in
  // text mode); meaningless when no pixel names a frame.
  uint32_t frame = 0;
  int64_t pixelsRead = 0;
  // Pixels that are not what `frame` puts there.
  int64_t wrongPixels = 0;
  // Distinct frames that pixels name, counted up to kDibPatternMostFramesTold
  // (garbage names a new frame at nearly every pixel).
  int framesNamed = 0;
  // Pixels that belong to no frame at all (not black where only black can be).
  int64_t foreignPixels = 0;
  // The first wrong pixel, row by row, and what `frame` puts there.
  int firstWrongX = -1;
  int firstWrongY = -1;
  uint32_t firstWrongRgb = 0;
  uint32_t firstWrongExpected = 0;
};

constexpr int kDibPatternMostFramesTold = 8;

// Reads the capture as drawn in `mode`, leaving out `ignored` (which may be
// empty).
DibPatternVerdict ReadDibPatternCapture(const DibPatternCapture& capture, DibPatternMode mode,
                                        const DibPatternBox& ignored);

// One line for a failure message: the frame, the wrong pixels, the first one.
std::string DescribeDibPatternVerdict(const DibPatternVerdict& verdict, const DibPatternCapture& capture);

// The mode named by its command-line word, false for another word.
bool DibPatternModeFromWord(const std::string& word, DibPatternMode* mode);
