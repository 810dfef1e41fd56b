// Presents: one frame per present, as one attach, one damage of what changed
// and one commit, from buffers in memory files that the compositor maps.
//
// Each window has kLayerWaylandBuffers buffers of its size, each in a memory
// file and wl_shm pool of its own (a pool holds at most 2 GiB: one for all
// of them would refuse large windows, three from about 13378 x 13378, one
// each holds them up to 23170 x 23170). They are used as the compositor
// gives them back: a buffer is written again only after its
// wl_buffer.release, and while every buffer is held the program waits in
// poll for a release, handling what the compositor sends meanwhile; when
// that brings the layer an event (a close request, say), the frame is left
// out, so that a compositor that never gives a buffer back cannot keep the
// program from its close. A buffer given back holds an older frame, so
// before the present's area is written into it, what the frames since its
// own changed (its stale area) is copied from the buffer of the last frame:
// every frame the compositor gets is the whole picture, exactly.
//
// Nothing is drawn before the window's first configure is acked, nor while
// it counts as unmapped: the layer sends all of it again when it is mapped.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/layer_pixels.h"
#include "platform/layer_rect.h"
#include "platform/wayland/wayland_backend_state.h"

namespace {

void BufferReleased(void* data, wl_buffer*) { static_cast<LayerWaylandBuffer*>(data)->held = false; }

const wl_buffer_listener BufferListener = {BufferReleased};

int MemoryFiles = 0;  // of all windows' buffers, for the census

bool Covers(const LayerRect& outer, const LayerRect& inner) {
  return LayerRectIsEmpty(inner) || (outer.left <= inner.left && outer.top <= inner.top &&
                                     outer.right >= inner.right && outer.bottom >= inner.bottom);
}

// Destroys the first `count` buffers of the window and unmaps their memory.
void DropBuffers(LayerBackendWindow* window, int count) {
  // A buffer the compositor still holds may be destroyed: it keeps what it
  // shows.
  for (int i = 0; i < count; ++i) {
    LayerWaylandBuffer& buffer = window->buffers[i];
    wl_buffer_destroy(buffer.buffer);
    munmap(buffer.pixels, window->bufferBytes);
    buffer = {};
  }
  MemoryFiles -= count;
}

// Makes the window's buffers at its current size, all black. False, with
// errno set and none of them left, when their memory cannot be had.
bool MakeBuffers(LayerWaylandConnection& wayland, LayerBackendWindow* window) {
  if (!LayerWaylandBuffersCanHold(window->width, window->height)) {
    errno = EFBIG;
    return false;
  }
  const size_t stride = static_cast<size_t>(window->width) * 4;
  const size_t bytes = stride * static_cast<size_t>(window->height);
  window->bufferBytes = bytes;
  for (int i = 0; i < kLayerWaylandBuffers; ++i) {
    const int file = memfd_create("velmoran-frame", MFD_CLOEXEC);
    void* memory = MAP_FAILED;
    if (file >= 0 && ftruncate(file, static_cast<off_t>(bytes)) == 0)
      memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
    if (memory == MAP_FAILED) {
      const int error = errno;
      if (file >= 0) close(file);
      DropBuffers(window, i);
      window->bufferBytes = 0;
      errno = error;
      return false;
    }
    wl_shm_pool* pool = wl_shm_create_pool(wayland.shm, file, static_cast<int32_t>(bytes));
    close(file);  // the compositor has its own
    LayerWaylandBuffer& buffer = window->buffers[i];
    buffer.buffer = wl_shm_pool_create_buffer(pool, 0, window->width, window->height,
                                              static_cast<int32_t>(stride), WL_SHM_FORMAT_XRGB8888);
    wl_shm_pool_destroy(pool);  // the buffer keeps it
    wl_buffer_add_listener(buffer.buffer, &BufferListener, &buffer);
    buffer.pixels = static_cast<uint8_t*>(memory);
    buffer.held = false;
    buffer.stale = {0, 0, 0, 0};  // all start equal
    ++MemoryFiles;
  }
  window->bufferWidth = window->width;
  window->bufferHeight = window->height;
  window->lastWritten = -1;
  return true;
}

// A buffer the program may write: one the compositor has given back,
// waiting for one while it holds them all. Null when the window stopped
// counting as mapped meanwhile (its frame callback fell overdue).
LayerWaylandBuffer* TakeBuffer(LayerBackendWindow* window) {
  for (;;) {
    // The oldest first: the one after the last frame's, round the ring.
    for (int step = 1; step <= kLayerWaylandBuffers; ++step) {
      const int i = (window->lastWritten + step + kLayerWaylandBuffers) % kLayerWaylandBuffers;
      if (!window->buffers[i].held) return &window->buffers[i];
    }
    if (!window->mapped || window->surface == nullptr) return nullptr;
    LayerWaylandPump(LayerWaylandMsUntilOverdue());
    if (!window->mapped || window->surface == nullptr) return nullptr;
    // The layer's events come before this frame, which is left out: the
    // window shows an older one, so it is exposed, to be drawn whole.
    if (LayerWaylandEventsQueued()) {
      LayerWaylandQueueEvent(LayerEventKind::kExposed, window);
      return nullptr;
    }
  }
}

void CopyRect(uint8_t* to, const uint8_t* from, int width, const LayerRect& area) {
  const size_t stride = static_cast<size_t>(width) * 4;
  const size_t rowBytes = static_cast<size_t>(area.right - area.left) * 4;
  for (int y = area.top; y < area.bottom; ++y) {
    const size_t offset = static_cast<size_t>(y) * stride + static_cast<size_t>(area.left) * 4;
    std::memcpy(to + offset, from + offset, rowBytes);
  }
}

// A buffer to draw `area` into, holding the last frame everywhere else; the
// other buffers learn that `area` changes. Null when nothing may be drawn,
// with *noMemory set when that is for want of memory.
LayerWaylandBuffer* BeginFrame(LayerBackendWindow* window, const LayerRect& area, bool* noMemory) {
  if (window->surface == nullptr || !window->configured || !window->mapped) return nullptr;
  if (window->bufferBytes != 0 &&
      (window->bufferWidth != window->width || window->bufferHeight != window->height))
    LayerWaylandReleaseBuffers(window);
  if (window->bufferBytes == 0 && !MakeBuffers(LayerWaylandConnect(), window)) {
    LayerWaylandCannotShow(window, std::strerror(errno), false);
    *noMemory = true;
    return nullptr;
  }
  LayerWaylandBuffer* buffer = TakeBuffer(window);
  if (buffer == nullptr) return nullptr;
  // A configure read while waiting may have resized the window: the area
  // is then of the old size, and the layer sends all of the new one when it
  // handles the resize.
  if (window->bufferWidth != window->width || window->bufferHeight != window->height) return nullptr;
  if (window->lastWritten >= 0 && !Covers(area, buffer->stale)) {
    const LayerWaylandBuffer& last = window->buffers[window->lastWritten];
    if (&last != buffer) CopyRect(buffer->pixels, last.pixels, window->bufferWidth, buffer->stale);
  }
  for (LayerWaylandBuffer& other : window->buffers)
    if (&other != buffer) other.stale = LayerRectUnion(other.stale, area);
  buffer->stale = {0, 0, 0, 0};
  return buffer;
}

void EndFrame(LayerBackendWindow* window, LayerWaylandBuffer* buffer, const LayerRect& area) {
  const LayerWaylandConnection& wayland = LayerWaylandConnect();
  window->lastWritten = static_cast<int>(buffer - window->buffers);
  buffer->held = true;
  wl_surface_attach(window->surface, buffer->buffer, 0, 0);
  const int width = area.right - area.left;
  const int height = area.bottom - area.top;
  // At scale 1 without a transform, surface and buffer coordinates agree.
  if (wayland.compositorVersion >= 4)
    wl_surface_damage_buffer(window->surface, area.left, area.top, width, height);
  else
    wl_surface_damage(window->surface, area.left, area.top, width, height);
  LayerWaylandAskFrame(window);
  wl_surface_commit(window->surface);
  LayerWaylandFlush();
}

}  // namespace

bool LayerWaylandPresent(LayerBackendWindow* window, const LayerPixels& pixels, const LayerRect& area,
                         int sourceX, int sourceY) {
  if (LayerRectIsEmpty(area)) return true;
  bool noMemory = false;
  LayerWaylandBuffer* buffer = BeginFrame(window, area, &noMemory);
  if (buffer == nullptr) return !noMemory;
  const size_t stride = static_cast<size_t>(window->bufferWidth) * 4;
  uint8_t* const areaStart =
      buffer->pixels + static_cast<size_t>(area.top) * stride + static_cast<size_t>(area.left) * 4;
  LayerCopyPictureRows(pixels, area, sourceX, sourceY, areaStart, stride, false);
  EndFrame(window, buffer, area);
  return true;
}

void LayerWaylandFill(LayerBackendWindow* window, uint32_t rgb) {
  const LayerRect all = {0, 0, window->width, window->height};
  bool noMemory = false;
  LayerWaylandBuffer* buffer = BeginFrame(window, all, &noMemory);
  if (buffer == nullptr) return;
  auto* pixels = reinterpret_cast<uint32_t*>(buffer->pixels);
  std::fill(pixels, pixels + static_cast<size_t>(window->bufferWidth) * window->bufferHeight, rgb);
  EndFrame(window, buffer, all);
}

bool LayerWaylandBuffersCanHold(int width, int height) {
  return width > 0 && height > 0 &&
         static_cast<uint64_t>(width) * 4 * static_cast<uint64_t>(height) <= INT32_MAX;
}

void LayerWaylandReleaseBuffers(LayerBackendWindow* window) {
  if (window->bufferBytes == 0) return;
  DropBuffers(window, kLayerWaylandBuffers);
  window->bufferBytes = 0;
  window->lastWritten = -1;
}

int LayerWaylandSharedMemorySegments() { return MemoryFiles; }
