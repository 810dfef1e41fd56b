// The one connection to the Wayland compositor: opened on first use, with
// the globals the windows need, and every failure of it (the compositor gone,
// a protocol error) turned into one line and exit code 1 instead of a hang
// or a signal death.
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/layer_objects.h"
#include "platform/wayland/wayland_backend_state.h"

static LayerWaylandConnection Connection;
static bool ConnectionOpen = false;

int64_t LayerWaylandNow() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

static const char* LayerWaylandDisplayName() {
  const char* name = std::getenv("WAYLAND_DISPLAY");
  return name != nullptr && name[0] != '\0' ? name : "wayland-0";
}

void LayerWaylandConnectionFailed() {
  const int error = wl_display_get_error(Connection.display);
  if (error == EPROTO) {
    const wl_interface* interface = nullptr;
    uint32_t id = 0;
    const uint32_t code = wl_display_get_protocol_error(Connection.display, &interface, &id);
    std::fprintf(stderr, "%s: the Wayland compositor %s reported a protocol error on %s@%u (code %u)\n",
                 LayerProgramName(), Connection.name, interface != nullptr ? interface->name : "?",
                 id, code);
  } else {
    std::fprintf(stderr, "%s: lost the connection to the Wayland compositor %s: %s\n",
                 LayerProgramName(), Connection.name, std::strerror(error != 0 ? error : EPIPE));
  }
  std::fflush(stderr);
  _exit(1);
}

// The compositor checks that the program still answers.
static void LayerWaylandPing(void*, xdg_wm_base* wmBase, uint32_t serial) {
  xdg_wm_base_pong(wmBase, serial);
}
static const xdg_wm_base_listener WmBaseListener = {LayerWaylandPing};

static void LayerWaylandGlobal(void*, wl_registry* registry, uint32_t name, const char* interface,
                               uint32_t version) {
  if (std::strcmp(interface, wl_compositor_interface.name) == 0) {
    // Version 4 damages in buffer coordinates.
    Connection.compositorVersion = std::min<uint32_t>(version, 4);
    Connection.compositor = static_cast<wl_compositor*>(
        wl_registry_bind(registry, name, &wl_compositor_interface, Connection.compositorVersion));
  } else if (std::strcmp(interface, wl_shm_interface.name) == 0) {
    Connection.shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
  } else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0) {
    // Version 6 adds only the suspended state to what the generated code
    // knows, so it is taken where offered.
    Connection.wmBase = static_cast<xdg_wm_base*>(
        wl_registry_bind(registry, name, &xdg_wm_base_interface, std::min<uint32_t>(version, 6)));
    xdg_wm_base_add_listener(Connection.wmBase, &WmBaseListener, nullptr);
  } else if (std::strcmp(interface, zxdg_decoration_manager_v1_interface.name) == 0) {
    Connection.decorationManager = static_cast<zxdg_decoration_manager_v1*>(
        wl_registry_bind(registry, name, &zxdg_decoration_manager_v1_interface, 1));
  }
}

static void LayerWaylandGlobalRemoved(void*, wl_registry*, uint32_t) {}

static const wl_registry_listener RegistryListener = {LayerWaylandGlobal, LayerWaylandGlobalRemoved};

// A write to a connection that the compositor has closed must fail with
// EPIPE, to be reported, rather than end the process silently. libwayland
// sends without raising the signal; libdecor's plugins and the program may
// write elsewhere, so unless the program has its own use for the signal it
// is ignored, as the X11 backend does.
static void LayerWaylandIgnoreBrokenPipes() {
  struct sigaction current = {};
  if (sigaction(SIGPIPE, nullptr, &current) != 0) return;
  if ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_DFL) signal(SIGPIPE, SIG_IGN);
}

static void LayerWaylandMissing(const char* what) {
  std::fprintf(stderr, "%s: the Wayland compositor %s does not offer %s\n", LayerProgramName(),
               Connection.name, what);
  std::exit(1);
}

// A socket name that is not a path lies in XDG_RUNTIME_DIR, without which
// libwayland can only complain on a line of its own.
static bool LayerWaylandSocketPlaceKnown() {
  const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
  const char* socket = std::getenv("WAYLAND_SOCKET");
  return Connection.name[0] == '/' || (socket != nullptr && socket[0] != '\0') ||
         (runtimeDir != nullptr && runtimeDir[0] != '\0');
}

LayerWaylandConnection& LayerWaylandConnect() {
  if (ConnectionOpen) return Connection;
  Connection.name = LayerWaylandDisplayName();
  if (!LayerWaylandSocketPlaceKnown()) {
    std::fprintf(stderr, "%s: cannot connect to the Wayland compositor %s: XDG_RUNTIME_DIR is not set\n",
                 LayerProgramName(), Connection.name);
    std::exit(1);
  }
  LayerWaylandIgnoreBrokenPipes();
  Connection.display = wl_display_connect(nullptr);
  if (Connection.display == nullptr) {
    std::fprintf(stderr, "%s: cannot connect to the Wayland compositor %s: %s\n", LayerProgramName(),
                 Connection.name, std::strerror(errno != 0 ? errno : ENOENT));
    std::exit(1);
  }
  ConnectionOpen = true;
  Connection.registry = wl_display_get_registry(Connection.display);
  wl_registry_add_listener(Connection.registry, &RegistryListener, nullptr);
  if (wl_display_roundtrip(Connection.display) < 0) LayerWaylandConnectionFailed();
  if (Connection.compositor == nullptr) LayerWaylandMissing("wl_compositor");
  if (Connection.shm == nullptr) LayerWaylandMissing("wl_shm");
  if (Connection.wmBase == nullptr) LayerWaylandMissing("xdg_wm_base (xdg-shell)");
  // The compositor's own decorations where it draws them; else libdecor's.
  if (Connection.decorationManager == nullptr && !LayerWaylandStartLibdecor(Connection))
    Connection.decor = nullptr;
  return Connection;
}

LayerWaylandConnection* LayerWaylandConnectionIfOpen() { return ConnectionOpen ? &Connection : nullptr; }

void LayerWaylandFlush() {
  while (wl_display_flush(Connection.display) < 0) {
    if (errno != EAGAIN) LayerWaylandConnectionFailed();
    pollfd socket = {wl_display_get_fd(Connection.display), POLLOUT, 0};
    while (poll(&socket, 1, -1) < 0 && errno == EINTR) {
    }
  }
}

void LayerWaylandPump(int timeoutMs) {
  wl_display* display = Connection.display;
  // Events already read but not handled come first, without waiting.
  if (wl_display_prepare_read(display) != 0) {
    if (wl_display_dispatch_pending(display) < 0) LayerWaylandConnectionFailed();
    LayerWaylandCheckOverdueFrames();
    return;
  }
  LayerWaylandFlush();
  pollfd socket = {wl_display_get_fd(display), POLLIN, 0};
  int ready;
  while ((ready = poll(&socket, 1, timeoutMs)) < 0 && errno == EINTR) {
  }
  if (ready > 0) {
    if (wl_display_read_events(display) < 0) LayerWaylandConnectionFailed();
  } else {
    wl_display_cancel_read(display);
  }
  if (wl_display_dispatch_pending(display) < 0) LayerWaylandConnectionFailed();
  LayerWaylandCheckOverdueFrames();
}

void LayerWaylandShutdown() {
  if (!ConnectionOpen) return;
  // What is queued goes out, but a compositor that is gone by now is not
  // reported any more: the process is ending anyway. The globals' records
  // go with the connection; a window still open goes with the socket.
  wl_display_flush(Connection.display);
  LayerWaylandStopLibdecor(Connection);
  if (Connection.decorationManager != nullptr) zxdg_decoration_manager_v1_destroy(Connection.decorationManager);
  xdg_wm_base_destroy(Connection.wmBase);
  wl_shm_destroy(Connection.shm);
  wl_compositor_destroy(Connection.compositor);
  wl_registry_destroy(Connection.registry);
  wl_display_disconnect(Connection.display);
  ConnectionOpen = false;
  Connection = {};
}
