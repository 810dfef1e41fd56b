// A private headless Wayland compositor (weston, sway, KWin or mutter) for one test,
// started through the project's one starter (scripts/wayland_compositor.sh
// serve): a runtime directory of its own, its socket checked to answer.
// WAYLAND_DISPLAY, XDG_RUNTIME_DIR (and SWAYSOCK for sway, the session bus's
// DBUS_SESSION_BUS_ADDRESS for KWin and mutter) are pointed at it and
// DISPLAY is removed, so that the programs the test starts can reach
// this compositor and nothing else. It is stopped through the starter,
// which removes the runtime directory.
#pragma once

#include <sys/types.h>

#include <string>

enum class CompositorKind { kWeston, kSway, kKwin, kMutter };

const char* CompositorName(CompositorKind kind);

struct WaylandCompositor {
  CompositorKind kind = CompositorKind::kWeston;
  pid_t starterPid = -1;
  pid_t pid = -1;  // the compositor's own
  std::string runtimeDir;
  std::string socket;     // its name in runtimeDir
  std::string swaySocket;  // sway's IPC socket
  std::string xDisplay;   // ":N" of its XWayland, when asked for
  std::string busAddress;  // KWin's and mutter's private session bus
  std::string logPath;    // its standard output and error, in runtimeDir (sway,
                          // KWin, mutter: with every client request, see
                          // CommitCounter)
};

// Starts one (with its XWayland when `xwayland`); false, with the reason on
// stderr, when it did not start.
bool StartWaylandCompositor(CompositorKind kind, bool xwayland, WaylandCompositor* compositor);
void StopWaylandCompositor(WaylandCompositor* compositor);
// The compositor's log so far.
std::string CompositorLog(const WaylandCompositor& compositor);
