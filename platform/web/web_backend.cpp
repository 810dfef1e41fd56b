// layer_backend.h in the browser: the page is the one window system, so the
// web backend provides the layer's backend functions itself, each from the
// file of its part. The calls are direct, and so are those down to the
// page's wait: Asyncify finds from them alone the few functions that are on
// the stack when the program waits, and leaves every other one as it is.
#include "platform/include/layer_live_objects.h"
#include "platform/web/web_backend_state.h"

LayerBackendWindow* LayerBackendCreateWindow(const LayerBackendWindowDescription& description) {
  return LayerWebCreateWindow(description);
}
void LayerBackendDestroyWindow(LayerBackendWindow* window) { LayerWebDestroyWindow(window); }
void LayerBackendSetTitle(LayerBackendWindow* window, const char* title) {
  LayerWebSetTitle(window, title);
}
void LayerBackendShow(LayerBackendWindow* window) { LayerWebShow(window); }
void LayerBackendHide(LayerBackendWindow* window) { LayerWebHide(window); }
void LayerBackendIconify(LayerBackendWindow* window) { LayerWebIconify(window); }
void LayerBackendFill(LayerBackendWindow* window, uint32_t rgb) { LayerWebFill(window, rgb); }
bool LayerBackendPresent(LayerBackendWindow* window, const LayerPixels& pixels, const LayerRect& area,
                         int sourceX, int sourceY) {
  return LayerWebPresent(window, pixels, area, sourceX, sourceY);
}
bool LayerBackendNextEvent(LayerEvent* event, bool wait) { return LayerWebNextEvent(event, wait); }
void LayerBackendShutdown() { LayerWebShutdown(); }
// The page shares no memory with anyone: the canvas copies each present.
int LayerBackendSharedMemorySegments() { return 0; }

// The tests' switches between kinds of shared memory: the page has none.
void LayerAllowSharedMemory(bool) {}
void LayerAllowSharedMemoryFiles(bool) {}
