#include "tests/wayland/wayland_compositor.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "tests/platform/starter_output.h"

const char* CompositorName(CompositorKind kind) { return kind == CompositorKind::kWeston ? "weston" : "sway"; }

bool StartWaylandCompositor(CompositorKind kind, bool xwayland, WaylandCompositor* compositor) {
  compositor->kind = kind;
  // sway's log holds every client request, for the commit counts.
  setenv("WAYLAND_COMPOSITOR_PROTOCOL_LOG", "1", 1);
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return false;
  compositor->starterPid = fork();
  if (compositor->starterPid == 0) {
    // The starter, and through it the compositor, ends with the test, even
    // when the test dies.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    dup2(pipeEnds[1], 1);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    execlp("bash", "bash", VELMORAN_WAYLAND_COMPOSITOR_SCRIPT, "serve", CompositorName(kind),
           "-", xwayland ? "xwayland" : static_cast<char*>(nullptr),
           static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipeEnds[1]);
  std::string line;
  const bool read = compositor->starterPid > 0 && ReadStarterOutput(pipeEnds[0], &line);
  close(pipeEnds[0]);
  std::istringstream fields(line);
  std::string pid;
  std::string swaySocket;
  std::string xDisplay;
  if (read && fields >> compositor->runtimeDir >> compositor->socket >> pid >> swaySocket >> xDisplay) {
    compositor->pid = std::atoi(pid.c_str());
    compositor->swaySocket = swaySocket == "-" ? "" : swaySocket;
    compositor->xDisplay = xDisplay == "-" ? "" : xDisplay;
    compositor->logPath = compositor->runtimeDir + "/compositor.log";
    setenv("WAYLAND_DISPLAY", compositor->socket.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", compositor->runtimeDir.c_str(), 1);
    if (!compositor->swaySocket.empty()) setenv("SWAYSOCK", compositor->swaySocket.c_str(), 1);
    unsetenv("DISPLAY");
    return true;
  }
  std::fprintf(stderr, "could not start %s through %s (its reasons are above)\n", CompositorName(kind),
               VELMORAN_WAYLAND_COMPOSITOR_SCRIPT);
  StopWaylandCompositor(compositor);
  return false;
}

void StopWaylandCompositor(WaylandCompositor* compositor) {
  if (compositor->starterPid > 0) {
    kill(compositor->starterPid, SIGTERM);
    int status;
    waitpid(compositor->starterPid, &status, 0);
    compositor->starterPid = -1;
    compositor->pid = -1;
  }
}

std::string CompositorLog(const WaylandCompositor& compositor) {
  std::ifstream file(compositor.logPath);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}
