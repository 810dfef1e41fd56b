// The page's window frame: one per page, drawn by the page around its
// canvas (web_page_library.js), with the caption, a close button and a
// corner to resize it by.
#include "platform/dib_write_watch.h"
#include "platform/layer_memory.h"
#include "platform/web/web_backend_state.h"

LayerBackendWindow* LayerWebWindow = nullptr;

// The page has one frame, so a second window cannot be had while the first
// is open; the position is the page's to choose.
LayerBackendWindow* LayerBackendCreateWindow(const LayerBackendWindowDescription& description) {
  if (LayerWebWindow != nullptr) return nullptr;
  LayerBackendWindow* window = LayerNew<LayerBackendWindow>(nullptr, size_t{0});
  if (window == nullptr) return nullptr;
  if (velmoran_page_open_window(description.title, description.width, description.height) == 0) {
    delete window;
    return nullptr;
  }
  LayerWebWindow = window;
  return window;
}

void LayerBackendDestroyWindow(LayerBackendWindow* window) {
  if (window == nullptr) return;
  if (window == LayerWebWindow) {
    velmoran_page_close_window();
    LayerWebWindow = nullptr;
  }
  LayerFreeDibMemory(window->staging, window->stagingBytes);
  delete window;
}

void LayerBackendSetTitle(LayerBackendWindow*, const char* title) { velmoran_page_set_title(title); }

// The page reports the frame mapped once it is shown in a visible page, and
// unmapped when it is hidden or the page is.
void LayerBackendShow(LayerBackendWindow*) { velmoran_page_show(1); }
void LayerBackendHide(LayerBackendWindow*) { velmoran_page_show(0); }

// A page has nowhere to keep an icon from which the user could restore the
// window, so the frame stays as it is; the page's own hiding (a background
// tab, a minimised browser) is what minimises the window.
void LayerBackendIconify(LayerBackendWindow*) {}

void LayerBackendFill(LayerBackendWindow*, uint32_t rgb) { velmoran_page_fill(rgb); }

void LayerBackendShutdown() { velmoran_page_shutdown(); }
