// The X11 backend as the layer calls it (layer_backend_table.h).
#include "platform/layer_backend_table.h"
#include "platform/x11/x11_backend_state.h"

// Gives the layer one constant table of this backend's functions; fetching it opens no X
// connection.
const LayerBackendTable& LayerX11Backend() {
  // Filled by position: Show, Hide and Iconify share a signature, so swapping them would still
  // compile.
  static const LayerBackendTable table = {
      LayerX11CreateWindow, LayerX11DestroyWindow, LayerX11SetTitle,  LayerX11Show,
      LayerX11Hide,         LayerX11Iconify,       LayerX11Fill,      LayerX11Present,
      LayerX11NextEvent,    LayerX11Shutdown,      LayerX11SharedMemorySegments,
      LayerX11AllowSharedMemory, LayerX11AllowSharedMemoryFiles,
  };
  return table;
}
