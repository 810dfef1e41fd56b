// The one copy of a present's pixels out of the program's DIB, shared by the
// backends: rows of the picture, top row first, into memory the window
// system reads (a staging area, a buffer).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/layer_backend.h"

// Copies the rows of `area` (window coordinates) of the picture, which holds
// them at (area.left + sourceX, area.top + sourceY), to `to`: the area's
// top-left pixel at `to`, its rows `toStride` bytes apart. With
// `toIsZero`, rows that the pixels say are zero (zeroOutside) are not
// copied: `to` holds zeros there already.
void LayerCopyPictureRows(const LayerPixels& pixels, const LayerRect& area, int sourceX, int sourceY,
                          uint8_t* to, size_t toStride, bool toIsZero);
