// The layer's private records behind the Win32 handles, shared by its Win32
// files. Everything here carries the Layer prefix; the Win32 names live in
// include/windows.h. One thread uses all of it, as the program has only one.
// Nothing here belongs to a window system: that is the backend's
// (layer_backend.h).
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "platform/dib_change_tracker.h"
#include "platform/layer_backend.h"
#include "platform/layer_rect.h"

// The process's own name, for messages (kernel32.cpp).
const char* LayerProgramName();
void LayerSetProgramArguments(int argc, char** argv);
// What desktops match the windows by: the id of the program's desktop entry
// where the program names one, whatever its file is called (a renamed or
// wrapped executable keeps its entry's icon and name); else the process's
// own name (kernel32.cpp).
void LayerSetDesktopId(const char* id);
const char* LayerDesktopId();
// The arguments as GetCommandLineA returns them (kernel32.cpp).
void LayerSetCommandLine(int argc, char** argv);

// ---- Windows (user32.cpp).

struct LayerWindow {
  LayerBackendWindow* backend;
  WNDPROC proc;
  HBRUSH background;
  int width;   // the backend window's size, which is all client area
  int height;
  bool shown;          // ShowWindow made it visible and no SW_HIDE since
  bool mapped;         // the window system says it is mapped (and not unmapped since)
  bool minimised;      // unmapped while shown: the client area is empty
  bool updateInvalid;  // the update region; nothing the program calls validates it
  bool destroying;     // DestroyWindow is under way
  // What the window shows, so that a transfer can send only what changed:
  // contentLost is set whenever the window system may have lost or never had
  // it (expose, map, resize); otherwise the window shows shownBitmapSerial.
  bool contentLost;
  uint64_t shownBitmapSerial;
  LayerRect shownArea;   // window coordinates last filled from that bitmap
  int shownOffsetX;      // bitmap x = window x + shownOffsetX
  int shownOffsetY;
};

LayerWindow* LayerFindWindow(HWND hwnd);
// Called when a window is destroyed: its device contexts stop referring to it.
void LayerForgetWindowDcs(LayerWindow* window);

// ---- GDI objects (gdi32.cpp).

struct LayerBitmap {
  int width;
  int height;
  bool bottomUp;  // positive biHeight: the first row in memory is the bottom row
  uint8_t* bits;  // the DIB's pixels, which the program may write at any time
  size_t bytes;
  // What changed in the pixels since the last transfer (to lastUploadWindow).
  LayerDibChangeTracker changes;
  uint64_t serial;        // unique for the life of the process
  const LayerWindow* lastUploadWindow;
  int selectedCount;      // DCs it is selected into; it cannot be deleted meanwhile
};

int LayerLiveWindowCount();
// The DC that GetDC hands out, and its release by ReleaseDC.
HDC LayerCreateWindowDc(LayerWindow* window);
bool LayerReleaseWindowDc(LayerWindow* window, HDC hdc);
