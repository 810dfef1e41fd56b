/*
 * Copies a present's picture row by row from the DIB into window-system memory, leaving out rows
 * both sides already hold as zeros.
 */
#include "platform/layer_pixels.h"

#include <cstring>

void LayerCopyPictureRows(const LayerPixels& pixels, const LayerRect& area, int sourceX, int sourceY,
                          uint8_t* to, size_t toStride, bool toIsZero) {
  const size_t rowBytes = static_cast<size_t>(area.right - area.left) * 4;
  const bool skipZeroRows = toIsZero && pixels.zeroOutside;
  for (int y = area.top; y < area.bottom; ++y, to += toStride) {
    const int pictureRow = y + sourceY;
    // With nonZeroTop 10 and nonZeroBottom 20, rows 10 to 19 are copied; `to` still advances past
    // the others.
    if (skipZeroRows && (pictureRow < pixels.nonZeroTop || pictureRow >= pixels.nonZeroBottom))
      continue;
    std::memcpy(to, LayerPictureRow(pixels, pictureRow) + area.left + sourceX, rowBytes);
  }
}
