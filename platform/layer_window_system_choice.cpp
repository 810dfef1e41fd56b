// The choice of the window system (see layer_window_system_choice.h).
#include "platform/layer_window_system_choice.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

// A variable set to the empty string counts as unset, so an empty VELMORAN_WINDOW_SYSTEM forces
// nothing.
static bool LayerIsSet(const char* value) { return value != nullptr && value[0] != '\0'; }

// A forced name decides alone and is the one way to fail; the display variables and the socket
// matter only when both systems are built in.
LayerWindowSystemChoice LayerChooseWindowSystem(const LayerWindowSystemEnvironment& environment) {
  if (LayerIsSet(environment.forced)) {
    LayerWindowSystem system;
    bool built;
    if (std::strcmp(environment.forced, "wayland") == 0) {
      system = LayerWindowSystem::kWayland;
      built = environment.waylandBuilt;
    } else if (std::strcmp(environment.forced, "x11") == 0) {
      system = LayerWindowSystem::kX11;
      built = environment.x11Built;
    } else {
      // kX11 only fills the field here: callers must test `ok` before they read `system`.
      return {false, LayerWindowSystem::kX11,
              std::string("VELMORAN_WINDOW_SYSTEM=") + environment.forced +
                  " names no window system (wayland or x11)"};
    }
    if (!built)
      return {false, system,
              std::string("VELMORAN_WINDOW_SYSTEM=") + environment.forced +
                  " asks for a window system this program was built without"};
    return {true, system, {}};
  }
  if (!environment.waylandBuilt) return {true, LayerWindowSystem::kX11, {}};
  if (!environment.x11Built) return {true, LayerWindowSystem::kWayland, {}};
  // One sign of Wayland is enough, even if X11 could be used too; with none, X11 is taken.
  const bool waylandNamed = LayerIsSet(environment.waylandDisplay) ||
                            LayerIsSet(environment.waylandSocket) || environment.defaultSocketExists;
  return {true, waylandNamed ? LayerWindowSystem::kWayland : LayerWindowSystem::kX11, {}};
}

LayerWindowSystemEnvironment LayerReadWindowSystemEnvironment(bool x11Built, bool waylandBuilt) {
  // Zeroing keeps defaultSocketExists false when XDG_RUNTIME_DIR is unset or empty.
  LayerWindowSystemEnvironment environment = {};
  // getenv returns pointers into the process's environment, so the result must be used before
  // these variables are changed.
  environment.forced = std::getenv("VELMORAN_WINDOW_SYSTEM");
  environment.waylandDisplay = std::getenv("WAYLAND_DISPLAY");
  environment.waylandSocket = std::getenv("WAYLAND_SOCKET");
  const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
  if (LayerIsSet(runtimeDir)) {
    // wayland-0 is the name Wayland clients try when WAYLAND_DISPLAY is unset.
    const std::string socket = std::string(runtimeDir) + "/wayland-0";
    struct stat status;
    // A missing path or a plain file of that name does not count; nothing connects to the socket
    // here.
    environment.defaultSocketExists = stat(socket.c_str(), &status) == 0 && S_ISSOCK(status.st_mode);
  }
  environment.x11Built = x11Built;
  environment.waylandBuilt = waylandBuilt;
  return environment;
}
