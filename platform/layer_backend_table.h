// One window system's implementation of layer_backend.h, as a table of
// functions: the layer picks one table when it first needs a window system
// (layer_backend_dispatch.cpp) and calls through it from then on, so one
// program carries every window system it was built with.
#pragma once

#include <cstdint>

#include "platform/layer_backend.h"

struct LayerBackendTable {
  LayerBackendWindow* (*createWindow)(const LayerBackendWindowDescription& description);
  void (*destroyWindow)(LayerBackendWindow* window);
  void (*setTitle)(LayerBackendWindow* window, const char* title);
  void (*show)(LayerBackendWindow* window);
  void (*hide)(LayerBackendWindow* window);
  void (*iconify)(LayerBackendWindow* window);
  void (*fill)(LayerBackendWindow* window, uint32_t rgb);
  bool (*present)(LayerBackendWindow* window, const LayerPixels& pixels, const LayerRect& area,
                  int sourceX, int sourceY);
  bool (*nextEvent)(LayerEvent* event, bool wait);
  void (*shutdown)();
  int (*sharedMemorySegments)();
  // The tests' switches of layer_live_objects.h for the kinds of shared
  // memory; null where the backend has no such choice.
  void (*allowSharedMemory)(bool allow);
  void (*allowSharedMemoryFiles)(bool allow);
};

// The tables of the backends built in; each is defined only in a build that
// has that backend.
const LayerBackendTable& LayerX11Backend();
const LayerBackendTable& LayerWaylandBackend();
