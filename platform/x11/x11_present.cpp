// Presents: one request per frame shows the area asked for, at most one
// flush, and no waiting for the server while it keeps up.
//
// The area's rows are copied, top row first, into a staging area, which also
// turns the bottom-up rows of a DIB upright, and go to the server in one
// XShmPutImage. There are several staging areas, used in turn; an area is
// written again only after the server's completion event for its last
// upload says that the server has read it, so a frame on its way is never
// changed and the program waits only when it is that many frames ahead.
//
// Without MIT-SHM (a remote display, or the server refused our shared
// memory) the rows go out in PutImage requests, which carry the pixels
// themselves. Between two requests the server may serve another client, so
// a frame must reach the window in one request, or a capture could show
// parts of two frames (XPutImage would cut an image of more than 256 KiB
// into several). A frame that fits the server's largest request (with
// BIG-REQUESTS, 4,194,303 words: about 16 MiB of pixels; without it, what
// the setup says, 65,535 words at most) goes to the window
// in one PutImage through the connection's XCB side, which sends it whole.
// A larger one is put together in a pixmap of the window's size, kept in the
// server for the next such frame, in PutImage requests of 1 MiB, and then
// shown by one CopyArea. Where a frame fits one request the single
// PutImage stays: it is the faster (docs/x11_layer_edges.md).
//
// Staging memory follows the windows: it grows with the largest window and
// is given back, area by area as each comes round, once the windows shrink.
// Where memory runs out, the areas too small for the frame go back before
// a new one is asked for, frames go through fewer areas, and a present that
// still cannot have its staging memory sends nothing and says so.
// Rows that the pixels say are zero (a new DIB that the program has
// written only in part) are not copied into staging memory that is still
// zero.
//
// The staging areas' shared memory (x11_shared_memory.cpp) dies with the
// process, however it ends.
#include <X11/Xlib-xcb.h>
#include <poll.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "platform/dib_write_watch.h"
#include "platform/layer_pixels.h"
#include "platform/x11/x11_backend_state.h"

namespace {

constexpr int kStagingAreas = 3;

// Memory larger than the windows can need: when that began (ms of the
// steady clock), or -1.
struct Oversized {
  int64_t sinceMs = -1;
};

struct StagingArea {
  LayerX11SharedMemory memory;  // memory.bytes is 0 while the area has none
  bool busy;                    // the server may still read it
  unsigned long serial;         // the request of its last upload
  bool zero;                    // made since its last upload: all zero
  Oversized oversized;
};

StagingArea Areas[kStagingAreas];
int NextArea = 0;
// The plain uploads' staging memory: one request's worth at most.
uint8_t* PlainStaging = nullptr;
size_t PlainStagingBytes = 0;
bool PlainStagingZero = false;  // made since its last use
Oversized PlainStagingOversized;

// How long memory larger than the windows can need is kept, in case they
// grow again at once (a window resized to and fro): a moment, so that it
// goes back well within a second once they have shrunk.
constexpr int64_t kOversizedKeepMs = 200;

size_t PageRounded(size_t bytes) {
  constexpr size_t kPage = 4096;
  return (bytes + kPage - 1) / kPage * kPage;
}

// What staging memory made for `bytes` holds: room to grow, so that a window
// enlarged step by step does not need new memory at every step.
size_t RoomFor(size_t bytes) { return PageRounded(bytes + bytes / 4); }

// Whether staging memory of `capacity` bytes serves a need of `bytes`: it
// holds them, and no more than room for `ceiling` (what the windows can
// need), or has held more only for a moment, so that it goes back once the
// windows shrink.
bool Suits(size_t capacity, size_t bytes, size_t ceiling, Oversized* oversized) {
  if (capacity < bytes) return false;
  if (capacity <= RoomFor(std::max(bytes, ceiling))) {
    oversized->sinceMs = -1;
    return true;
  }
  const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
  if (oversized->sinceMs < 0) oversized->sinceMs = now;
  return now - oversized->sinceMs < kOversizedKeepMs;
}

void ReleaseArea(Display* display, StagingArea* area) {
  LayerX11ReleaseSharedMemory(display, &area->memory);
  area->busy = false;
  area->zero = false;
  area->oversized = {};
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
// with the reason in *failure.
StagingArea* TakeArea(LayerX11Connection& x, size_t bytes, LayerX11MadeMemory* failure) {
  const size_t ceiling = LayerX11LargestWindowBytes();
  StagingArea* area = &Areas[NextArea];
  NextArea = (NextArea + 1) % kStagingAreas;
  WaitUntilRead(x, area);
  if (area->memory.bytes != 0 && Suits(area->memory.bytes, bytes, ceiling, &area->oversized))
    return area;
  // Before more memory is asked for, the areas too small for a frame of
  // this size go back: they would be made anew at their turn anyway. They
  // go once the server has read them, all in the flush that asks for the
  // new one, so that the server holds some staging memory of ours at every
  // moment.
  const auto tooSmall = [&](const StagingArea& other) {
    return &other != area && other.memory.bytes != 0 && other.memory.bytes < bytes;
  };
  for (StagingArea& other : Areas)
    if (tooSmall(other)) WaitUntilRead(x, &other);
  for (StagingArea& other : Areas)
    if (tooSmall(other)) ReleaseArea(x.display, &other);
  ReleaseArea(x.display, area);
  LayerX11MadeMemory made = LayerX11MakeSharedMemory(x, RoomFor(bytes), &area->memory);
  if (made == LayerX11MadeMemory::kNoMemory)
    made = LayerX11MakeSharedMemory(x, PageRounded(bytes), &area->memory);  // no room to grow
  if (made == LayerX11MadeMemory::kMade) {
    area->zero = true;  // a new memory file or segment reads as zero
    return area;
  }
  if (made == LayerX11MadeMemory::kNoMemory) {
    // Fewer areas in turn rather than none: another one that is large enough.
    for (StagingArea& other : Areas) {
      if (other.memory.bytes < bytes) continue;
      WaitUntilRead(x, &other);
      return &other;
    }
  }
  *failure = made;
  return nullptr;
}

// The plain uploads' staging memory for `bytes`, or null when it cannot be
// had. `ceiling` is the most that the windows' frames can ask of it.
uint8_t* TakePlainStaging(size_t bytes, size_t ceiling) {
  if (PlainStaging != nullptr && Suits(PlainStagingBytes, bytes, ceiling, &PlainStagingOversized))
    return PlainStaging;
  LayerFreeDibMemory(PlainStaging, PlainStagingBytes);
  PlainStagingOversized = {};
  PlainStagingBytes = RoomFor(bytes);
  PlainStaging = LayerAllocateDibMemory(PlainStagingBytes);
  if (PlainStaging == nullptr) {
    PlainStagingBytes = PageRounded(bytes);  // no room to grow
    PlainStaging = LayerAllocateDibMemory(PlainStagingBytes);
  }
  if (PlainStaging == nullptr) PlainStagingBytes = 0;
  PlainStagingZero = PlainStaging != nullptr;  // new pages read as zero
  return PlainStaging;
}

// Sends the upright rows in `staging` to `area` of the drawable as one
// PutImage request, which the caller has made sure fits the server's
// largest. The connection is open only on a visual that takes the DIB's
// pixels as they lie in memory, so nothing converts them.
void PutImage(const LayerX11Connection& x, xcb_drawable_t target, GC gc, const uint8_t* staging,
              const LayerRect& area) {
  const int width = area.right - area.left;
  const int height = area.bottom - area.top;
  const size_t bytes = static_cast<size_t>(width) * 4 * static_cast<size_t>(height);
  XFlushGC(x.display, gc);  // GC changes Xlib still holds go first
  xcb_put_image(XGetXCBConnection(x.display), XCB_IMAGE_FORMAT_Z_PIXMAP, target,
                static_cast<xcb_gcontext_t>(XGContextFromGC(gc)), static_cast<uint16_t>(width),
                static_cast<uint16_t>(height), static_cast<int16_t>(area.left),
                static_cast<int16_t>(area.top), 0, static_cast<uint8_t>(x.depth),
                static_cast<uint32_t>(bytes), staging);
}

// The most image bytes that one PutImage can carry. Its header is 6 words;
// a request longer than the setup's largest goes with BIG-REQUESTS, whose
// length field adds a word, so there the header is 7. The connection is
// open only where the setup's largest is at least the protocol's 4096 words
// (x11_first_exchange.cpp), so a piece of 4090 words, whole rows or a part of
// one, always fits.
size_t LargestImageBytes(const LayerX11Connection& x) {
  const size_t plain = (x.largestRequestWords - 6) * 4;
  const size_t big = x.largestBigRequestWords > 7 ? (x.largestBigRequestWords - 7) * 4 : 0;
  return std::max(plain, big);
}

// The window's frame pixmap, made when it has none that holds `area`;
// false when the server cannot make one.
bool TakeFramePixmap(const LayerX11Connection& x, LayerBackendWindow* window,
                     const LayerRect& area) {
  const int width = std::max(window->width, area.right);
  const int height = std::max(window->height, area.bottom);
  if (window->framePixmap != None && window->framePixmapWidth >= width &&
      window->framePixmapHeight >= height)
    return true;
  LayerX11ReleaseFramePixmap(x.display, window);
  xcb_connection_t* connection = XGetXCBConnection(x.display);
  const uint32_t id = xcb_generate_id(connection);
  if (id == static_cast<uint32_t>(-1)) return false;
  // Asked and answered at once, once per size: a server short of memory
  // refuses it here (BadAlloc), and then the present sends nothing.
  const xcb_void_cookie_t cookie =
      xcb_create_pixmap_checked(connection, static_cast<uint8_t>(x.depth), id, window->xWindow,
                                static_cast<uint16_t>(width), static_cast<uint16_t>(height));
  if (xcb_generic_error_t* error = xcb_request_check(connection, cookie)) {
    std::free(error);
    return false;
  }
  window->framePixmap = id;
  window->framePixmapWidth = width;
  window->framePixmapHeight = height;
  return true;
}

// A present without shared memory (see the top of the file).
bool PresentPlain(const LayerX11Connection& x, LayerBackendWindow* window,
                  const LayerPixels& pixels, const LayerRect& area, int sourceX, int sourceY) {
  const int width = area.right - area.left;
  const int height = area.bottom - area.top;
  const size_t bytes = static_cast<size_t>(width) * 4 * static_cast<size_t>(height);
  xcb_connection_t* connection = XGetXCBConnection(x.display);
  const size_t largest = LargestImageBytes(x);
  const size_t ceiling = std::min(largest, LayerX11LargestWindowBytes());
  if (bytes <= largest) {
    uint8_t* staging = TakePlainStaging(bytes, ceiling);
    if (staging == nullptr) return false;
    LayerCopyPictureRows(pixels, area, sourceX, sourceY, staging, static_cast<size_t>(width) * 4,
                         PlainStagingZero);
    PlainStagingZero = false;
    PutImage(x, static_cast<xcb_drawable_t>(window->xWindow), window->gc, staging, area);
    return true;
  }
  // Pieces of whole rows of at most 1 MiB, which the server takes as fast
  // as pieces of the largest size (docs/x11_layer_edges.md) and which keep
  // the staging memory small; a row wider than one request can carry, on a
  // server without big requests, goes in parts.
  const size_t pieceBytes = std::min<size_t>(largest, 1 << 20);
  const int pieceWidth =
      static_cast<int>(std::min<size_t>(static_cast<size_t>(width), pieceBytes / 4));
  const size_t pieceRowBytes = static_cast<size_t>(pieceWidth) * 4;
  const int pieceRows = static_cast<int>(
      std::clamp<size_t>(pieceBytes / pieceRowBytes, 1, static_cast<size_t>(height)));
  uint8_t* staging = TakePlainStaging(pieceRowBytes * static_cast<size_t>(pieceRows), ceiling);
  if (staging == nullptr || !TakeFramePixmap(x, window, area)) return false;
  PlainStagingZero = false;
  const xcb_drawable_t pixmap = static_cast<xcb_drawable_t>(window->framePixmap);
  for (int top = area.top; top < area.bottom; top += pieceRows) {
    for (int left = area.left; left < area.right; left += pieceWidth) {
      const LayerRect piece = {left, top, std::min(left + pieceWidth, area.right),
                               std::min(top + pieceRows, area.bottom)};
      LayerCopyPictureRows(pixels, piece, sourceX, sourceY, staging,
                           static_cast<size_t>(piece.right - piece.left) * 4, false);
      PutImage(x, pixmap, window->gc, staging, piece);
    }
  }
  xcb_copy_area(connection, pixmap, static_cast<xcb_drawable_t>(window->xWindow),
                static_cast<xcb_gcontext_t>(XGContextFromGC(window->gc)),
                static_cast<int16_t>(area.left), static_cast<int16_t>(area.top),
                static_cast<int16_t>(area.left), static_cast<int16_t>(area.top),
                static_cast<uint16_t>(width), static_cast<uint16_t>(height));
  return true;
}

}  // namespace

bool LayerX11Present(LayerBackendWindow* window, const LayerPixels& pixels,
                         const LayerRect& area, int sourceX, int sourceY) {
  if (window->gone || LayerRectIsEmpty(area)) return true;
  LayerX11Connection& x = LayerX11Connect();
  const int width = area.right - area.left;
  const int height = area.bottom - area.top;
  const size_t bytes = static_cast<size_t>(width) * 4 * static_cast<size_t>(height);
  if (x.sharedMemory) {
    LayerX11MadeMemory failure = LayerX11MadeMemory::kMade;
    StagingArea* staging = TakeArea(x, bytes, &failure);
    if (staging == nullptr && failure == LayerX11MadeMemory::kNoMemory) return false;
    if (staging != nullptr) {
      LayerCopyPictureRows(pixels, area, sourceX, sourceY,
                           reinterpret_cast<uint8_t*>(staging->memory.segment.shmaddr),
                           static_cast<size_t>(width) * 4, staging->zero);
      staging->zero = false;
      XImage* image = staging->memory.image;
      image->width = width;
      image->height = height;
      image->bytes_per_line = width * 4;
      staging->serial = NextRequest(x.display);
      staging->busy = true;
      XShmPutImage(x.display, window->xWindow, window->gc, image, 0, 0, area.left, area.top,
                   static_cast<unsigned>(width), static_cast<unsigned>(height), True);
      XFlush(x.display);
      return true;
    }
    // No shared memory with this server: plain uploads from now on.
  }
  const bool sent = PresentPlain(x, window, pixels, area, sourceX, sourceY);
  XFlush(x.display);
  return sent;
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
  LayerFreeDibMemory(PlainStaging, PlainStagingBytes);
  PlainStaging = nullptr;
  PlainStagingBytes = 0;
}

void LayerX11ReleaseFramePixmap(Display* display, LayerBackendWindow* window) {
  if (window->framePixmap == None) return;
  XFreePixmap(display, window->framePixmap);
  window->framePixmap = None;
  window->framePixmapWidth = 0;
  window->framePixmapHeight = 0;
}

int LayerX11SharedMemorySegments() {
  int segments = 0;
  for (const StagingArea& area : Areas) segments += area.memory.bytes != 0;
  return segments;
}
