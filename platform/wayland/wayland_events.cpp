// The layer's events, as the compositor's messages produce them while the
// backend reads the connection, in order.
#include <unistd.h>

#include <deque>

#include "platform/wayland/wayland_backend_state.h"

static std::deque<LayerEvent> Queue;

void LayerWaylandQueueEvent(LayerEventKind kind, LayerBackendWindow* window, int width, int height) {
  Queue.push_back(LayerEvent{kind, window, width, height});
}

void LayerWaylandForgetEvents(const LayerBackendWindow* window) {
  std::erase_if(Queue, [window](const LayerEvent& event) { return event.window == window; });
}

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
