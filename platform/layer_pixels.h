// The rows of a present's picture, shared by the layer and its backends:
// where each row lies in the DIB's memory, and the one copy of them, top row
// first, into memory the window system reads (a staging area, a buffer).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/layer_backend.h"

// Where row `pictureRow` of a picture (0 the top row) starts in its memory,
// in pixels from the memory's start: rows of `width` 32-bit pixels with no
// gap, the bottom row first when bottomUp (as in a DIB with a positive
// height).
inline size_t LayerPictureRowOffset(int width, int height, bool bottomUp, int pictureRow) {
  const int memoryRow = bottomUp ? height - 1 - pictureRow : pictureRow;
  return static_cast<size_t>(memoryRow) * static_cast<size_t>(width);
}

// The first pixel of row `pictureRow` of the picture.
inline const uint32_t* LayerPictureRow(const LayerPixels& pixels, int pictureRow) {
  return reinterpret_cast<const uint32_t*>(pixels.bits) +
         LayerPictureRowOffset(pixels.width, pixels.height, pixels.bottomUp, pictureRow);
}

// Copies the rows of `area` (window coordinates) of the picture, which holds
// them at (area.left + sourceX, area.top + sourceY), to `to`: the area's
// top-left pixel at `to`, its rows `toStride` bytes apart. With
// `toIsZero`, rows that the pixels say are zero (zeroOutside) are not
// copied: `to` holds zeros there already.
void LayerCopyPictureRows(const LayerPixels& pixels, const LayerRect& area, int sourceX, int sourceY,
                          uint8_t* to, size_t toStride, bool toIsZero);
