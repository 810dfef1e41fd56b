// layer_backend.h for a program built with one or more window systems: the
// first call chooses the window system (layer_window_system_choice.h) and
// every call goes through that backend's table. A choice that cannot be
// made (a forced system not built in, a name that is none) ends the process
// with one line and exit code 1, as an unreachable window system does.
#include <cstdio>
#include <cstdlib>

#include "platform/include/layer_live_objects.h"
#include "platform/layer_backend_table.h"
#include "platform/layer_objects.h"
#include "platform/layer_window_system_choice.h"

#ifdef VELMORAN_WINDOW_SYSTEM_X11
constexpr bool kX11Built = true;
#else
constexpr bool kX11Built = false;
#endif
#ifdef VELMORAN_WINDOW_SYSTEM_WAYLAND
constexpr bool kWaylandBuilt = true;
#else
constexpr bool kWaylandBuilt = false;
#endif

static const LayerBackendTable* Chosen = nullptr;

static const LayerBackendTable& LayerChosenBackend() {
  if (Chosen != nullptr) return *Chosen;
  const LayerWindowSystemChoice choice =
      LayerChooseWindowSystem(LayerReadWindowSystemEnvironment(kX11Built, kWaylandBuilt));
  if (!choice.ok) {
    std::fprintf(stderr, "%s: %s\n", LayerProgramName(), choice.error.c_str());
    std::exit(1);
  }
#ifdef VELMORAN_WINDOW_SYSTEM_X11
  if (choice.system == LayerWindowSystem::kX11) Chosen = &LayerX11Backend();
#endif
#ifdef VELMORAN_WINDOW_SYSTEM_WAYLAND
  if (choice.system == LayerWindowSystem::kWayland) Chosen = &LayerWaylandBackend();
#endif
  return *Chosen;
}

LayerBackendWindow* LayerBackendCreateWindow(const LayerBackendWindowDescription& description) {
  return LayerChosenBackend().createWindow(description);
}
void LayerBackendDestroyWindow(LayerBackendWindow* window) { LayerChosenBackend().destroyWindow(window); }
void LayerBackendSetTitle(LayerBackendWindow* window, const char* title) {
  LayerChosenBackend().setTitle(window, title);
}
void LayerBackendShow(LayerBackendWindow* window) { LayerChosenBackend().show(window); }
void LayerBackendHide(LayerBackendWindow* window) { LayerChosenBackend().hide(window); }
void LayerBackendIconify(LayerBackendWindow* window) { LayerChosenBackend().iconify(window); }
void LayerBackendFill(LayerBackendWindow* window, uint32_t rgb) { LayerChosenBackend().fill(window, rgb); }
bool LayerBackendPresent(LayerBackendWindow* window, const LayerPixels& pixels, const LayerRect& area,
                         int sourceX, int sourceY) {
  return LayerChosenBackend().present(window, pixels, area, sourceX, sourceY);
}
bool LayerBackendNextEvent(LayerEvent* event, bool wait) {
  return LayerChosenBackend().nextEvent(event, wait);
}
// Nothing to close when no window system was ever used.
void LayerBackendShutdown() {
  if (Chosen != nullptr) Chosen->shutdown();
}
int LayerBackendSharedMemorySegments() { return Chosen != nullptr ? Chosen->sharedMemorySegments() : 0; }

void LayerAllowSharedMemory(bool allow) {
  if (LayerChosenBackend().allowSharedMemory != nullptr) LayerChosenBackend().allowSharedMemory(allow);
}
void LayerAllowSharedMemoryFiles(bool allow) {
  if (LayerChosenBackend().allowSharedMemoryFiles != nullptr)
    LayerChosenBackend().allowSharedMemoryFiles(allow);
}
