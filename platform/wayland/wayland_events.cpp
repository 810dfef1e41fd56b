// The layer's events, as the compositor's messages produce them while the
// backend reads the connection, in order.
#include <unistd.h>

#include <deque>

#include "platform/layer_memory.h"
#include "platform/wayland/wayland_backend_state.h"

static std::deque<LayerEvent> Queue;

// An event that finds no memory for its record is dropped, as the X11
// backend drops it, rather than end the program.
void LayerWaylandQueueEvent(LayerEventKind kind, LayerBackendWindow* window, int width, int height) {
  LayerAppend(Queue, LayerEvent{kind, window, width, height});
}

void LayerWaylandForgetEvents(const LayerBackendWindow* window) {
  std::erase_if(Queue, [window](const LayerEvent& event) { return event.window == window; });
}

bool LayerWaylandEventsQueued() { return !Queue.empty(); }

bool LayerWaylandNextEvent(LayerEvent* event, bool wait) {
  for (;;) {
    if (!Queue.empty()) {
      *event = Queue.front();
      Queue.pop_front();
      return true;
    }
    if (LayerWaylandConnectionIfOpen() == nullptr) {
      if (!wait) return false;
      // No connection, so nothing can ever arrive: wait for good, as
      // Windows would, without spinning.
      pause();
      continue;
    }
    // Waiting, the wait ends at the latest when a frame callback falls
    // overdue, which unmaps its window.
    LayerWaylandPump(wait ? LayerWaylandMsUntilOverdue() : 0);
    if (Queue.empty() && !wait) return false;
  }
}
