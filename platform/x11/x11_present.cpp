// Presents: one upload request per frame for the area asked for, at most one
// flush, and no waiting for the server while it keeps up.
//
// The area's rows are copied, top row first, into a staging area, which also
// turns the bottom-up rows of a DIB upright, and go to the server in one
// XShmPutImage. There are several staging areas, used in turn; an area is
// written again only after the server's completion event for its last
// upload says that the server has read it, so a frame on its way is never
// changed and the program waits only when it is that many frames ahead.
// Without MIT-SHM (a remote display, or the server refused our shared
// memory) one staging buffer in ordinary memory goes out in one PutImage
// request, which copies it into the request at once. XPutImage would cut an
// image of more than 256 KiB into several requests, between which the
// server may serve another client (a capture would show parts of two
// frames), so the request is made through the connection's XCB side, which
// sends it whole as a big request (BIG-REQUESTS) up to the server's maximum.
//
// The staging areas' shared memory (x11_shared_memory.cpp) dies with the
// process, however it ends.
#include <X11/Xlib-xcb.h>
#include <poll.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/x11/x11_backend_state.h"

namespace {

constexpr int kStagingAreas = 3;

struct StagingArea {
  LayerX11SharedMemory memory;  // memory.bytes is 0 while the area has none
  bool busy;                    // the server may still read it
  unsigned long serial;         // the request of its last upload
};

StagingArea Areas[kStagingAreas];
int NextArea = 0;
std::vector<uint8_t> PlainStaging;

void ReleaseArea(Display* display, StagingArea* area) {
  LayerX11ReleaseSharedMemory(display, &area->memory);
  area->busy = false;
}

// Waits, reading the connection, until the server has read the area.
void WaitUntilRead(const LayerX11Connection& x, StagingArea* area) {
  if (!area->busy) return;
  XFlush(x.display);
  while (area->busy) {
    LayerX11TakeQueuedEvents();  // completions already read; Xlib's queue is then empty
    if (!area->busy) break;
    if (XEventsQueued(x.display, QueuedAfterReading) > 0) continue;
    pollfd connection = {ConnectionNumber(x.display), POLLIN, 0};
    while (poll(&connection, 1, -1) < 0 && errno == EINTR) {
    }
    XEventsQueued(x.display, QueuedAfterReading);
  }
}

// A staging area of at least `bytes` that the program may write, or null
// when shared memory cannot be had.
StagingArea* TakeArea(LayerX11Connection& x, size_t bytes) {
  StagingArea* area = &Areas[NextArea];
  NextArea = (NextArea + 1) % kStagingAreas;
  WaitUntilRead(x, area);
  if (area->memory.bytes >= bytes) return area;
  ReleaseArea(x.display, area);
  // Room to grow, so that a window enlarged step by step does not need
  // new memory at every step.
  const size_t page = 4096;
  const size_t capacity = (bytes + bytes / 4 + page - 1) / page * page;
  return LayerX11MakeSharedMemory(x, capacity, &area->memory) ? area : nullptr;
}

// Copies the area's rows upright into `staging`, width x 4 bytes a row.
void CopyRows(const LayerPixels& pixels, const LayerRect& area, int sourceX, int sourceY,
              uint8_t* staging) {
  const size_t rowBytes = static_cast<size_t>(area.right - area.left) * 4;
  const size_t pixelsRowBytes = static_cast<size_t>(pixels.width) * 4;
  for (int y = area.top; y < area.bottom; ++y) {
    const int pictureRow = y + sourceY;
    const int memoryRow = pixels.bottomUp ? pixels.height - 1 - pictureRow : pictureRow;
    const uint8_t* from = pixels.bits + static_cast<size_t>(memoryRow) * pixelsRowBytes +
                          static_cast<size_t>(area.left + sourceX) * 4;
    std::memcpy(staging + static_cast<size_t>(y - area.top) * rowBytes, from, rowBytes);
  }
}

// Sends the upright rows in `staging` as one PutImage request where it fits
// the server's maximum request length; otherwise through XPutImage, which
// splits it as it must. The connection is open only on a visual that takes
// the DIB's pixels as they lie in memory, so neither converts them.
void PutImageWhole(LayerX11Connection& x, Window target, GC gc, uint8_t* staging,
                   const LayerRect& area) {
  const int width = area.right - area.left;
  const int height = area.bottom - area.top;
  const size_t bytes = static_cast<size_t>(width) * 4 * static_cast<size_t>(height);
  xcb_connection_t* connection = XGetXCBConnection(x.display);
  // The request's header with its big-request length field: 7 words.
  const size_t requestWords = bytes / 4 + 7;
  if (requestWords <= xcb_get_maximum_request_length(connection)) {
    XFlushGC(x.display, gc);  // GC changes Xlib still holds go first
    xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, static_cast<xcb_drawable_t>(target),
                  static_cast<xcb_gcontext_t>(XGContextFromGC(gc)), static_cast<uint16_t>(width),
                  static_cast<uint16_t>(height), static_cast<int16_t>(area.left),
                  static_cast<int16_t>(area.top), 0, static_cast<uint8_t>(x.depth),
                  static_cast<uint32_t>(bytes), staging);
    return;
  }
  XImage image = {};
  image.width = width;
  image.height = height;
  image.format = ZPixmap;
  image.data = reinterpret_cast<char*>(staging);
  image.byte_order = LSBFirst;  // the DIB's order
  image.bitmap_unit = 32;
  image.bitmap_bit_order = LSBFirst;
  image.bitmap_pad = 32;
  image.depth = x.depth;
  image.bytes_per_line = width * 4;
  image.bits_per_pixel = 32;
  image.red_mask = x.visual->red_mask;
  image.green_mask = x.visual->green_mask;
  image.blue_mask = x.visual->blue_mask;
  XInitImage(&image);
  XPutImage(x.display, target, gc, &image, 0, 0, area.left, area.top,
            static_cast<unsigned>(width), static_cast<unsigned>(height));
}

}  // namespace

void LayerBackendPresent(LayerBackendWindow* window, const LayerPixels& pixels,
                         const LayerRect& area, int sourceX, int sourceY) {
  if (window->gone || LayerRectIsEmpty(area)) return;
  LayerX11Connection& x = LayerX11Connect();
  const int width = area.right - area.left;
  const int height = area.bottom - area.top;
  const size_t bytes = static_cast<size_t>(width) * 4 * static_cast<size_t>(height);
  StagingArea* staging = x.sharedMemory ? TakeArea(x, bytes) : nullptr;
  if (staging != nullptr) {
    CopyRows(pixels, area, sourceX, sourceY,
             reinterpret_cast<uint8_t*>(staging->memory.segment.shmaddr));
    XImage* image = staging->memory.image;
    image->width = width;
    image->height = height;
    image->bytes_per_line = width * 4;
    staging->serial = NextRequest(x.display);
    staging->busy = true;
    XShmPutImage(x.display, window->xWindow, window->gc, image, 0, 0, area.left,
                 area.top, static_cast<unsigned>(width), static_cast<unsigned>(height), True);
  } else {
    if (PlainStaging.size() < bytes) PlainStaging.resize(bytes);
    CopyRows(pixels, area, sourceX, sourceY, PlainStaging.data());
    PutImageWhole(x, window->xWindow, window->gc, PlainStaging.data(), area);
  }
  XFlush(x.display);
}

void LayerX11OnCompletion(const XEvent& event) {
  const auto& completion = reinterpret_cast<const XShmCompletionEvent&>(event);
  for (StagingArea& area : Areas)
    if (area.memory.bytes != 0 && area.memory.segment.shmseg == completion.shmseg)
      area.busy = false;
}

void LayerX11OnRequestFailed(unsigned long serial) {
  for (StagingArea& area : Areas)
    if (area.busy && area.serial == serial) area.busy = false;
}

void LayerX11ReleaseStaging() {
  LayerX11Connection* x = LayerX11ConnectionIfOpen();
  if (x == nullptr) return;
  for (StagingArea& area : Areas) ReleaseArea(x->display, &area);
  PlainStaging = {};
}

int LayerBackendSharedMemorySegments() {
  int segments = 0;
  for (const StagingArea& area : Areas) segments += area.memory.bytes != 0;
  return segments;
}
