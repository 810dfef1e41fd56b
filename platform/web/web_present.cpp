// A present into the page's canvas: the area's rows of the DIB, each pixel
// turned from the DIB's 0x00RRGGBB (blue, green, red, reserved in memory)
// into the canvas's red, green, blue, alpha, into a staging area in the
// program's memory that the page then puts into the canvas with one
// putImageData. The page runs the program and paints in turns of one task,
// so the canvas shows the whole present or, before it, none of it.
#include <cstring>

#include "platform/dib_write_watch.h"
#include "platform/web/web_backend_state.h"

// One pixel: its bytes B, G, R, X become R, G, B and an opaque alpha.
static inline uint32_t LayerWebCanvasPixel(uint32_t pixel) {
  return (__builtin_bswap32(pixel) >> 8) | 0xFF000000u;
}

static bool LayerWebReserveStaging(LayerBackendWindow* window, size_t bytes) {
  if (bytes <= window->stagingBytes) return true;
  LayerFreeDibMemory(window->staging, window->stagingBytes);
  window->staging = LayerAllocateDibMemory(bytes);
  window->stagingBytes = window->staging != nullptr ? bytes : 0;
  return window->staging != nullptr;
}

bool LayerWebPresent(LayerBackendWindow* window, const LayerPixels& pixels, const LayerRect& area,
                     int sourceX, int sourceY) {
  const int width = area.right - area.left;
  const int height = area.bottom - area.top;
  const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
  if (!LayerWebReserveStaging(window, bytes)) return false;
  const size_t pixelsRowBytes = static_cast<size_t>(pixels.width) * 4;
  uint32_t* to = reinterpret_cast<uint32_t*>(window->staging);
  for (int y = area.top; y < area.bottom; ++y, to += width) {
    const int pictureRow = y + sourceY;
    const int memoryRow = pixels.bottomUp ? pixels.height - 1 - pictureRow : pictureRow;
    const uint8_t* rowStart = pixels.bits + static_cast<size_t>(memoryRow) * pixelsRowBytes +
                              static_cast<size_t>(area.left + sourceX) * 4;
    const uint32_t* from = reinterpret_cast<const uint32_t*>(rowStart);
    for (int x = 0; x < width; ++x) to[x] = LayerWebCanvasPixel(from[x]);
  }
  return velmoran_page_put(window->staging, area.left, area.top, width, height) != 0;
}
