// The X11 backend's own records, shared by the files of platform/x11/. Only
// this folder includes X11 headers.
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <signal.h>
#include <sys/time.h>

#include <cstddef>

#include "platform/layer_backend.h"

struct LayerBackendWindow {
  Window xWindow;
  GC gc;
  // Destroyed by another client: the id names nothing any more, so nothing
  // is sent for it and errors naming it are expected.
  bool gone;
  int width;   // its size as last configured
  int height;
  // Where a frame too big for one request is put together in the server
  // before one copy shows it (x11_present.cpp); None until one is needed,
  // and again after a resize.
  Pixmap framePixmap = None;
  int framePixmapWidth = 0;
  int framePixmapHeight = 0;
};

struct LayerX11Connection {
  Display* display;
  int screen;
  Window root;
  Visual* visual;
  int depth;
  // The largest request, in words, as the setup says (at least 4096, or the
  // connection is not opened), and with BIG-REQUESTS (0 without it).
  size_t largestRequestWords;
  size_t largestBigRequestWords;
  bool sharedMemoryOffered;  // MIT-SHM present and the server is local
  bool sharedMemory;         // offered, allowed, and no attach has failed
  // The server takes memory files (MIT-SHM 1.2) over a Unix socket, which
  // can carry their descriptors.
  bool sharedMemoryFilesOffered;
  bool sharedMemoryFiles;    // offered, allowed, and none has failed
  int shmCompletionType;     // the event type of ShmCompletion
  Atom wmProtocols;
  Atom wmDeleteWindow;
  Atom netWmPing;
  Atom netWmName;
  Atom netWmPid;
  Atom netWmWindowType;
  Atom netWmWindowTypeNormal;
  Atom utf8String;
};

// ---- The first exchange (x11_first_exchange.cpp).

// Bounds the connection's first exchange in time, from here to its end: a
// server that has not finished it within a few seconds ends the program
// with one line and exit code 1.
struct LayerX11FirstExchangeBound {
  struct sigaction previousAction = {};
  itimerval previousTimer = {};
  // SIGALRM was blocked (as a parent may leave it) and is let through for
  // the exchange.
  bool unblocked = false;
};
void LayerX11BoundFirstExchange(LayerX11FirstExchangeBound* bound);
void LayerX11EndFirstExchangeBound(const LayerX11FirstExchangeBound& bound);
// Opens the display named by DISPLAY, or ends the program with one line
// that says why, with the X library's own words.
Display* LayerX11OpenDisplay();
// Checks what the server's connection setup said against what the layer
// relies on, and ends the program with one line where it falls short.
void LayerX11CheckSetup(Display* display, int screenNumber);

// ---- The connection (x11_connection.cpp).

// Opens the connection on first use. A program cannot run without it, so a
// failure to open it ends the process with a message and exit code 1.
LayerX11Connection& LayerX11Connect();
// The connection if it is open, else null; never opens it.
LayerX11Connection* LayerX11ConnectionIfOpen();

// ---- The backend's table (x11_backend_table.cpp): layer_backend.h's
// functions, each in the file of its part.

LayerBackendWindow* LayerX11CreateWindow(const LayerBackendWindowDescription& description);
void LayerX11DestroyWindow(LayerBackendWindow* window);
void LayerX11SetTitle(LayerBackendWindow* window, const char* title);
void LayerX11Show(LayerBackendWindow* window);
void LayerX11Hide(LayerBackendWindow* window);
void LayerX11Iconify(LayerBackendWindow* window);
void LayerX11Fill(LayerBackendWindow* window, uint32_t rgb);
bool LayerX11Present(LayerBackendWindow* window, const LayerPixels& pixels, const LayerRect& area,
                     int sourceX, int sourceY);
bool LayerX11NextEvent(LayerEvent* event, bool wait);
void LayerX11Shutdown();
int LayerX11SharedMemorySegments();
void LayerX11AllowSharedMemory(bool allow);
void LayerX11AllowSharedMemoryFiles(bool allow);

// ---- Windows (x11_windows.cpp).

// The live window with this id, or null.
LayerBackendWindow* LayerX11FindWindow(Window xWindow);
// Whether the id named a window of ours that another client destroyed.
bool LayerX11WasDestroyedElsewhere(XID id);
// The pixels of the largest live window, in bytes: what staging memory is
// kept for.
size_t LayerX11LargestWindowBytes();

// ---- Shared memory for the staging areas (x11_shared_memory.cpp).

struct LayerX11SharedMemory {
  // shmseg names it to the server, shmaddr is its mapping here.
  XShmSegmentInfo segment;
  XImage* image;    // over the memory, for XShmPutImage
  size_t bytes;     // 0 while there is none
  bool memoryFile;  // a memory file the server maps, else a System V segment
};

enum class LayerX11MadeMemory {
  kMade,
  kNoMemory,  // not this much now (address space, memory, the system's limits)
  kUnusable,  // no kind of shared memory works with this server
};

// Makes `bytes` of shared memory, mapped here and attached to the server: a
// memory file where the server takes them, else a System V segment. When a
// kind fails for a reason other than memory it is not tried again; kUnusable
// (and plain uploads from now on) when neither can be had. The record must
// stay where it is while the memory lives: its image points to its segment.
LayerX11MadeMemory LayerX11MakeSharedMemory(LayerX11Connection& x, size_t bytes,
                                            LayerX11SharedMemory* memory);
// Detaches the memory from the server and unmaps it here.
void LayerX11ReleaseSharedMemory(Display* display, LayerX11SharedMemory* memory);
// Destroys a staging image without freeing the memory under it.
void LayerX11DestroyStagingImage(XImage* image);

// ---- Presents (x11_present.cpp).

// A ShmCompletion arrived: its staging area may be written again.
void LayerX11OnCompletion(const XEvent& event);
// The request with this serial failed, so no completion will come for it.
void LayerX11OnRequestFailed(unsigned long serial);
// Gives the staging areas back, when the last window goes.
void LayerX11ReleaseStaging();
// Frees the window's frame pixmap, when its size changes or it goes.
void LayerX11ReleaseFramePixmap(Display* display, LayerBackendWindow* window);

// ---- Events (x11_events.cpp).

// Moves every event Xlib has queued into the backend's own queue, handling
// the ones that are the backend's alone (completions). Afterwards Xlib's
// queue is empty, so that reading the connection takes what is new.
void LayerX11TakeQueuedEvents();
