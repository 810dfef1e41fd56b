// A backend with no window system under it, for tests of the layer's own
// semantics: its windows are records that a test reads and drives. Showing,
// hiding and iconifying queue the events a window system would answer with;
// a test queues the others (a resize, a close request, a destruction by
// another client) itself.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/layer_backend.h"

struct LayerBackendWindow {
  std::string title;
  std::string programName;
  int width;
  int height;
  bool mapped;
  bool gone;  // destroyed by "another client": nothing may be drawn any more
  // The window's content, 0x00RRGGBB, rows top to bottom, width x height.
  std::vector<uint32_t> pixels;
  int presents;          // presents received
  LayerRect lastPresent; // the area of the last one
  int presentsWhileGone; // presents for a window that was gone: always a fault
  int failingPresents;   // the next presents that fail, as when memory runs out
};

// Queues an event as the window system would deliver it. A kResized event
// also resizes the window's content (new parts black).
void LayerFakeQueueEvent(LayerEventKind kind, LayerBackendWindow* window, int width = 0,
                         int height = 0);
// Called when the layer would block for an event and none is queued; the
// hook must queue one. Without a hook the process stops with a message:
// the layer would wait for ever.
void LayerFakeSetWaitHook(std::function<void()> hook);
// The windows that exist now, oldest first.
const std::vector<LayerBackendWindow*>& LayerFakeWindows();
