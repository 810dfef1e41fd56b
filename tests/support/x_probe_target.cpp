// x_probe_target: a window with known pixels for testing x_window_probe.
//   x_probe_target <title> <pattern>
// Opens a 200 x 100 window titled <title> (WM_NAME and _NET_WM_NAME, with
// its process id in _NET_WM_PID) whose
// background is black and which shows one of these patterns:
//   label    a block of RGB(204, 204, 255) at x 4 to 19, y 2 to 11
//   shaded   the block and, beside it, one pixel of half its colour
//   stray    the block and one pixel of RGB(0, 0, 1) far outside it
//   tinted   the block and, beside it, one pixel of RGB(255, 0, 0)
//   empty    nothing: all black
// Exits 0 when asked to close with WM_DELETE_WINDOW. The label window also
// takes _NET_WM_PING and answers it on the root window; the shaded one names
// _NET_WM_PING but never answers, as a hung program would.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

struct Colour {
  unsigned red;
  unsigned green;
  unsigned blue;
};

// A pixel value for the visual's masks (8 bits per channel given).
unsigned long PixelOf(const Visual* visual, Colour colour) {
  const auto place = [](unsigned value, unsigned long mask) {
    int shift = 0;
    while (((mask >> shift) & 1u) == 0) ++shift;
    const unsigned long maximum = mask >> shift;
    return ((value * maximum + 127) / 255) << shift;
  };
  return place(colour.red, visual->red_mask) | place(colour.green, visual->green_mask) |
         place(colour.blue, visual->blue_mask);
}

void Draw(Display* display, Window window, GC gc, const Visual* visual, const std::string& pattern) {
  if (pattern == "empty") return;
  XSetForeground(display, gc, PixelOf(visual, {204, 204, 255}));
  XFillRectangle(display, window, gc, 4, 2, 16, 10);
  if (pattern == "shaded") {
    XSetForeground(display, gc, PixelOf(visual, {102, 102, 128}));
    XDrawPoint(display, window, gc, 21, 5);
  } else if (pattern == "stray") {
    XSetForeground(display, gc, PixelOf(visual, {0, 0, 1}));
    XDrawPoint(display, window, gc, 150, 60);
  } else if (pattern == "tinted") {
    XSetForeground(display, gc, PixelOf(visual, {255, 0, 0}));
    XDrawPoint(display, window, gc, 21, 5);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: x_probe_target <title> label|shaded|stray|tinted|empty\n");
    return 2;
  }
  const std::string title = argv[1];
  const std::string pattern = argv[2];
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "x_probe_target: cannot open the X display\n");
    return 2;
  }
  const int screen = DefaultScreen(display);
  Visual* visual = DefaultVisual(display, screen);
  if (visual->red_mask == 0) {
    std::fprintf(stderr, "x_probe_target: the default visual is not true colour\n");
    return 2;
  }
  const Window window =
      XCreateSimpleWindow(display, RootWindow(display, screen), 10, 10, 200, 100, 0,
                          BlackPixel(display, screen), BlackPixel(display, screen));
  XStoreName(display, window, title.c_str());
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False),
                  XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title.data()),
                  static_cast<int>(title.size()));
  const long pid = static_cast<long>(getpid());
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
  const Atom wmDeleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
  const Atom netWmPing = XInternAtom(display, "_NET_WM_PING", False);
  const bool answersPing = pattern == "label";
  Atom protocols[2] = {wmDeleteWindow, netWmPing};
  XSetWMProtocols(display, window, protocols, answersPing || pattern == "shaded" ? 2 : 1);
  XSelectInput(display, window, ExposureMask | StructureNotifyMask);
  GC gc = XCreateGC(display, window, 0, nullptr);
  XMapWindow(display, window);

  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == Expose && event.xexpose.count == 0) {
      Draw(display, window, gc, visual, pattern);
      XFlush(display);
    } else if (event.type == ClientMessage &&
               static_cast<Atom>(event.xclient.data.l[0]) == wmDeleteWindow) {
      break;
    } else if (event.type == ClientMessage && answersPing &&
               static_cast<Atom>(event.xclient.data.l[0]) == netWmPing) {
      event.xclient.window = RootWindow(display, screen);
      XSendEvent(display, event.xclient.window, False,
                 SubstructureNotifyMask | SubstructureRedirectMask, &event);
      XFlush(display);
    }
  }
  XFreeGC(display, gc);
  XDestroyWindow(display, window);
  XCloseDisplay(display);
  return 0;
}
