// damage_frame_counter <title or window id> <warm-up-ms> <measure-ms>
//
// Counts, from outside the drawing process, the frames that reach the X
// server for the top-level window titled <title>, or the window with that id
// (0x...) when several have one title: a DAMAGE object in
// non-empty mode on the window and on each of its descendants (some
// programs draw into a child window) reports each time new drawing lands
// after the counter last took the damage away. Prints the frames counted in
// the measuring interval and the rate, for the window that had the most.
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>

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
  std::vector<Damage> damages;
  for (Window w : windows) damages.push_back(XDamageCreate(display, w, XDamageReportNonEmpty));
  std::vector<long> counts(damages.size(), 0);
  // A new DAMAGE object on a window starts with the whole window reported as
  // damaged; that is no frame, so it is taken away before counting starts.
  XSync(display, False);
  while (XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == eventBase + XDamageNotify)
      XDamageSubtract(display, reinterpret_cast<XDamageNotifyEvent*>(&event)->damage, None, None);
  }

  const long measureMs = std::atol(argv[3]);
  const auto warmUpEnd = Clock::now() + std::chrono::milliseconds(std::atol(argv[2]));
  const auto measureEnd = warmUpEnd + std::chrono::milliseconds(measureMs);
  XFlush(display);
  for (;;) {
    const auto now = Clock::now();
    if (now >= measureEnd) break;
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type != eventBase + XDamageNotify) continue;
      const auto* notify = reinterpret_cast<XDamageNotifyEvent*>(&event);
      // Take the damage away so that the next drawing reports again.
      XDamageSubtract(display, notify->damage, None, None);
      if (Clock::now() < warmUpEnd) continue;
      for (size_t i = 0; i < damages.size(); ++i)
        if (damages[i] == notify->damage) ++counts[i];
    }
    XFlush(display);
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
