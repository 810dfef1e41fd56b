// The one connection to the X server: opened on first use, with the atoms
// the windows need, the MIT-SHM decisions, and the handlers that turn a lost
// server into a prompt, clear exit instead of a hang. The opening itself,
// bounded in time, and the checks of the server's setup are
// x11_first_exchange.cpp's.
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/include/layer_live_objects.h"
#include "platform/layer_objects.h"
#include "platform/x11/x11_backend.h"
#include "platform/x11/x11_backend_state.h"

static LayerX11Connection Connection;
static bool ConnectionOpen = false;

// Xlib calls this when the connection breaks (the server ended or the socket
// closed). It must not return, or Xlib exits on its own terms.
static int LayerX11ConnectionLost(Display* display) {
  std::fprintf(stderr, "%s: lost the connection to the X server %s\n", LayerProgramName(),
               DisplayString(display));
  std::fflush(stderr);
  _exit(1);
}

// Protocol errors are reported and survived. A request on a window that
// another client destroyed fails as a matter of course until the layer has
// seen the DestroyNotify: that is expected and not reported. The handler is
// Xlib's for every connection of the process; only errors of the layer's
// own connection say anything about its windows.
static int LayerX11ReportError(Display* display, XErrorEvent* error) {
  const bool ours = ConnectionOpen && display == Connection.display;
  if (ours) LayerX11OnRequestFailed(error->serial);
  const bool windowGone = error->error_code == BadWindow || error->error_code == BadDrawable;
  if (ours && windowGone) {
    if (LayerBackendWindow* window = LayerX11FindWindow(error->resourceid)) {
      window->gone = true;
      return 0;
    }
    if (LayerX11WasDestroyedElsewhere(error->resourceid)) return 0;
  }
  char text[256];
  XGetErrorText(display, error->error_code, text, sizeof text);
  std::fprintf(stderr, "%s: X error: %s (request %d.%d)\n", LayerProgramName(), text,
               error->request_code, error->minor_code);
  return 0;
}

// Shared memory only helps when the server runs on this machine; a display
// name with a host part means a remote server (or one reached over TCP). A
// name that is the path of a socket is local too.
static bool LayerX11DisplayIsLocal(Display* display) {
  const char* name = DisplayString(display);
  return name[0] == ':' || name[0] == '/' || std::strncmp(name, "unix:", 5) == 0;
}

// MIT-SHM 1.2 attaches memory passed as a file descriptor, which only a Unix
// socket can carry.
static bool LayerX11ServerTakesMemoryFiles(Display* display) {
  int major = 0;
  int minor = 0;
  Bool pixmaps = False;
  if (!XShmQueryVersion(display, &major, &minor, &pixmaps)) return false;
  if (major < 1 || (major == 1 && minor < 2)) return false;
  sockaddr_storage address = {};
  socklen_t length = sizeof address;
  if (getsockname(ConnectionNumber(display), reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return false;
  return address.ss_family == AF_UNIX;
}

// A write to a connection that the server has closed raises SIGPIPE, which
// would end the process silently before Xlib could report the lost
// connection. Unless the program has its own use for the signal, it is
// ignored, so that the write fails and the handler above speaks.
static void LayerX11IgnoreBrokenPipes() {
  struct sigaction current = {};
  if (sigaction(SIGPIPE, nullptr, &current) != 0) return;
  if ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_DFL) signal(SIGPIPE, SIG_IGN);
}

LayerX11Connection& LayerX11Connect() {
  if (ConnectionOpen) return Connection;
  LayerX11FirstExchangeBound bound;
  LayerX11BoundFirstExchange(&bound);
  // The first exchange's writes may meet a server that has gone already.
  LayerX11IgnoreBrokenPipes();
  Display* display = LayerX11OpenDisplay();
  XSetIOErrorHandler(LayerX11ConnectionLost);
  XSetErrorHandler(LayerX11ReportError);

  Connection.display = display;
  Connection.screen = DefaultScreen(display);
  LayerX11CheckSetup(display, Connection.screen);
  Connection.root = RootWindow(display, Connection.screen);
  Connection.visual = DefaultVisual(display, Connection.screen);
  Connection.depth = DefaultDepth(display, Connection.screen);
  Connection.largestRequestWords = static_cast<size_t>(XMaxRequestSize(display));
  Connection.largestBigRequestWords = static_cast<size_t>(XExtendedMaxRequestSize(display));
  Connection.sharedMemoryOffered = LayerX11DisplayIsLocal(display) && XShmQueryExtension(display);
  Connection.sharedMemory = Connection.sharedMemoryOffered;
  Connection.sharedMemoryFilesOffered =
      Connection.sharedMemoryOffered && LayerX11ServerTakesMemoryFiles(display);
  Connection.sharedMemoryFiles = Connection.sharedMemoryFilesOffered;
  Connection.shmCompletionType =
      Connection.sharedMemoryOffered ? XShmGetEventBase(display) + ShmCompletion : -1;
  Connection.wmProtocols = XInternAtom(display, "WM_PROTOCOLS", False);
  Connection.wmDeleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
  Connection.netWmPing = XInternAtom(display, "_NET_WM_PING", False);
  Connection.netWmName = XInternAtom(display, "_NET_WM_NAME", False);
  Connection.netWmPid = XInternAtom(display, "_NET_WM_PID", False);
  Connection.netWmWindowType = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
  Connection.netWmWindowTypeNormal = XInternAtom(display, "_NET_WM_WINDOW_TYPE_NORMAL", False);
  Connection.utf8String = XInternAtom(display, "UTF8_STRING", False);
  LayerX11EndFirstExchangeBound(bound);
  ConnectionOpen = true;
  return Connection;
}

LayerX11Connection* LayerX11ConnectionIfOpen() { return ConnectionOpen ? &Connection : nullptr; }

void LayerX11Shutdown() {
  if (!ConnectionOpen) return;
  // Closing waits for the server's last answers, whose errors are still
  // the connection's own.
  XCloseDisplay(Connection.display);
  ConnectionOpen = false;
}

void LayerX11AllowSharedMemory(bool allow) {
  LayerX11Connection& x = LayerX11Connect();
  x.sharedMemory = allow && x.sharedMemoryOffered;
}

void LayerX11AllowSharedMemoryFiles(bool allow) {
  LayerX11Connection& x = LayerX11Connect();
  x.sharedMemoryFiles = allow && x.sharedMemoryFilesOffered;
}

Display* LayerX11DisplayIfOpen() { return ConnectionOpen ? Connection.display : nullptr; }
