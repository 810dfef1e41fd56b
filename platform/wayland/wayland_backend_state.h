// The Wayland backend's own records, shared by the files of platform/wayland/.
// Only this folder includes Wayland and libdecor headers.
//
// A window shown is a wl_surface with the xdg_toplevel role, set up either
// by the backend itself (with the compositor's decorations through
// xdg-decoration where it offers them, or none) or by libdecor, which draws
// the decorations in the program. Both feed the same configure and close
// handling (LayerWaylandOnConfigure, LayerWaylandOnClose). Hiding destroys
// the surface and its role; showing makes them afresh.
#pragma once

#include <wayland-client.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/layer_backend.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

struct libdecor;
struct libdecor_frame;

// Buffers per window. A compositor may hold two: the one on the screen,
// until its next repaint, and the one committed last, until the next commit
// takes its place (KWin does so). With three, the program had one buffer to
// write, and each frame waited for the compositor to read the commit before
// and release the buffer it replaced: a round trip through both processes
// per frame. A fourth keeps a commit in flight while the next frame is
// written, so the frames come as fast as the program draws them.
constexpr int kLayerWaylandBuffers = 4;

struct LayerWaylandBuffer {
  wl_buffer* buffer;  // null while the window has no buffers
  uint8_t* pixels;    // its memory file's mapping, rows upright
  bool held;          // attached, and the compositor has not released it yet
  // What frames since this buffer's own changed: the part to bring up to
  // date before it is shown again.
  LayerRect stale;
};

struct LayerBackendWindow {
  std::string title;
  std::string appId;
  int width;  // the surface's size, which is all client area
  int height;
  bool minimiseWhenConfigured;  // iconified before the first configure

  // While shown: the surface and its role.
  wl_surface* surface;
  xdg_surface* xdgSurface;  // the backend's own role objects ...
  xdg_toplevel* toplevel;
  zxdg_toplevel_decoration_v1* decoration;
  libdecor_frame* frame;    // ... or libdecor's
  bool configured;  // the first configure is acked: the surface may be drawn
  bool mapped;      // the layer was last told that it is mapped
  // The size and states of the toplevel's configure, applied with the
  // xdg_surface configure that ends it.
  int pendingWidth;
  int pendingHeight;
  bool pendingSuspended;

  // The window's size cannot be shown (no buffer holds it): it counts as
  // unmapped until the next configure. The size last said to be one that
  // cannot be shown, so that it is said once.
  bool sizeRefused;
  int refusedWidth;
  int refusedHeight;

  // The frame callback of the last commit, until it is answered, and when it
  // was asked for (milliseconds of the monotonic clock).
  wl_callback* frameCallback;
  int64_t frameAskedAt;

  // The buffers, each in a memory file of its own that the compositor maps.
  size_t bufferBytes;  // each one's; 0 while there are none
  int bufferWidth;
  int bufferHeight;
  LayerWaylandBuffer buffers[kLayerWaylandBuffers];
  int lastWritten;  // the buffer of the last frame, or -1
};

struct LayerWaylandConnection {
  wl_display* display;
  const char* name;  // the compositor's socket, for messages
  wl_registry* registry;
  wl_compositor* compositor;
  uint32_t compositorVersion;
  wl_shm* shm;
  xdg_wm_base* wmBase;
  zxdg_decoration_manager_v1* decorationManager;  // null where not offered
  bool subcompositorOffered;  // libdecor draws its decorations in subsurfaces
  libdecor* decor;  // the decorations' library, where it draws them
};

// ---- The connection (wayland_connection.cpp).

// Opens the connection on first use; without it the program cannot run, so
// a failure ends the process with one line and exit code 1.
LayerWaylandConnection& LayerWaylandConnect();
LayerWaylandConnection* LayerWaylandConnectionIfOpen();
// Ends the process with one line and exit code 1: the compositor went away
// or reported a protocol error.
[[noreturn]] void LayerWaylandConnectionFailed();
// Sends what is queued, waiting while the socket is full.
void LayerWaylandFlush();
// Reads and handles what the compositor sent, waiting at most timeoutMs
// (-1: without limit, 0: not at all) for something to come.
void LayerWaylandPump(int timeoutMs);
int64_t LayerWaylandNow();

// ---- Windows (wayland_windows.cpp).

LayerBackendWindow* LayerWaylandCreateWindow(const LayerBackendWindowDescription& description);
void LayerWaylandDestroyWindow(LayerBackendWindow* window);
void LayerWaylandSetTitle(LayerBackendWindow* window, const char* title);
void LayerWaylandShow(LayerBackendWindow* window);
void LayerWaylandHide(LayerBackendWindow* window);
void LayerWaylandIconify(LayerBackendWindow* window);
// A configure, acked: width or height 0 keeps the current size; suspended
// means the compositor shows the window nowhere.
void LayerWaylandOnConfigure(LayerBackendWindow* window, int width, int height, bool suspended);
void LayerWaylandOnClose(LayerBackendWindow* window);
// Asks for a frame callback with the next commit, unless one is awaited.
void LayerWaylandAskFrame(LayerBackendWindow* window);
// Windows whose frame callback is overdue count as unmapped from now on.
void LayerWaylandCheckOverdueFrames();
// Milliseconds until the next frame callback falls overdue, or -1.
int LayerWaylandMsUntilOverdue();
// No buffers of the window's size can be had (`why`), which is said once
// for the size. Where none of that size can ever be had (forGood), the
// window counts as unmapped until the compositor's next configure, so
// nothing is drawn meanwhile; else the next frame tries again, as memory
// may come back.
void LayerWaylandCannotShow(LayerBackendWindow* window, const char* why, bool forGood);

// ---- libdecor (wayland_libdecor.cpp).

// Loads libdecor and starts it on the connection; false (with one line said)
// where it is not installed or does not start.
bool LayerWaylandStartLibdecor(LayerWaylandConnection& connection);
// After a roundtrip that has let libdecor see the compositor's globals:
// where it found them wanting, it is given up (with one line said) and the
// windows go undecorated, as without libdecor.
void LayerWaylandCheckLibdecorStarted(LayerWaylandConnection& connection);
// Gives the surface the toplevel role through libdecor and maps it.
void LayerWaylandDecorate(LayerWaylandConnection& connection, LayerBackendWindow* window);
void LayerWaylandLibdecorSetTitle(LayerBackendWindow* window);
void LayerWaylandLibdecorMinimise(LayerBackendWindow* window);
// Ends the window's libdecor frame, which destroys its role objects.
void LayerWaylandLibdecorForget(LayerBackendWindow* window);
// Ends libdecor's use of the connection, at its close.
void LayerWaylandStopLibdecor(LayerWaylandConnection& connection);

// ---- Buffers and presents (wayland_buffers.cpp).

// Whether buffers of this size can be made at all: each is one wl_shm pool,
// whose size is a 32-bit number of bytes.
bool LayerWaylandBuffersCanHold(int width, int height);
void LayerWaylandFill(LayerBackendWindow* window, uint32_t rgb);
// False, having sent nothing, when the buffers' memory cannot be had.
bool LayerWaylandPresent(LayerBackendWindow* window, const LayerPixels& pixels, const LayerRect& area,
                         int sourceX, int sourceY);
// Gives the buffers and their memory back (a hidden or destroyed window).
void LayerWaylandReleaseBuffers(LayerBackendWindow* window);
int LayerWaylandSharedMemorySegments();

// ---- Events (wayland_events.cpp).

void LayerWaylandQueueEvent(LayerEventKind kind, LayerBackendWindow* window, int width = 0,
                            int height = 0);
// Drops the queued events of a window that is going.
void LayerWaylandForgetEvents(const LayerBackendWindow* window);
// Whether events wait for the layer to take them.
bool LayerWaylandEventsQueued();
bool LayerWaylandNextEvent(LayerEvent* event, bool wait);
void LayerWaylandShutdown();
