// The connection's first exchange with the X server: the display opened
// within a bound of time, and the checks of what its connection setup said.
//
// Everything the server says in its setup is its word, not a given: the
// largest request, the root window's depth and visual, and the image format
// of that depth are checked before anything relies on them, and a server
// that the layer cannot show the DIB's pixels on ends the program with one
// line and exit code 1. So does a server that never finishes the exchange,
// instead of holding the program for ever.
#include <fcntl.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/layer_objects.h"
#include "platform/x11/x11_backend_state.h"

// The name the program's lines give the display.
static const char* LayerX11DisplayName() {
  const char* name = std::getenv("DISPLAY");
  return name != nullptr && name[0] != '\0' ? name : "(DISPLAY is not set)";
}

[[noreturn]] static void LayerX11RefuseServer(const char* format, ...)
    __attribute__((format(printf, 1, 2)));

// Ends the program with one line about the X server.
static void LayerX11RefuseServer(const char* format, ...) {
  char what[400];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(what, sizeof what, format, arguments);
  va_end(arguments);
  std::fprintf(stderr, "%s: the X server %s %s\n", LayerProgramName(), LayerX11DisplayName(), what);
  std::exit(1);
}

// The X protocol's smallest largest request: every server takes requests of
// 4096 words, and the X library's own requests count on it.
constexpr long kProtocolLargestRequestWords = 4096;

// Checks what the connection setup said against what the layer relies on:
// the largest request (a server announcing fewer than the protocol's 4096
// words would refuse the X library's own requests), a root visual listed
// among the visuals of the root depth, and a visual and an image format that
// take the DIB's pixels as they lie in memory. The DIB's bytes are blue,
// green, red, reserved: a 32-bit little-endian pixel 0x00RRGGBB, which a
// true-colour visual with exactly these masks, an LSBFirst image order and
// a ZPixmap format of 32 bits per pixel take unchanged, in rows of whole
// pixels (a scanline pad of at most 32 bits), so no pixel is ever converted.
// The X library has checked the setup's lengths while reading it; its lists
// are whole. Ends the program with one line where a check fails.
void LayerX11CheckSetup(Display* display, int screenNumber) {
  const long largest = XMaxRequestSize(display);
  if (largest < kProtocolLargestRequestWords)
    LayerX11RefuseServer("takes requests of at most %ld words, fewer than the %ld that the X "
                         "protocol promises",
                         largest, kProtocolLargestRequestWords);
  const Screen* screen = ScreenOfDisplay(display, screenNumber);
  const Visual* visual = screen->root_visual;
  if (visual == nullptr) LayerX11RefuseServer("names a root visual that it does not describe");
  const Depth* rootDepth = nullptr;
  for (int i = 0; i < screen->ndepths; ++i)
    if (screen->depths[i].depth == screen->root_depth) rootDepth = &screen->depths[i];
  const bool listed = rootDepth != nullptr && rootDepth->nvisuals > 0 &&
                      visual >= rootDepth->visuals &&
                      visual < rootDepth->visuals + rootDepth->nvisuals;
  if (!listed)
    LayerX11RefuseServer("does not list its root visual among its visuals of the root depth, %d",
                         screen->root_depth);
  if ((screen->root_depth != 24 && screen->root_depth != 32) || visual->c_class != TrueColor ||
      visual->red_mask != 0xFF0000 || visual->green_mask != 0xFF00 || visual->blue_mask != 0xFF ||
      ImageByteOrder(display) != LSBFirst)
    LayerX11RefuseServer("has a default visual that is not 24-bit true colour in little-endian "
                         "order; this layer supports only that");
  int formatCount = 0;
  XPixmapFormatValues* formats = XListPixmapFormats(display, &formatCount);
  int bitsPerPixel = 0;
  int scanlinePad = 0;
  for (int i = 0; i < formatCount; ++i) {
    if (formats[i].depth != screen->root_depth) continue;
    bitsPerPixel = formats[i].bits_per_pixel;
    scanlinePad = formats[i].scanline_pad;
    break;
  }
  XFree(formats);
  if (bitsPerPixel == 0)
    LayerX11RefuseServer("has no image format for its root depth, %d", screen->root_depth);
  if (bitsPerPixel != 32 || scanlinePad <= 0 || scanlinePad > 32 || 32 % scanlinePad != 0)
    LayerX11RefuseServer("stores images of depth %d in %d bits per pixel with rows padded to %d "
                         "bits; this layer sends only 32-bit pixels in rows of whole pixels",
                         screen->root_depth, bitsPerPixel, scanlinePad);
}

// ---- The bound on the first exchange.
//
// The X library waits for each answer of the first exchange (the setup,
// the BIG-REQUESTS query, the atoms, the MIT-SHM version) without a bound,
// so a server that accepts the connection and never finishes its setup
// would hold the program inside it for ever, as would one announcing a
// largest request of fewer than 5 words, on which the XCB library locks
// itself while it asks for BIG-REQUESTS. A one-shot timer bounds the whole
// exchange: when it runs out, the program says so on one line and ends.

constexpr int kFirstExchangeSeconds = 5;

static char FirstExchangeLine[512];
static size_t FirstExchangeLineLength = 0;
// Where the line goes: the program's stderr, kept aside while the display
// opens (below).
static volatile sig_atomic_t FirstExchangeReportTo = STDERR_FILENO;

static void LayerX11FirstExchangeTookTooLong(int) {
  // Only calls that are safe in a signal handler: the line is made before.
  const ssize_t written =
      write(FirstExchangeReportTo, FirstExchangeLine, FirstExchangeLineLength);
  static_cast<void>(written);
  _exit(1);
}

void LayerX11BoundFirstExchange(LayerX11FirstExchangeBound* bound) {
  const int length = std::snprintf(
      FirstExchangeLine, sizeof FirstExchangeLine,
      "%s: the X server %s did not complete the connection within %d seconds\n",
      LayerProgramName(), LayerX11DisplayName(), kFirstExchangeSeconds);
  FirstExchangeLineLength = std::min(static_cast<size_t>(std::max(length, 0)),
                                     sizeof FirstExchangeLine - 1);
  struct sigaction action = {};
  action.sa_handler = LayerX11FirstExchangeTookTooLong;
  sigemptyset(&action.sa_mask);
  sigaction(SIGALRM, &action, &bound->previousAction);
  // A blocked SIGALRM would never end the exchange: it is let through for
  // it, unless one is pending already (the program's, which it keeps).
  sigset_t alarm;
  sigset_t blocked;
  sigset_t pending;
  sigemptyset(&alarm);
  sigaddset(&alarm, SIGALRM);
  sigpending(&pending);
  if (pthread_sigmask(SIG_BLOCK, nullptr, &blocked) == 0 && sigismember(&blocked, SIGALRM) == 1 &&
      sigismember(&pending, SIGALRM) != 1)
    bound->unblocked = pthread_sigmask(SIG_UNBLOCK, &alarm, nullptr) == 0;
  const itimerval timer = {{0, 0}, {kFirstExchangeSeconds, 0}};
  setitimer(ITIMER_REAL, &timer, &bound->previousTimer);
}

// The timer is stopped before the program's own handler comes back, and the
// program's own timer only then: a timer of its that runs out at once must
// reach its handler, not end the program as a slow first exchange.
void LayerX11EndFirstExchangeBound(const LayerX11FirstExchangeBound& bound) {
  const itimerval stopped = {};
  setitimer(ITIMER_REAL, &stopped, nullptr);
  if (bound.unblocked) {
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &alarm, nullptr);
  }
  sigaction(SIGALRM, &bound.previousAction, nullptr);
  setitimer(ITIMER_REAL, &bound.previousTimer, nullptr);
}

// A connection lost while the display opens (a server that closes it after
// its setup, say): the X library's own handler would say so on stderr,
// which is the pipe then, and end the program with no line at all. This one
// says it on the program's stderr, kept aside, and ends with exit code 1.
static int LayerX11LostWhileOpening(Display*) {
  dprintf(FirstExchangeReportTo, "%s: lost the connection to the X server %s before it was complete\n",
          LayerProgramName(), LayerX11DisplayName());
  _exit(1);
}

// Opens the display, or ends the program with one line. The X library writes a server's reason for refusing
// the connection ("Authorization required, ...") to stderr itself, before
// the program could say which display refused it; while the display opens,
// what the library writes goes into a pipe, and afterwards either becomes
// part of the program's one line or, when the display opened, goes on to
// stderr as it was.
static Display* LayerX11OpenDisplayTelling(char* said, size_t room) {
  said[0] = '\0';
  int ends[2];
  const int saved = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  // A full pipe makes the library's write fail rather than wait.
  if (saved < 0 || pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
    if (saved >= 0) close(saved);
    return XOpenDisplay(nullptr);
  }
  std::fflush(stderr);
  // The bound's line goes to the program's stderr from before stderr is the
  // pipe until after it is stderr again.
  FirstExchangeReportTo = saved;
  dup2(ends[1], STDERR_FILENO);
  close(ends[1]);
  Display* display = XOpenDisplay(nullptr);
  std::fflush(stderr);
  dup2(saved, STDERR_FILENO);
  FirstExchangeReportTo = STDERR_FILENO;
  close(saved);
  const ssize_t length = read(ends[0], said, room - 1);
  close(ends[0]);
  if (length <= 0) return display;
  if (display != nullptr) {
    const ssize_t written = write(STDERR_FILENO, said, static_cast<size_t>(length));
    static_cast<void>(written);
  }
  said[length] = '\0';
  return display;
}

Display* LayerX11OpenDisplay() {
  char said[256];
  const XIOErrorHandler previous = XSetIOErrorHandler(LayerX11LostWhileOpening);
  Display* display = LayerX11OpenDisplayTelling(said, sizeof said);
  XSetIOErrorHandler(previous);
  if (display != nullptr) return display;
  // What the library said, on one line: its line ends and other control
  // characters as spaces, none at the ends.
  for (char* c = said; *c != '\0'; ++c)
    if (static_cast<unsigned char>(*c) < ' ') *c = ' ';
  const char* reason = said;
  while (*reason == ' ') ++reason;
  size_t length = std::strlen(reason);
  while (length > 0 && reason[length - 1] == ' ') --length;
  std::fprintf(stderr, "%s: cannot open the X display %s%s%.*s\n", LayerProgramName(),
               LayerX11DisplayName(), length > 0 ? ": " : "", static_cast<int>(length), reason);
  std::exit(1);
}
