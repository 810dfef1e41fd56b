// The window system under the layer: the few things the Win32 side asks of
// it, in the layer's own terms. user32.cpp and gdi32.cpp call only these;
// each backend (platform/x11/, platform/wayland/) provides all of them as a
// table that layer_backend_dispatch.cpp calls through (a test's fake backend
// and the web page's, platform/web/, provide them directly), and no type of
// a window system appears here.
#pragma once

#include <cstdint>

#include "platform/layer_rect.h"

// A backend's window: only the backend knows what it holds.
struct LayerBackendWindow;

struct LayerBackendWindowDescription {
  const char* title;        // the caption, UTF-8 or plain ASCII
  const char* programName;  // what desktops match the program by
  bool hasPosition;         // else the window system places it
  int x;
  int y;
  int width;   // the drawable area, all of it client area
  int height;
};

// The pixels a present reads: 32-bit pixels 0x00RRGGBB (blue, green, red,
// reserved in memory), rows width x 4 bytes with no gap. bottomUp: the first
// row in memory is the bottom row of the picture, as in a DIB with a positive
// height.
struct LayerPixels {
  const uint8_t* bits;
  int width;
  int height;
  bool bottomUp;
  // With zeroOutside, every row of the picture outside [nonZeroTop,
  // nonZeroBottom) is all zero (a new DIB of which only those rows were
  // written): a present may leave those rows out of memory it knows to be
  // zero already.
  bool zeroOutside;
  int nonZeroTop;
  int nonZeroBottom;
};

enum class LayerEventKind {
  kExposed,         // the window's content was lost and must be drawn again
  kMapped,          // it became visible
  kUnmapped,        // it stopped being visible (hidden or iconified)
  kResized,         // its drawable area is now width x height
  kCloseRequested,  // the user or the window manager asks it to close
  kDestroyed,       // someone else destroyed it; it is gone for good
};

struct LayerEvent {
  LayerEventKind kind;
  LayerBackendWindow* window;
  int width;
  int height;
};

// Null when the window cannot be made (no memory for it).
LayerBackendWindow* LayerBackendCreateWindow(const LayerBackendWindowDescription& description);
// Frees the window; also for one that another client already destroyed.
void LayerBackendDestroyWindow(LayerBackendWindow* window);
void LayerBackendSetTitle(LayerBackendWindow* window, const char* title);
void LayerBackendShow(LayerBackendWindow* window);
void LayerBackendHide(LayerBackendWindow* window);
void LayerBackendIconify(LayerBackendWindow* window);
// Fills the whole window with one colour (0x00RRGGBB).
void LayerBackendFill(LayerBackendWindow* window, uint32_t rgb);
// Shows `area` (window coordinates) of the window from the picture's pixels
// at (area.left + sourceX, area.top + sourceY), as one update: the window
// shows the whole rectangle of this present or none of it. `area` lies
// within the window and, shifted, within the pixels. The pixels may change
// as soon as the call returns. Returns false, having sent nothing, when the
// memory the present needs (staging areas, here or in the window system)
// cannot be had; what the window shows is then unknown to the caller.
bool LayerBackendPresent(LayerBackendWindow* window, const LayerPixels& pixels,
                         const LayerRect& area, int sourceX, int sourceY);
// The next event, if one has come; with `wait`, blocks until one does,
// using no processor time meanwhile.
bool LayerBackendNextEvent(LayerEvent* event, bool wait);
// Sends what is queued and closes the connection, at the end of the process.
void LayerBackendShutdown();
// Shared-memory segments the backend holds right now (0 when it uses none):
// X11's staging areas, Wayland's windows' buffer memory files.
int LayerBackendSharedMemorySegments();
