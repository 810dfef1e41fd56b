// The one connection to the Wayland compositor: opened on first use, with
// the globals the windows need, and every failure of it (the compositor gone
// or silent, a protocol error) turned into one line and exit code 1 instead
// of a hang or a signal death.
//
// The connection is the socket WAYLAND_DISPLAY names (wayland-0 by default),
// or the one a parent process hands over as WAYLAND_SOCKET, a file
// descriptor's number. Its first exchanges, for the globals and for
// libdecor's start, are each given kFirstAnswerMs: a socket that takes the
// connection and never answers must not hold the program for ever.
//
// libwayland's own log lines (a protocol error's text, a request it could
// not send) come through the program: each is held until the connection is
// seen to go on, and then said on a line of the program's own; where a
// failure follows it, it is part of the failure's one line instead.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/layer_objects.h"
#include "platform/wayland/wayland_backend_state.h"

constexpr int kFirstAnswerMs = 5000;

static LayerWaylandConnection Connection;
static bool ConnectionOpen = false;
// A failure is being reported: nothing more is sent.
static bool Failing = false;
// LayerWaylandPump has announced a read (wl_display_prepare_read) that it
// has not made or cancelled yet.
static bool ReadPrepared = false;

// libwayland's last log line not yet said, and the text of the protocol
// error it logged, which wl_display_get_protocol_error does not give.
static char HeldLog[512];
static bool LogHeld = false;
static char ProtocolErrorText[256];

static void LayerWaylandSayHeldLog() {
  if (!LogHeld) return;
  LogHeld = false;
  std::fprintf(stderr, "%s: libwayland: %s\n", LayerProgramName(), HeldLog);
}

static void LayerWaylandLog(const char* format, va_list arguments) {
  LayerWaylandSayHeldLog();  // an earlier line that no failure followed
  va_list copy;
  va_copy(copy, arguments);
  std::vsnprintf(HeldLog, sizeof HeldLog, format, copy);
  va_end(copy);
  size_t length = std::strlen(HeldLog);
  while (length > 0 && HeldLog[length - 1] == '\n') HeldLog[--length] = '\0';
  LogHeld = true;
  // The error event's line, with or without the object it names.
  const char* text = nullptr;
  if (std::strcmp(format, "%s@%u: error %d: %s\n") == 0) {
    va_arg(arguments, const char*);
    va_arg(arguments, unsigned);
    va_arg(arguments, int);
    text = va_arg(arguments, const char*);
  } else if (std::strcmp(format, "[destroyed object]: error %d: %s\n") == 0) {
    va_arg(arguments, int);
    text = va_arg(arguments, const char*);
  }
  if (text != nullptr) std::snprintf(ProtocolErrorText, sizeof ProtocolErrorText, "%s", text);
}

int64_t LayerWaylandNow() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

static const char* LayerWaylandDisplayName() {
  const char* name = std::getenv("WAYLAND_DISPLAY");
  return name != nullptr && name[0] != '\0' ? name : "wayland-0";
}

// What the compositor sent before the connection failed, read and handled
// (within a second): a compositor that reports a protocol error closes the
// connection at once, so a write of the program's may fail before the
// error is read, and the failure's line must name the error, not the
// broken pipe it led to.
static void LayerWaylandReadLastWords() {
  wl_display* display = Connection.display;
  if (ReadPrepared) wl_display_cancel_read(display);
  ReadPrepared = false;
  const int64_t deadline = LayerWaylandNow() + 1000;
  while (wl_display_get_error(display) == 0) {
    if (wl_display_prepare_read(display) != 0) {
      if (wl_display_dispatch_pending(display) < 0) return;
      continue;
    }
    pollfd socket = {wl_display_get_fd(display), POLLIN, 0};
    const int64_t left = deadline - LayerWaylandNow();
    int ready = 0;
    if (left > 0) {
      while ((ready = poll(&socket, 1, static_cast<int>(left))) < 0 && errno == EINTR) {
      }
    }
    if (ready <= 0) {
      wl_display_cancel_read(display);
      return;
    }
    if (wl_display_read_events(display) < 0) return;
    if (wl_display_dispatch_pending(display) < 0) return;
  }
}

void LayerWaylandConnectionFailed() {
  const int failure = errno;
  if (!Failing) {
    Failing = true;
    LayerWaylandReadLastWords();
  }
  const int error = wl_display_get_error(Connection.display);
  if (error == EPROTO) {
    const wl_interface* interface = nullptr;
    uint32_t id = 0;
    const uint32_t code = wl_display_get_protocol_error(Connection.display, &interface, &id);
    char object[128] = "an object the program had destroyed";
    if (interface != nullptr) std::snprintf(object, sizeof object, "%s@%u", interface->name, id);
    std::fprintf(stderr, "%s: the Wayland compositor %s reported a protocol error on %s (code %u)%s%s\n",
                 LayerProgramName(), Connection.name, object, code, ProtocolErrorText[0] != '\0' ? ": " : "",
                 ProtocolErrorText);
  } else {
    const int cause = error != 0 ? error : failure != 0 && failure != EAGAIN ? failure : EPIPE;
    std::fprintf(stderr, "%s: lost the connection to the Wayland compositor %s: %s\n",
                 LayerProgramName(), Connection.name, std::strerror(cause));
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
  } else if (std::strcmp(interface, wl_subcompositor_interface.name) == 0) {
    Connection.subcompositorOffered = true;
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
  return Connection.name[0] == '/' || (runtimeDir != nullptr && runtimeDir[0] != '\0');
}

// The connection a parent process hands over: WAYLAND_SOCKET holds the
// number of a socket it left open. Any other value is named as what it is
// and ends the program. The variable goes from the environment once read,
// and the socket is closed on exec, so that no program started by this one
// takes the connection for its own.
static wl_display* LayerWaylandConnectHandedOver(const char* value) {
  static char name[64];
  std::snprintf(name, sizeof name, "of WAYLAND_SOCKET=%.40s", value);
  Connection.name = name;
  char* end = nullptr;
  errno = 0;
  const long number = std::strtol(value, &end, 10);
  const char* wrong = nullptr;
  struct stat status;
  if (errno != 0 || end == value || *end != '\0' || number < 0 || number > INT_MAX)
    wrong = "is not a file descriptor's number";
  else if (fcntl(static_cast<int>(number), F_GETFD) < 0)
    wrong = "names no open file descriptor";
  else if (fstat(static_cast<int>(number), &status) != 0 || !S_ISSOCK(status.st_mode))
    wrong = "names a file descriptor that is not a socket";
  if (wrong != nullptr) {
    std::fprintf(stderr, "%s: WAYLAND_SOCKET=%s %s (a connection to a Wayland compositor handed over)\n",
                 LayerProgramName(), value, wrong);
    std::exit(1);
  }
  const int socket = static_cast<int>(number);
  fcntl(socket, F_SETFD, fcntl(socket, F_GETFD) | FD_CLOEXEC);
  unsetenv("WAYLAND_SOCKET");
  return wl_display_connect_to_fd(socket);
}

static void LayerWaylandSyncDone(void* data, wl_callback* callback, uint32_t) {
  *static_cast<bool*>(data) = true;
  wl_callback_destroy(callback);
}

static const wl_callback_listener SyncListener = {LayerWaylandSyncDone};

// Waits until the compositor has answered everything sent so far, as
// wl_display_roundtrip does, but at most kFirstAnswerMs: a compositor
// silent that long ends the program with one line.
static void LayerWaylandBoundedRoundtrip() {
  const int64_t deadline = LayerWaylandNow() + kFirstAnswerMs;
  bool done = false;
  wl_callback* sync = wl_display_sync(Connection.display);
  wl_callback_add_listener(sync, &SyncListener, &done);
  while (!done) {
    const int64_t left = deadline - LayerWaylandNow();
    if (left <= 0) {
      std::fprintf(stderr, "%s: the Wayland compositor %s did not answer within %d seconds\n",
                   LayerProgramName(), Connection.name, kFirstAnswerMs / 1000);
      std::fflush(stderr);
      _exit(1);
    }
    LayerWaylandPump(static_cast<int>(left));
  }
}

LayerWaylandConnection& LayerWaylandConnect() {
  if (ConnectionOpen) return Connection;
  wl_log_set_handler_client(LayerWaylandLog);
  LayerWaylandIgnoreBrokenPipes();
  const char* handedOver = std::getenv("WAYLAND_SOCKET");
  if (handedOver != nullptr && handedOver[0] != '\0') {
    Connection.display = LayerWaylandConnectHandedOver(handedOver);
  } else {
    // Set but empty names nothing, as for the choice of window system.
    if (handedOver != nullptr) unsetenv("WAYLAND_SOCKET");
    Connection.name = LayerWaylandDisplayName();
    if (!LayerWaylandSocketPlaceKnown()) {
      std::fprintf(stderr, "%s: cannot connect to the Wayland compositor %s: XDG_RUNTIME_DIR is not set\n",
                   LayerProgramName(), Connection.name);
      std::exit(1);
    }
    Connection.display = wl_display_connect(nullptr);
  }
  if (Connection.display == nullptr) {
    // libwayland's line, if any, says what this line says.
    LogHeld = false;
    std::fprintf(stderr, "%s: cannot connect to the Wayland compositor %s: %s\n", LayerProgramName(),
                 Connection.name, std::strerror(errno != 0 ? errno : ENOENT));
    std::exit(1);
  }
  ConnectionOpen = true;
  Connection.registry = wl_display_get_registry(Connection.display);
  wl_registry_add_listener(Connection.registry, &RegistryListener, nullptr);
  LayerWaylandBoundedRoundtrip();
  if (Connection.compositor == nullptr) LayerWaylandMissing("wl_compositor");
  if (Connection.shm == nullptr) LayerWaylandMissing("wl_shm");
  if (Connection.wmBase == nullptr) LayerWaylandMissing("xdg_wm_base (xdg-shell)");
  // The compositor's own decorations where it draws them; else libdecor's,
  // once it has seen the globals it needs (or found them wanting, when the
  // window goes undecorated). libdecor's plugins draw in subsurfaces: on a
  // compositor without them it would only fail (and its plugin of this
  // release then crashes as it gives up), so it is not started there.
  if (Connection.decorationManager == nullptr) {
    if (!Connection.subcompositorOffered) {
      std::fprintf(stderr,
                   "%s: the Wayland compositor %s draws no window decorations and offers no "
                   "wl_subcompositor for libdecor's: the window has none\n",
                   LayerProgramName(), Connection.name);
    } else if (LayerWaylandStartLibdecor(Connection)) {
      LayerWaylandBoundedRoundtrip();
      LayerWaylandCheckLibdecorStarted(Connection);
    }
  }
  return Connection;
}

LayerWaylandConnection* LayerWaylandConnectionIfOpen() { return ConnectionOpen ? &Connection : nullptr; }

void LayerWaylandFlush() {
  if (Failing) return;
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
    LayerWaylandSayHeldLog();
    LayerWaylandCheckOverdueFrames();
    return;
  }
  ReadPrepared = true;
  LayerWaylandFlush();
  pollfd socket = {wl_display_get_fd(display), POLLIN, 0};
  int ready;
  while ((ready = poll(&socket, 1, timeoutMs)) < 0 && errno == EINTR) {
  }
  ReadPrepared = false;
  if (ready > 0) {
    if (wl_display_read_events(display) < 0) LayerWaylandConnectionFailed();
  } else {
    wl_display_cancel_read(display);
  }
  if (wl_display_dispatch_pending(display) < 0) LayerWaylandConnectionFailed();
  // The connection goes on: what libwayland logged was no failure.
  LayerWaylandSayHeldLog();
  LayerWaylandCheckOverdueFrames();
}

void LayerWaylandShutdown() {
  if (!ConnectionOpen) return;
  // What is queued goes out, but a compositor that is gone by now is not
  // reported any more: the process is ending anyway. The globals' records
  // go with the connection; a window still open goes with the socket.
  wl_display_flush(Connection.display);
  LayerWaylandSayHeldLog();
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
