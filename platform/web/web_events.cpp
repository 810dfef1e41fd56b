// The page's events and the program's waits for them. The program's message
// loop is its own and GetMessageA blocks, but a page gets its events, and
// paints, only while no script runs: so whenever the layer looks for events
// the program's stack is suspended (Asyncify) and the browser has its turn.
// A look without waiting comes back in the next zero-delay task, which is
// what lets the frame loop run as fast as the page takes frames; a wait
// comes back once the page has queued an event, using no processor time
// meanwhile (a hidden page queues none until it is shown again).
#include "platform/web/web_backend_state.h"

// The oldest event the page has queued, as the layer's event.
static bool LayerWebTakeQueued(LayerEvent* event) {
  int record[3];
  while (velmoran_page_next_event(record) != 0) {
    if (LayerWebWindow == nullptr) continue;  // for a window that is gone
    *event = LayerEvent{LayerEventKind::kExposed, LayerWebWindow, record[1], record[2]};
    switch (record[0]) {
      case kLayerWebMapped:
        event->kind = LayerEventKind::kMapped;
        return true;
      case kLayerWebUnmapped:
        event->kind = LayerEventKind::kUnmapped;
        return true;
      case kLayerWebResized:
        event->kind = LayerEventKind::kResized;
        LayerWebWindow->width = record[1];
        LayerWebWindow->height = record[2];
        return true;
      case kLayerWebCloseRequested:
        event->kind = LayerEventKind::kCloseRequested;
        return true;
      default:
        continue;
    }
  }
  return false;
}

bool LayerWebNextEvent(LayerEvent* event, bool wait) {
  if (LayerWebTakeQueued(event)) return true;
  if (!wait) {
    // The browser's turn between two frames.
    velmoran_page_wait(0);
    return LayerWebTakeQueued(event);
  }
  for (;;) {
    velmoran_page_wait(1);
    if (LayerWebTakeQueued(event)) return true;
  }
}
