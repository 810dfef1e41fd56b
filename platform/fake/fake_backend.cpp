// The fake backend's windows and event queue (see fake_backend.h).
#include "platform/fake/fake_backend.h"

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <deque>

#include "platform/include/layer_live_objects.h"

// Simulates a window system in memory: each window is a heap record with its own pixel vector, and
// events wait in a queue until LayerBackendNextEvent hands them out. Showing, hiding and
// test-injected events all pass through LayerFakeQueueEvent, which changes the window first and
// queues the event second, so a window's fields can run ahead of the events already read.
// Presenting copies pixels straight into the window's vector, where they can be inspected.
static std::vector<LayerBackendWindow*> Windows;
static std::deque<LayerEvent> Queue;
static std::function<void()> WaitHook;

// Keeps the overlapping top-left part and zeroes the rest. Rows are packed by width, so pixels
// change index: going from width 4 to 3, pixel (1, 1) moves from 5 to 4.
static void Resize(LayerBackendWindow* window, int width, int height) {
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height, 0);
  for (int y = 0; y < std::min(height, window->height); ++y)
    for (int x = 0; x < std::min(width, window->width); ++x)
      pixels[static_cast<size_t>(y) * width + x] = window->pixels[static_cast<size_t>(y) * window->width + x];
  window->pixels = std::move(pixels);
  window->width = width;
  window->height = height;
}

void LayerFakeQueueEvent(LayerEventKind kind, LayerBackendWindow* window, int width, int height) {
  if (kind == LayerEventKind::kResized) Resize(window, width, height);
  if (kind == LayerEventKind::kMapped) window->mapped = true;
  if (kind == LayerEventKind::kUnmapped) window->mapped = false;
  // Only marks the window; the record stays valid for queued events until
  // LayerBackendDestroyWindow deletes it.
  if (kind == LayerEventKind::kDestroyed) window->gone = true;
  Queue.push_back(LayerEvent{kind, window, width, height});
}

void LayerFakeSetWaitHook(std::function<void()> hook) { WaitHook = std::move(hook); }

const std::vector<LayerBackendWindow*>& LayerFakeWindows() { return Windows; }

LayerBackendWindow* LayerBackendCreateWindow(const LayerBackendWindowDescription& description) {
  LayerBackendWindow* window = new LayerBackendWindow{};
  window->title = description.title;
  window->programName = description.programName;
  window->width = description.width;
  window->height = description.height;
  window->pixels.assign(static_cast<size_t>(description.width) * description.height, 0);
  Windows.push_back(window);
  return window;
}

void LayerBackendDestroyWindow(LayerBackendWindow* window) {
  std::erase(Windows, window);
  // Must precede the delete, or a later LayerBackendNextEvent would hand out a dangling pointer.
  std::erase_if(Queue, [window](const LayerEvent& event) { return event.window == window; });
  delete window;
}

void LayerBackendSetTitle(LayerBackendWindow* window, const char* title) { window->title = title; }

void LayerBackendShow(LayerBackendWindow* window) {
  // The flag flips when the event is queued, so two shows in a row queue one event.
  if (!window->mapped) LayerFakeQueueEvent(LayerEventKind::kMapped, window);
}

void LayerBackendHide(LayerBackendWindow* window) {
  if (window->mapped) LayerFakeQueueEvent(LayerEventKind::kUnmapped, window);
}

void LayerBackendIconify(LayerBackendWindow* window) { LayerBackendHide(window); }

void LayerBackendFill(LayerBackendWindow* window, uint32_t rgb) {
  for (uint32_t& pixel : window->pixels) pixel = rgb;
}

bool LayerBackendPresent(LayerBackendWindow* window, const LayerPixels& pixels,
                         const LayerRect& area, int sourceX, int sourceY) {
  // Tested first, so a gone window uses up none of its failingPresents.
  if (window->gone) {
    ++window->presentsWhileGone;
    return true;
  }
  if (window->failingPresents > 0) {
    --window->failingPresents;
    return false;
  }
  ++window->presents;
  window->lastPresent = area;
  const uint32_t* bits = reinterpret_cast<const uint32_t*>(pixels.bits);
  for (int y = area.top; y < area.bottom; ++y) {
    const int pictureRow = y + sourceY;
    // In a bottom-up picture of height 10, row 0 is memory row 9.
    const int memoryRow = pixels.bottomUp ? pixels.height - 1 - pictureRow : pictureRow;
    for (int x = area.left; x < area.right; ++x)
      window->pixels[static_cast<size_t>(y) * window->width + x] =
          bits[static_cast<size_t>(memoryRow) * pixels.width + x + sourceX] & 0xFFFFFF;
  }
  return true;
}

bool LayerBackendNextEvent(LayerEvent* event, bool wait) {
  if (Queue.empty() && wait) {
    if (!WaitHook) {
      std::fprintf(stderr, "fake backend: the layer waits for an event that can never come\n");
      std::abort();
    }
    WaitHook();
  }
  // The hook may return without queueing anything, so even a waiting call can return false.
  if (Queue.empty()) return false;
  *event = Queue.front();
  Queue.pop_front();
  return true;
}

void LayerBackendShutdown() {}

int LayerBackendSharedMemorySegments() { return 0; }

void LayerAllowSharedMemory(bool) {}

void LayerAllowSharedMemoryFiles(bool) {}
