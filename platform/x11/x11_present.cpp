// Presents: one upload request per frame for the area asked for, at most one
// flush, and no waiting for the server while it keeps up.
//
// The area's rows are copied, top row first, into a staging area, which also
// turns the bottom-up rows of a DIB upright, and go to the server in one
// XShmPutImage. There are several staging areas, used in turn; an area is
// written again only after the server's completion event for its last
// upload says that the server has read it, so a frame on its way is never
// changed and the program waits only when it is that many frames ahead.
// Without MIT-SHM (a remote display, or the server refused the segment) one
// staging buffer in ordinary memory goes out with XPutImage, which copies it
// into the request at once.
//
// Segments are marked for removal as soon as this process has attached them
// and before the server is told of them: the system then removes a segment
// when its last user detaches, whenever and however this process ends.
#include <poll.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/x11/x11_backend_state.h"

namespace {

constexpr int kStagingAreas = 3;

struct StagingArea {
  XShmSegmentInfo segment;
  XImage* image;       // over the segment; its size is set for each upload
  size_t capacity;     // bytes; 0 while the area has no segment
  bool busy;           // the server may still read it
  unsigned long serial;  // the request of its last upload
};

StagingArea Areas[kStagingAreas];
int NextArea = 0;
std::vector<uint8_t> PlainStaging;

void ReleaseArea(Display* display, StagingArea* area) {
  if (area->capacity == 0) return;
  // The server executes requests in order, so an upload sent before the
  // detach still reads the segment through its own mapping.
  XShmDetach(display, &area->segment);
  shmdt(area->segment.shmaddr);
  area->image->data = nullptr;  // not Xlib's to free
  XDestroyImage(area->image);
  area->image = nullptr;
  area->capacity = 0;
  area->busy = false;
}

// A new segment of `bytes`, attached here and then to the server.
bool MakeArea(const LayerX11Connection& x, StagingArea* area, size_t bytes) {
  // Between the segment's creation and its removal mark no signal that can
  // be held back may end the process.
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &previous);
  const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  void* address = id < 0 ? reinterpret_cast<void*>(-1) : shmat(id, nullptr, 0);
  if (id >= 0) shmctl(id, IPC_RMID, nullptr);
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  if (address == reinterpret_cast<void*>(-1)) return false;

  area->segment = {};
  area->segment.shmid = id;
  area->segment.shmaddr = static_cast<char*>(address);
  area->segment.readOnly = True;  // the server only reads it
  XImage* image = XShmCreateImage(x.display, x.visual, static_cast<unsigned>(x.depth), ZPixmap,
                                  area->segment.shmaddr, &area->segment, 1, 1);
  if (image == nullptr || image->bits_per_pixel != 32) {
    if (image != nullptr) {
      image->data = nullptr;
      XDestroyImage(image);
    }
    shmdt(address);
    return false;
  }
  if (!LayerX11AttachSharedMemory(&area->segment)) {
    image->data = nullptr;
    XDestroyImage(image);
    shmdt(address);
    return false;
  }
  area->image = image;
  area->capacity = bytes;
  area->busy = false;
  return true;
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
  if (area->capacity >= bytes) return area;
  ReleaseArea(x.display, area);
  // Room to grow, so that a window enlarged step by step does not need a
  // new segment at every step.
  const size_t page = 4096;
  const size_t capacity = (bytes + bytes / 4 + page - 1) / page * page;
  if (MakeArea(x, area, capacity)) return area;
  // No segment to be had (the system's limits, or a server that cannot
  // attach ours): plain uploads from now on rather than a new try per frame.
  x.sharedMemory = false;
  return nullptr;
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
    CopyRows(pixels, area, sourceX, sourceY, reinterpret_cast<uint8_t*>(staging->segment.shmaddr));
    staging->image->width = width;
    staging->image->height = height;
    staging->image->bytes_per_line = width * 4;
    staging->serial = NextRequest(x.display);
    staging->busy = true;
    XShmPutImage(x.display, window->xWindow, window->gc, staging->image, 0, 0, area.left,
                 area.top, static_cast<unsigned>(width), static_cast<unsigned>(height), True);
  } else {
    if (PlainStaging.size() < bytes) PlainStaging.resize(bytes);
    CopyRows(pixels, area, sourceX, sourceY, PlainStaging.data());
    XImage image = {};
    image.width = width;
    image.height = height;
    image.format = ZPixmap;
    image.data = reinterpret_cast<char*>(PlainStaging.data());
    image.byte_order = LSBFirst;  // the DIB's order, which the server shares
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
    XPutImage(x.display, window->xWindow, window->gc, &image, 0, 0, area.left, area.top,
              static_cast<unsigned>(width), static_cast<unsigned>(height));
  }
  XFlush(x.display);
}

void LayerX11OnCompletion(const XEvent& event) {
  const auto& completion = reinterpret_cast<const XShmCompletionEvent&>(event);
  for (StagingArea& area : Areas)
    if (area.capacity != 0 && area.segment.shmseg == completion.shmseg) area.busy = false;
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
  for (const StagingArea& area : Areas) segments += area.capacity != 0;
  return segments;
}
