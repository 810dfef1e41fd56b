// damage_frame_counter <title or window id> <warm-up-ms> <measure-ms>
//
// Counts, from outside the drawing process, the frames that reach the X
// server for the top-level window titled <title>, or the window with that id
// (0x...) when several have one title: a DAMAGE object reporting raw
// rectangles on the window and on each of its descendants (some programs
// draw into a child window) reports every drawing request, and a frame ends
// where drawing comes round to an area that the frame already drew (every
// subject redraws the same area each frame, in one request or several).
// Prints the frames counted in the measuring interval and the rate, for the
// window that had the most.
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

Window FindTitled(Display* display, Window under, const char* title) {
  char* name = nullptr;
  if (XFetchName(display, under, &name) && name != nullptr) {
    const bool match = std::strcmp(name, title) == 0;
    XFree(name);
    if (match) return under;
  }
  Window root;
  Window parent;
  Window* children = nullptr;
  unsigned count = 0;
  Window found = 0;
  if (XQueryTree(display, under, &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count && found == 0; ++i)
      found = FindTitled(display, children[i], title);
    if (children != nullptr) XFree(children);
  }
  return found;
}

void CollectTree(Display* display, Window window, std::vector<Window>* windows) {
  windows->push_back(window);
  Window root;
  Window parent;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, window, &root, &parent, &children, &count)) return;
  for (unsigned i = 0; i < count; ++i) CollectTree(display, children[i], windows);
  if (children != nullptr) XFree(children);
}

int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

bool IsEmpty(const XRectangle& r) { return r.width == 0 || r.height == 0; }

bool Overlap(const XRectangle& a, const XRectangle& b) {
  if (IsEmpty(a) || IsEmpty(b)) return false;
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

XRectangle Union(const XRectangle& a, const XRectangle& b) {
  if (IsEmpty(a)) return b;
  if (IsEmpty(b)) return a;
  const int left = std::min(a.x, b.x);
  const int top = std::min(a.y, b.y);
  const int right = std::max(a.x + a.width, b.x + b.width);
  const int bottom = std::max(a.y + a.height, b.y + b.height);
  return {static_cast<short>(left), static_cast<short>(top), static_cast<unsigned short>(right - left),
          static_cast<unsigned short>(bottom - top)};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: damage_frame_counter <title or window id> <warm-up-ms> <measure-ms>\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "damage_frame_counter: cannot open the X display\n");
    return 2;
  }
  XSetErrorHandler(IgnoreErrors);
  int eventBase;
  int errorBase;
  if (!XDamageQueryExtension(display, &eventBase, &errorBase)) {
    std::fprintf(stderr, "damage_frame_counter: the server has no DAMAGE extension\n");
    return 2;
  }
  // The protocol has a client agree on a version with the server before any
  // other DAMAGE request, and the server's answers follow the version
  // agreed.
  int major = 1;
  int minor = 1;
  if (!XDamageQueryVersion(display, &major, &minor) || major < 1) {
    std::fprintf(stderr,
                 "damage_frame_counter: the server's DAMAGE extension is older than 1.0\n");
    return 2;
  }
  char* idEnd = nullptr;
  const unsigned long id = std::strncmp(argv[1], "0x", 2) == 0 ? std::strtoul(argv[1], &idEnd, 16) : 0;
  const Window window = id != 0 && *idEnd == '\0' ? static_cast<Window>(id)
                                                  : FindTitled(display, DefaultRootWindow(display), argv[1]);
  if (window == 0) {
    std::fprintf(stderr, "damage_frame_counter: no window titled \"%s\"\n", argv[1]);
    return 1;
  }
  std::vector<Window> windows;
  CollectTree(display, window, &windows);
  // Raw rectangles: the server reports every drawing request as it lands,
  // and the counter never has to answer; a counter that takes the damage
  // away after each report (non-empty mode) needs a request of its own per
  // frame and falls behind subjects that draw many thousand frames a second.
  std::vector<Damage> damages;
  for (Window w : windows) damages.push_back(XDamageCreate(display, w, XDamageReportRawRectangles));
  std::vector<long> counts(damages.size(), 0);
  // The area drawn since each window's current frame began.
  std::vector<XRectangle> frameArea(damages.size(), XRectangle{0, 0, 0, 0});
  // A new DAMAGE object on a window starts with the whole window reported as
  // damaged; that is no frame, so it is read away before counting starts.
  XSync(display, False);
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
  }

  const long measureMs = std::atol(argv[3]);
  const auto warmUpEnd = Clock::now() + std::chrono::milliseconds(std::atol(argv[2]));
  const auto measureEnd = warmUpEnd + std::chrono::milliseconds(measureMs);
  for (;;) {
    const auto now = Clock::now();
    if (now >= measureEnd) break;
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type != eventBase + XDamageNotify) continue;
      const auto* notify = reinterpret_cast<XDamageNotifyEvent*>(&event);
      for (size_t i = 0; i < damages.size(); ++i) {
        if (damages[i] != notify->damage) continue;
        // A frame may land in several requests (rows, or the boxes of a
        // clipped area); a request that draws over what the current frame
        // already drew begins the next frame.
        if (Overlap(frameArea[i], notify->area)) {
          if (Clock::now() >= warmUpEnd) ++counts[i];
          frameArea[i] = notify->area;
        } else {
          frameArea[i] = Union(frameArea[i], notify->area);
        }
      }
    }
    pollfd connection = {ConnectionNumber(display), POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(measureEnd - now);
    poll(&connection, 1, static_cast<int>(left.count()) + 1);
  }
  long best = 0;
  for (long count : counts) best = count > best ? count : best;
  const double seconds = static_cast<double>(measureMs) / 1000.0;
  std::printf("%ld frames in %.1f s: %.0f frames per second\n", best, seconds,
              static_cast<double>(best) / seconds);
  return 0;
}
