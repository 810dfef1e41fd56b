// The web backend's own records, shared by the files of platform/web/, and
// the page's side of it: the functions of web_page_library.js, which the
// program imports from the page's script. Only this folder knows the page.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/layer_backend.h"

// What the page tells of its window, in the order of its records' kinds
// (web_page_library.js): a record is three ints, kind, width, height.
enum LayerWebEventKind {
  kLayerWebMapped = 0,
  kLayerWebUnmapped = 1,
  kLayerWebResized = 2,
  kLayerWebCloseRequested = 3,
};

extern "C" {
// Opens the page's window frame with this caption and client size; 0 when
// the page has no frame for it or one is open already (the page has one).
int velmoran_page_open_window(const char* title, int width, int height);
void velmoran_page_close_window();
void velmoran_page_set_title(const char* title);
void velmoran_page_show(int shown);
void velmoran_page_fill(uint32_t rgb);
// Puts width x height RGBA pixels (rows with no gap) into the canvas at
// (left, top) as one putImageData; 0 when the canvas refused them.
int velmoran_page_put(const uint8_t* rgba, int left, int top, int width, int height);
// Takes the oldest record the page has queued into record[0..2]; 0 when
// none is queued.
int velmoran_page_next_event(int* record);
// Returns to the browser and comes back in a later task: at once (the next
// zero-delay task), or with forEvent only once the page has queued a
// record. The WebAssembly stack is suspended meanwhile (Asyncify).
void velmoran_page_wait(int forEvent);
// Takes back everything the page set up: listeners, observers, the channel.
void velmoran_page_shutdown();
}

struct LayerBackendWindow {
  // The present's pixels in the canvas's order (RGBA), kept between
  // presents and grown as areas need; null until the first present.
  uint8_t* staging;
  size_t stagingBytes;
};

// The page's one window, or null while none is open.
extern LayerBackendWindow* LayerWebWindow;
