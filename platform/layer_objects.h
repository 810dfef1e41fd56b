// The layer's private records behind the Win32 handles, shared by its files.
// Everything here carries the Layer prefix; the Win32 names live in
// include/windows.h. One thread uses all of it, as the program has only one.
#pragma once

#include <windows.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <cstdint>

// ---- X connection (x11_connection.cpp).

struct LayerX11Connection {
  Display* display;
  int screen;
  Window root;
  Visual* visual;
  int depth;
  bool sharedMemoryOffered;  // MIT-SHM present and the server is local
  bool sharedMemory;         // offered, allowed, and no attach has failed
  Atom wmProtocols;
  Atom wmDeleteWindow;
  Atom netWmName;
  Atom netWmPid;
  Atom utf8String;
};

// Opens the connection on first use. A program cannot run without it, so a
// failure to open it ends the process with a message and exit code 1.
LayerX11Connection& LayerX11Connect();
// The connection if it is open, else null; never opens it.
LayerX11Connection* LayerX11ConnectionIfOpen();
// Closes the connection if it is open (flushing what is queued).
void LayerX11Disconnect();
// Attaches a shared-memory segment to the server under a temporary error
// handler; returns false (and stops using shared memory) when it fails.
bool LayerX11AttachSharedMemory(XShmSegmentInfo* segment);
// The process's own name, for messages and WM_CLASS.
const char* LayerProgramName();
void LayerSetProgramArguments(int argc, char** argv);
// The arguments as GetCommandLineA returns them (kernel32.cpp).
void LayerSetCommandLine(int argc, char** argv);

// ---- Rectangles in picture coordinates (y downwards, right and bottom exclusive).

struct LayerRect {
  int left;
  int top;
  int right;
  int bottom;
};

inline bool LayerRectIsEmpty(const LayerRect& r) { return r.left >= r.right || r.top >= r.bottom; }
LayerRect LayerRectUnion(const LayerRect& a, const LayerRect& b);
LayerRect LayerRectIntersection(const LayerRect& a, const LayerRect& b);

// ---- Windows (user32.cpp).

struct LayerWindow {
  Window xWindow;
  GC gc;
  WNDPROC proc;
  HBRUSH background;
  int width;   // the X window's size, which is all client area
  int height;
  bool shown;          // ShowWindow made it visible and no SW_HIDE since
  bool mapped;         // the server says it is mapped (MapNotify, no UnmapNotify since)
  bool minimised;      // unmapped while shown: the client area is empty
  bool updateInvalid;  // the update region; nothing the program calls validates it
  bool destroying;     // DestroyWindow is under way
  // What the window shows, so that an upload can send only what changed:
  // contentLost is set whenever the server may have lost or never had it
  // (Expose, map, resize); otherwise the window shows shownBitmapSerial.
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
  uint8_t* bits;
  XImage* image;          // over bits: the rows as they lie in memory
  bool usesSharedMemory;  // else bits came from calloc and uploads use XPutImage
  XShmSegmentInfo segment;
  bool uploadPending;     // a shared-memory upload the server may not have read yet
  LayerRect dirty;        // picture area written since the last upload
  uint64_t serial;        // unique for the life of the process
  const LayerWindow* lastUploadWindow;
  int selectedCount;      // DCs it is selected into; it cannot be deleted meanwhile
};

int LayerLiveWindowCount();
// The DC that GetDC hands out, and its release by ReleaseDC.
HDC LayerCreateWindowDc(LayerWindow* window);
bool LayerReleaseWindowDc(LayerWindow* window, HDC hdc);
