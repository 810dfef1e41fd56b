/*
 * Runs a test's compositor through a starter process and records what that process reports about
 * it. A start parses one line of the starter's output into the caller's record, then changes this
 * process's own environment, so only programs launched afterwards inherit it. A stop signals the
 * starter, not the compositor, using the pid kept in the record.
 */
#include "tests/wayland/wayland_compositor.h"

#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "tests/platform/starter_process.h"
#include "tests/wayland/test_helpers.h"

const char* CompositorName(CompositorKind kind) {
  switch (kind) {
    case CompositorKind::kWeston:
      return "weston";
    case CompositorKind::kSway:
      return "sway";
    case CompositorKind::kKwin:
      return "kwin";
    case CompositorKind::kMutter:
      return "mutter";
  }
  return "?";
}

bool StartWaylandCompositor(CompositorKind kind, bool xwayland, WaylandCompositor* compositor) {
  compositor->kind = kind;
  // sway's, KWin's and mutter's log holds every client request, for the
  // commit counts.
  setenv("WAYLAND_COMPOSITOR_PROTOCOL_LOG", "1", 1);
  std::vector<std::string> arguments = {VELMORAN_WAYLAND_COMPOSITOR_SCRIPT, "serve", CompositorName(kind), "-"};
  if (xwayland) arguments.push_back("xwayland");
  std::string line;
  const bool read = RunStarter(arguments, &compositor->starterPid, &line);
  std::istringstream fields(line);
  std::string pid;
  std::string swaySocket;
  std::string xDisplay;
  std::string bus;
  // All six fields must be present, as a dash holds the place of an absent one: "/tmp/a wayland-1
  // 42 - :3 -" gives pid 42, display ":3" and empty sway socket and bus.
  if (read &&
      fields >> compositor->runtimeDir >> compositor->socket >> pid >> swaySocket >> xDisplay >> bus) {
    compositor->pid = std::atoi(pid.c_str());
    compositor->swaySocket = swaySocket == "-" ? "" : swaySocket;
    compositor->xDisplay = xDisplay == "-" ? "" : xDisplay;
    compositor->busAddress = bus == "-" ? "" : bus;
    compositor->logPath = compositor->runtimeDir + "/compositor.log";
    setenv("WAYLAND_DISPLAY", compositor->socket.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", compositor->runtimeDir.c_str(), 1);
    if (!compositor->swaySocket.empty()) setenv("SWAYSOCK", compositor->swaySocket.c_str(), 1);
    if (!compositor->busAddress.empty()) setenv("DBUS_SESSION_BUS_ADDRESS", compositor->busAddress.c_str(), 1);
    // Removed even with XWayland; a test wanting X11 sets it from xDisplay.
    unsetenv("DISPLAY");
    return true;
  }
  std::fprintf(stderr, "could not start %s through %s (its reasons are above)\n", CompositorName(kind),
               VELMORAN_WAYLAND_COMPOSITOR_SCRIPT);
  // Ends a starter that ran but gave no usable line.
  StopWaylandCompositor(compositor);
  return false;
}

void StopWaylandCompositor(WaylandCompositor* compositor) {
  // Makes a repeated stop harmless, since the pid is reset below.
  if (compositor->starterPid > 0) {
    kill(compositor->starterPid, SIGTERM);
    int status;
    // Blocks until the starter has exited, and reaps it.
    waitpid(compositor->starterPid, &status, 0);
    compositor->starterPid = -1;
    compositor->pid = -1;
  }
}

std::string CompositorLog(const WaylandCompositor& compositor) { return ReadWholeFile(compositor.logPath); }
