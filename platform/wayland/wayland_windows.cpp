// Top-level Wayland windows: the surface with its xdg_toplevel role and
// decorations, made when the window is shown and destroyed when it is
// hidden; the configures and close requests of both kinds of role; and the
// frame callbacks by which the window counts as shown or not.
//
// Wayland says nothing when a window is minimised or out of sight (before
// xdg-shell 6's suspended state): the compositor just stops answering the
// frame callbacks. A window whose callback stays unanswered for a quarter of
// a second counts as unmapped, so the program stops painting and waits;
// the callback's answer, or a configure, maps it again and exposes it.
#include <algorithm>
#include <cstdio>
#include <new>
#include <vector>

#include "platform/layer_memory.h"
#include "platform/layer_objects.h"
#include "platform/wayland/wayland_backend_state.h"

constexpr int kFrameOverdueMs = 250;

static std::vector<LayerBackendWindow*> Windows;

LayerBackendWindow* LayerWaylandCreateWindow(const LayerBackendWindowDescription& description) {
  LayerWaylandConnect();
  // Null, as the layer expects, when memory for the records cannot be had.
  LayerBackendWindow* window = LayerNew<LayerBackendWindow>();
  if (window == nullptr) return nullptr;
  try {
    window->title = description.title;
    window->appId = description.programName;
  } catch (const std::bad_alloc&) {
    delete window;
    return nullptr;
  }
  window->width = description.width;
  window->height = description.height;
  window->lastWritten = -1;
  if (!LayerAppend(Windows, window)) {
    delete window;
    return nullptr;
  }
  return window;
}

// ---- The backend's own role objects.

static void LayerWaylandToplevelConfigure(void* data, xdg_toplevel*, int32_t width, int32_t height,
                                          wl_array* states) {
  auto* window = static_cast<LayerBackendWindow*>(data);
  window->pendingWidth = width;
  window->pendingHeight = height;
  window->pendingSuspended = false;
  // The suspended state (9) comes from xdg-shell 6, newer than the
  // generated code.
  constexpr uint32_t kSuspended = 9;
  const auto* state = static_cast<const uint32_t*>(states->data);
  for (size_t i = 0; i < states->size / sizeof(uint32_t); ++i)
    if (state[i] == kSuspended) window->pendingSuspended = true;
}

static void LayerWaylandToplevelClose(void* data, xdg_toplevel*) {
  LayerWaylandOnClose(static_cast<LayerBackendWindow*>(data));
}

static void LayerWaylandToplevelBounds(void*, xdg_toplevel*, int32_t, int32_t) {}
static void LayerWaylandToplevelCapabilities(void*, xdg_toplevel*, wl_array*) {}

static const xdg_toplevel_listener ToplevelListener = {
    LayerWaylandToplevelConfigure, LayerWaylandToplevelClose, LayerWaylandToplevelBounds,
    LayerWaylandToplevelCapabilities};

// The end of a configure: acked before anything is drawn for it.
static void LayerWaylandSurfaceConfigure(void* data, xdg_surface* xdgSurface, uint32_t serial) {
  auto* window = static_cast<LayerBackendWindow*>(data);
  xdg_surface_ack_configure(xdgSurface, serial);
  LayerWaylandOnConfigure(window, window->pendingWidth, window->pendingHeight,
                          window->pendingSuspended);
}

static const xdg_surface_listener SurfaceListener = {LayerWaylandSurfaceConfigure};

// The compositor's answer to the decoration mode asked for; the window
// looks the same either way, so nothing follows from it.
static void LayerWaylandDecorationConfigure(void*, zxdg_toplevel_decoration_v1*, uint32_t) {}

static const zxdg_toplevel_decoration_v1_listener DecorationListener = {
    LayerWaylandDecorationConfigure};

static void LayerWaylandMakeToplevel(LayerWaylandConnection& wayland, LayerBackendWindow* window) {
  window->xdgSurface = xdg_wm_base_get_xdg_surface(wayland.wmBase, window->surface);
  xdg_surface_add_listener(window->xdgSurface, &SurfaceListener, window);
  window->toplevel = xdg_surface_get_toplevel(window->xdgSurface);
  xdg_toplevel_add_listener(window->toplevel, &ToplevelListener, window);
  xdg_toplevel_set_title(window->toplevel, window->title.c_str());
  xdg_toplevel_set_app_id(window->toplevel, window->appId.c_str());
  if (wayland.decorationManager != nullptr) {
    window->decoration =
        zxdg_decoration_manager_v1_get_toplevel_decoration(wayland.decorationManager, window->toplevel);
    zxdg_toplevel_decoration_v1_add_listener(window->decoration, &DecorationListener, window);
    zxdg_toplevel_decoration_v1_set_mode(window->decoration,
                                         ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
  }
  // The first commit carries no buffer: it asks for the first configure.
  wl_surface_commit(window->surface);
}

// Whether the window counts as shown; one that comes into sight is exposed,
// as its content must be drawn again.
static void LayerWaylandSetMapped(LayerBackendWindow* window, bool mapped) {
  if (window->mapped == mapped) return;
  window->mapped = mapped;
  if (!mapped) {
    LayerWaylandQueueEvent(LayerEventKind::kUnmapped, window);
    return;
  }
  LayerWaylandQueueEvent(LayerEventKind::kMapped, window);
  LayerWaylandQueueEvent(LayerEventKind::kExposed, window);
}

// ---- Configures and close requests, from either kind of role.

void LayerWaylandOnConfigure(LayerBackendWindow* window, int width, int height, bool suspended) {
  window->configured = true;
  const bool resized = width > 0 && height > 0 && (width != window->width || height != window->height);
  if (resized) {
    window->width = width;
    window->height = height;
  }
  // Each configure tries the size again. The layer hears nothing of a size
  // that no buffer can hold, so the program makes no picture of it: the
  // window just counts as unmapped.
  window->sizeRefused = false;
  if (!LayerWaylandBuffersCanHold(window->width, window->height))
    LayerWaylandCannotShow(window, "a Wayland shared-memory buffer holds at most 2 GiB", true);
  else if (resized)
    LayerWaylandQueueEvent(LayerEventKind::kResized, window, width, height);
  // A frame callback still awaited is timed afresh from a configure that
  // maps the window.
  if (!window->sizeRefused) {
    if (!suspended && !window->mapped) window->frameAskedAt = LayerWaylandNow();
    LayerWaylandSetMapped(window, !suspended);
  }
  if (window->minimiseWhenConfigured) {
    window->minimiseWhenConfigured = false;
    LayerWaylandIconify(window);
  }
}

void LayerWaylandOnClose(LayerBackendWindow* window) {
  LayerWaylandQueueEvent(LayerEventKind::kCloseRequested, window);
}

void LayerWaylandCannotShow(LayerBackendWindow* window, const char* why, bool forGood) {
  if (window->refusedWidth != window->width || window->refusedHeight != window->height) {
    window->refusedWidth = window->width;
    window->refusedHeight = window->height;
    std::fprintf(stderr, "%s: the window cannot be shown at %d x %d: %s\n", LayerProgramName(),
                 window->width, window->height, why);
  }
  if (!forGood) return;
  window->sizeRefused = true;
  LayerWaylandSetMapped(window, false);
}

// ---- Frame callbacks.

static void LayerWaylandFrameDone(void* data, wl_callback* callback, uint32_t) {
  auto* window = static_cast<LayerBackendWindow*>(data);
  wl_callback_destroy(callback);
  window->frameCallback = nullptr;
  if (window->configured && !window->sizeRefused) LayerWaylandSetMapped(window, true);
}

static const wl_callback_listener FrameListener = {LayerWaylandFrameDone};

void LayerWaylandAskFrame(LayerBackendWindow* window) {
  if (window->frameCallback != nullptr) return;
  window->frameCallback = wl_surface_frame(window->surface);
  wl_callback_add_listener(window->frameCallback, &FrameListener, window);
  window->frameAskedAt = LayerWaylandNow();
}

void LayerWaylandCheckOverdueFrames() {
  const int64_t now = LayerWaylandNow();
  for (LayerBackendWindow* window : Windows) {
    if (!window->mapped || window->frameCallback == nullptr) continue;
    if (now - window->frameAskedAt >= kFrameOverdueMs) LayerWaylandSetMapped(window, false);
  }
}

int LayerWaylandMsUntilOverdue() {
  int64_t soonest = -1;
  const int64_t now = LayerWaylandNow();
  for (const LayerBackendWindow* window : Windows) {
    if (!window->mapped || window->frameCallback == nullptr) continue;
    const int64_t left = std::max<int64_t>(0, window->frameAskedAt + kFrameOverdueMs - now);
    if (soonest < 0 || left < soonest) soonest = left;
  }
  return static_cast<int>(soonest);
}

// ---- Showing and hiding.

void LayerWaylandShow(LayerBackendWindow* window) {
  if (window->surface != nullptr) return;
  LayerWaylandConnection& wayland = LayerWaylandConnect();
  window->surface = wl_compositor_create_surface(wayland.compositor);
  // Scale 1, as for a program that declares no DPI awareness: the
  // compositor scales the window up on a high-density output.
  if (wayland.compositorVersion >= 3) wl_surface_set_buffer_scale(window->surface, 1);
  window->configured = false;
  if (wayland.decor != nullptr)
    LayerWaylandDecorate(wayland, window);
  else
    LayerWaylandMakeToplevel(wayland, window);
  LayerWaylandFlush();
}

// Destroys the surface and its role, which unmaps it.
static void LayerWaylandDestroySurface(LayerBackendWindow* window) {
  if (window->surface == nullptr) return;
  if (window->frameCallback != nullptr) wl_callback_destroy(window->frameCallback);
  window->frameCallback = nullptr;
  if (window->frame != nullptr) LayerWaylandLibdecorForget(window);
  if (window->decoration != nullptr) zxdg_toplevel_decoration_v1_destroy(window->decoration);
  if (window->toplevel != nullptr) xdg_toplevel_destroy(window->toplevel);
  if (window->xdgSurface != nullptr) xdg_surface_destroy(window->xdgSurface);
  wl_surface_destroy(window->surface);
  window->decoration = nullptr;
  window->toplevel = nullptr;
  window->xdgSurface = nullptr;
  window->surface = nullptr;
  window->configured = false;
  // The compositor may never release buffers of a surface it no longer has.
  LayerWaylandReleaseBuffers(window);
}

void LayerWaylandHide(LayerBackendWindow* window) {
  if (window->surface == nullptr) return;
  LayerWaylandDestroySurface(window);
  LayerWaylandFlush();
  window->minimiseWhenConfigured = false;
  LayerWaylandSetMapped(window, false);
}

void LayerWaylandIconify(LayerBackendWindow* window) {
  if (window->surface == nullptr) LayerWaylandShow(window);
  if (!window->configured) {
    window->minimiseWhenConfigured = true;
    return;
  }
  if (window->frame != nullptr)
    LayerWaylandLibdecorMinimise(window);
  else
    xdg_toplevel_set_minimized(window->toplevel);
  LayerWaylandFlush();
}

void LayerWaylandSetTitle(LayerBackendWindow* window, const char* title) {
  window->title = title;
  if (window->frame != nullptr)
    LayerWaylandLibdecorSetTitle(window);
  else if (window->toplevel != nullptr)
    xdg_toplevel_set_title(window->toplevel, title);
}

void LayerWaylandDestroyWindow(LayerBackendWindow* window) {
  LayerWaylandDestroySurface(window);
  LayerWaylandForgetEvents(window);
  std::erase(Windows, window);
  delete window;
  if (LayerWaylandConnectionIfOpen() != nullptr) LayerWaylandFlush();
}
