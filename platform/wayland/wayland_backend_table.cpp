// The Wayland backend as the layer calls it (layer_backend_table.h).
#include "platform/layer_backend_table.h"
#include "platform/wayland/wayland_backend_state.h"

const LayerBackendTable& LayerWaylandBackend() {
  static const LayerBackendTable table = {
      LayerWaylandCreateWindow, LayerWaylandDestroyWindow, LayerWaylandSetTitle,
      LayerWaylandShow,         LayerWaylandHide,          LayerWaylandIconify,
      LayerWaylandFill,         LayerWaylandPresent,       LayerWaylandNextEvent,
      LayerWaylandShutdown,     LayerWaylandSharedMemorySegments,
      // Every frame goes through a memory file the compositor maps.
      nullptr,                  nullptr,
  };
  return table;
}
