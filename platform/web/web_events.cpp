// The page's events and the program's waits for them. The program's message
// loop is its own and GetMessageA blocks, but a page gets its events, and
// paints, only while no script runs: so whenever the layer looks for events
// the program's stack is suspended (Asyncify) and the browser has its turn.
// A look without waiting comes back in the next zero-delay task, which is
// what lets the frame loop run as fast as the page takes frames; a wait
// comes back once the page has queued an event, using no processor time
// meanwhile (a hidden page queues none until it is shown again).
#include "platform/web/web_backend_state.h"

// The layer's kind of event for the page's kind of record; false for a kind
// it does not know.
static bool LayerWebEventKindOf(int record, LayerEventKind* kind) {
  switch (record) {
    case kLayerWebMapped:
      *kind = LayerEventKind::kMapped;
      return true;
    case kLayerWebUnmapped:
      *kind = LayerEventKind::kUnmapped;
      return true;
    case kLayerWebResized:
      *kind = LayerEventKind::kResized;
      return true;
    case kLayerWebCloseRequested:
      *kind = LayerEventKind::kCloseRequested;
      return true;
    default:
      return false;
  }
}

// The oldest event the page has queued for the open window, as the layer's
// event.
static bool LayerWebTakeQueued(LayerEvent* event) {
  int record[3];
  while (velmoran_page_next_event(record) != 0) {
    LayerEventKind kind;
    if (LayerWebWindow == nullptr || !LayerWebEventKindOf(record[0], &kind)) continue;
    *event = LayerEvent{kind, LayerWebWindow, record[1], record[2]};
    return true;
  }
  return false;
}

bool LayerBackendNextEvent(LayerEvent* event, bool wait) {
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
