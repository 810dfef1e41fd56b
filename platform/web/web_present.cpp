// A present into the page's canvas: the area's rows of the DIB, each pixel
// turned from the DIB's 0x00RRGGBB (blue, green, red, reserved in memory)
// into the canvas's red, green, blue, alpha, into a staging area in the
// program's memory that the page then puts into the canvas with one
// putImageData. The page runs the program and paints in turns of one task,
// so the canvas shows the whole present or, before it, none of it.
#include <cstring>

#include "platform/dib_write_watch.h"
#include "platform/layer_pixels.h"
#include "platform/web/web_backend_state.h"

// One pixel: its bytes B, G, R, X become R, G, B and an opaque alpha. As
// little-endian words 0x00RRGGBB becomes 0xFFBBGGRR: turned by 16 bits, red
// and blue change places, and green stays where it was.
static inline uint32_t LayerWebCanvasPixel(uint32_t pixel) {
  const uint32_t turned = (pixel << 16) | (pixel >> 16);
  return (turned & 0x00FF00FFu) | (pixel & 0x0000FF00u) | 0xFF000000u;
}

// A staging area far larger than needed (left by a huge window that was
// made small again) goes back, so that its memory counts for DIBs again.
constexpr size_t kLargeStagingBytes = 16u << 20;

static bool LayerWebReserveStaging(LayerBackendWindow* window, size_t bytes) {
  const bool tooLarge = window->stagingBytes > kLargeStagingBytes && bytes < window->stagingBytes / 4;
  if (bytes <= window->stagingBytes && !tooLarge) return true;
  LayerFreeDibMemory(window->staging, window->stagingBytes);
  window->staging = LayerAllocateDibMemory(bytes);
  window->stagingBytes = window->staging != nullptr ? bytes : 0;
  return window->staging != nullptr;
}

bool LayerBackendPresent(LayerBackendWindow* window, const LayerPixels& pixels, const LayerRect& area,
                     int sourceX, int sourceY) {
  const int width = area.right - area.left;
  const int height = area.bottom - area.top;
  const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
  if (!LayerWebReserveStaging(window, bytes)) return false;
  uint32_t* to = reinterpret_cast<uint32_t*>(window->staging);
  for (int y = area.top; y < area.bottom; ++y, to += width) {
    const uint32_t* from = LayerPictureRow(pixels, y + sourceY) + area.left + sourceX;
    for (int x = 0; x < width; ++x) to[x] = LayerWebCanvasPixel(from[x]);
  }
  return velmoran_page_put(window->staging, area.left, area.top, width, height) != 0;
}
