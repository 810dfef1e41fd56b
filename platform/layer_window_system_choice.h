// Which window system the layer draws through, decided from the environment
// when the first window system call is made: VELMORAN_WINDOW_SYSTEM=wayland or
// =x11 forces one; otherwise Wayland where a Wayland display is named
// (WAYLAND_DISPLAY, a connection handed over as WAYLAND_SOCKET, or the
// default socket wayland-0 in XDG_RUNTIME_DIR), and X11 everywhere else. A
// build with one window system only uses that one.
#pragma once

#include <string>

enum class LayerWindowSystem { kX11, kWayland };

struct LayerWindowSystemEnvironment {
  const char* forced;          // VELMORAN_WINDOW_SYSTEM, or null
  const char* waylandDisplay;  // WAYLAND_DISPLAY, or null
  const char* waylandSocket;   // WAYLAND_SOCKET, or null
  bool defaultSocketExists;    // $XDG_RUNTIME_DIR/wayland-0 exists
  bool x11Built;
  bool waylandBuilt;
};

struct LayerWindowSystemChoice {
  bool ok;
  LayerWindowSystem system;
  std::string error;  // when !ok: one line saying why there is none
};

LayerWindowSystemChoice LayerChooseWindowSystem(const LayerWindowSystemEnvironment& environment);

// The environment of this process, for the choice.
LayerWindowSystemEnvironment LayerReadWindowSystemEnvironment(bool x11Built, bool waylandBuilt);
