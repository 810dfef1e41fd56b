// x_window_probe: looks at a top-level window from outside, through the X
// server, the way a window manager or a person at the screen would.
//
//   x_window_probe wait-window <title> <timeout-ms> [<pid>]
//   x_window_probe check-frame <window-id> <timeout-ms> [--exact]
//   x_window_probe close <window-id>
//   x_window_probe ping <window-id> <timeout-ms>
//   x_window_probe screenshot <window-id> <out.png>
//
// What the X tools of the system already do (resizing, minimising,
// maximising: xdotool and wmctrl; reading properties: xprop) is left to
// them. Exit codes: 0 done or satisfied, 1 timed out or not satisfied, 2 bad
// usage or no X server.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <png.h>
#include <poll.h>

#include <chrono>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// The counter label: 16 characters drawn at (2, 0). Its box allows cells up
// to 8 pixels wide and 16 high, with slack for the wider and taller system
// font Wine uses and for smoothed glyph edges.
constexpr int kLabelLeft = 2;
constexpr int kLabelRight = kLabelLeft + 16 * 8 + 48;
constexpr int kLabelTop = 0;
constexpr int kLabelBottom = 16 + 8;
// The label's colour, RGB(204, 204, 255).
constexpr int kLabelRed = 204;
constexpr int kLabelGreen = 204;
constexpr int kLabelBlue = 255;
// A smoothed pixel may lie this far, per channel, from the exact blend.
constexpr int kBlendTolerance = 3;
constexpr auto kPollInterval = std::chrono::milliseconds(50);

// ---- X errors -------------------------------------------------------------

// Windows come and go while we look at them; an X error is recorded and the
// request treated as failed instead of ending the process.
int LastXError = 0;

int RecordXError(Display*, XErrorEvent* event) {
  LastXError = event->error_code;
  return 0;
}

struct Rgb {
  int red;
  int green;
  int blue;
};

// ---- Small helpers ----------------------------------------------------------

bool ParseInt(const char* text, long minimum, long maximum, long* value) {
  char* end = nullptr;
  errno = 0;
  const long parsed = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || parsed < minimum || parsed > maximum) {
    return false;
  }
  *value = parsed;
  return true;
}

bool ParseWindowId(const char* text, Window* window) {
  char* end = nullptr;
  errno = 0;
  const unsigned long parsed = std::strtoul(text, &end, 0);
  if (errno != 0 || end == text || *end != '\0' || parsed == 0) return false;
  *window = static_cast<Window>(parsed);
  return true;
}

using Clock = std::chrono::steady_clock;

Display* OpenDisplay() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    const char* name = std::getenv("DISPLAY");
    std::fprintf(stderr, "x_window_probe: cannot open X display '%s'\n", name ? name : "(unset)");
    std::exit(2);
  }
  XSetErrorHandler(RecordXError);
  return display;
}

// Width and height of a window that still exists and is viewable.
bool GetViewableSize(Display* display, Window window, int* width, int* height) {
  LastXError = 0;
  XWindowAttributes attributes;
  const Status status = XGetWindowAttributes(display, window, &attributes);
  XSync(display, False);
  if (status == 0 || LastXError != 0 || attributes.map_state != IsViewable) return false;
  *width = attributes.width;
  *height = attributes.height;
  return true;
}

// ---- wait-window ------------------------------------------------------------

// The window's title from _NET_WM_NAME (UTF-8), or else from WM_NAME.
bool WindowTitleIs(Display* display, Window window, const std::string& title) {
  const Atom netWmName = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8String = XInternAtom(display, "UTF8_STRING", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  LastXError = 0;
  if (XGetWindowProperty(display, window, netWmName, 0, 1024, False, utf8String, &type, &format,
                         &count, &remaining, &data) == Success &&
      LastXError == 0 && data != nullptr) {
    const bool same = type == utf8String && format == 8 &&
                      std::string(reinterpret_cast<char*>(data), count) == title;
    XFree(data);
    if (same) return true;
  }
  char* name = nullptr;
  LastXError = 0;
  if (XFetchName(display, window, &name) != 0 && LastXError == 0 && name != nullptr) {
    const bool same = title == name;
    XFree(name);
    if (same) return true;
  }
  return false;
}

// Depth-first search of the tree below `parent` for a viewable window with
// the title.
bool FindWindowByTitle(Display* display, Window parent, const std::string& title, Window* found) {
  Window root = 0;
  Window parentOfParent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  LastXError = 0;
  if (XQueryTree(display, parent, &root, &parentOfParent, &children, &count) == 0 ||
      LastXError != 0) {
    return false;
  }
  bool result = false;
  for (unsigned int i = 0; i < count && !result; ++i) {
    int width = 0;
    int height = 0;
    if (WindowTitleIs(display, children[i], title) &&
        GetViewableSize(display, children[i], &width, &height)) {
      *found = children[i];
      result = true;
    } else {
      result = FindWindowByTitle(display, children[i], title, found);
    }
  }
  if (children != nullptr) XFree(children);
  return result;
}

// The process id the window's owner gives in _NET_WM_PID, or -1.
long WindowProcessId(Display* display, Window window) {
  const Atom netWmPid = XInternAtom(display, "_NET_WM_PID", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  long pid = -1;
  LastXError = 0;
  if (XGetWindowProperty(display, window, netWmPid, 0, 1, False, XA_CARDINAL, &type, &format,
                         &count, &remaining, &data) == Success &&
      LastXError == 0 && data != nullptr) {
    if (type == XA_CARDINAL && format == 32 && count == 1) pid = *reinterpret_cast<long*>(data);
    XFree(data);
  }
  return pid;
}

// With a process id (pid >= 0), only a window of that process will do.
int WaitWindow(const std::string& title, long timeoutMs, long pid) {
  Display* display = OpenDisplay();
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    Window window = 0;
    int width = 0;
    int height = 0;
    if (FindWindowByTitle(display, DefaultRootWindow(display), title, &window) &&
        GetViewableSize(display, window, &width, &height) &&
        (pid < 0 || WindowProcessId(display, window) == pid)) {
      std::printf("0x%lx %dx%d\n", static_cast<unsigned long>(window), width, height);
      XCloseDisplay(display);
      return 0;
    }
    if (Clock::now() >= deadline) break;
    std::this_thread::sleep_for(kPollInterval);
  }
  if (pid < 0) {
    std::fprintf(stderr, "x_window_probe: no mapped window titled \"%s\" within %ld ms\n",
                 title.c_str(), timeoutMs);
  } else {
    std::fprintf(stderr,
                 "x_window_probe: no mapped window titled \"%s\" of process %ld within %ld ms\n",
                 title.c_str(), pid, timeoutMs);
  }
  XCloseDisplay(display);
  return 1;
}

// ---- Reading pixels ---------------------------------------------------------

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<Rgb> pixels;  // rows top to bottom

  const Rgb& At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// One channel of a pixel value, scaled to 0..255 whatever the mask's width.
int ExtractChannel(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1u) == 0) ++shift;
  const unsigned long maximum = mask >> shift;
  const unsigned long value = (pixel & mask) >> shift;
  return static_cast<int>((value * 255 + maximum / 2) / maximum);
}

// Reads the whole window through XGetImage. Fails when the window is gone or
// not viewable, or the server hands out no image.
bool ReadPicture(Display* display, Window window, Picture* picture, std::string* problem) {
  int width = 0;
  int height = 0;
  if (!GetViewableSize(display, window, &width, &height)) {
    *problem = "the window does not exist or is not mapped";
    return false;
  }
  LastXError = 0;
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned int>(width),
                            static_cast<unsigned int>(height), AllPlanes, ZPixmap);
  XSync(display, False);
  if (image == nullptr || LastXError != 0) {
    if (image != nullptr) XDestroyImage(image);
    *problem = "XGetImage failed on the window";
    return false;
  }
  if (image->red_mask == 0 || image->green_mask == 0 || image->blue_mask == 0) {
    XDestroyImage(image);
    *problem = "the window's visual is not true colour";
    return false;
  }
  picture->width = width;
  picture->height = height;
  picture->pixels.resize(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      picture->pixels[static_cast<size_t>(y) * width + x] = {
          ExtractChannel(pixel, image->red_mask), ExtractChannel(pixel, image->green_mask),
          ExtractChannel(pixel, image->blue_mask)};
    }
  }
  XDestroyImage(image);
  return true;
}

// ---- check-frame ------------------------------------------------------------

bool IsBlack(const Rgb& c) { return c.red == 0 && c.green == 0 && c.blue == 0; }

bool IsLabelColour(const Rgb& c) {
  return c.red == kLabelRed && c.green == kLabelGreen && c.blue == kLabelBlue;
}

// True when the colour is a blend a * label + (1 - a) * black for some a in
// [0, 1], each channel rounded, within kBlendTolerance.
bool IsLabelShade(const Rgb& c) {
  const double sum = kLabelRed + kLabelGreen + kLabelBlue;
  double a = (c.red + c.green + c.blue) / sum;
  if (a > 1.0) a = 1.0;
  const auto near = [a](int channel, int full) {
    const double expected = a * full;
    return channel >= expected - kBlendTolerance && channel <= expected + kBlendTolerance;
  };
  return near(c.red, kLabelRed) && near(c.green, kLabelGreen) && near(c.blue, kLabelBlue);
}

bool InLabelBox(int x, int y) {
  return x >= kLabelLeft && x < kLabelRight && y >= kLabelTop && y < kLabelBottom;
}

// Empty when the picture is a finished frame: black but for the label.
// Otherwise a description of the first pixel (row by row) that is wrong.
std::string FindFrameFault(const Picture& picture, bool exact) {
  char text[256];
  bool labelLit = false;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const Rgb& c = picture.At(x, y);
      if (IsBlack(c)) continue;
      const char* fault = nullptr;
      if (!InLabelBox(x, y)) {
        fault = "outside the label box every pixel must be black";
      } else if (exact && !IsLabelColour(c)) {
        fault = "in the label box a pixel must be black or exactly RGB(204, 204, 255)";
      } else if (!exact && !IsLabelShade(c)) {
        fault = "in the label box a pixel must be a shade between black and RGB(204, 204, 255)";
      }
      if (fault != nullptr) {
        std::snprintf(text, sizeof text, "pixel (%d, %d) of %dx%d is RGB(%d, %d, %d): %s", x, y,
                      picture.width, picture.height, c.red, c.green, c.blue, fault);
        return text;
      }
      labelLit = true;
    }
  }
  if (!labelLit) {
    std::snprintf(text, sizeof text,
                  "the label box (x %d to %d, y %d to %d) holds no lit pixel in %dx%d", kLabelLeft,
                  kLabelRight - 1, kLabelTop, kLabelBottom - 1, picture.width, picture.height);
    return text;
  }
  return std::string();
}

int CheckFrame(Window window, long timeoutMs, bool exact) {
  Display* display = OpenDisplay();
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::string fault;
  for (;;) {
    Picture picture;
    if (ReadPicture(display, window, &picture, &fault)) {
      fault = FindFrameFault(picture, exact);
      if (fault.empty()) {
        std::printf("frame ok %dx%d\n", picture.width, picture.height);
        XCloseDisplay(display);
        return 0;
      }
    }
    if (Clock::now() >= deadline) break;
    std::this_thread::sleep_for(kPollInterval);
  }
  std::fprintf(stderr, "x_window_probe: window 0x%lx shows no finished frame within %ld ms: %s\n",
               static_cast<unsigned long>(window), timeoutMs, fault.c_str());
  XCloseDisplay(display);
  return 1;
}

// ---- close and ping ---------------------------------------------------------

// True when the window exists and names the protocol in WM_PROTOCOLS.
bool TakesProtocol(Display* display, Window window, Atom protocol) {
  Atom* protocols = nullptr;
  int count = 0;
  bool supported = false;
  LastXError = 0;
  if (XGetWMProtocols(display, window, &protocols, &count) != 0 && LastXError == 0) {
    for (int i = 0; i < count; ++i) supported = supported || protocols[i] == protocol;
    XFree(protocols);
  }
  return supported;
}

// Asks the window's owner to close it, as a window manager does when the
// user clicks the close button: a WM_PROTOCOLS client message carrying
// WM_DELETE_WINDOW, sent to the owner alone (empty event mask).
int Close(Window window) {
  Display* display = OpenDisplay();
  const Atom wmProtocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom wmDeleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
  if (!TakesProtocol(display, window, wmDeleteWindow)) {
    std::fprintf(stderr,
                 "x_window_probe: window 0x%lx does not exist or does not take WM_DELETE_WINDOW\n",
                 static_cast<unsigned long>(window));
    XCloseDisplay(display);
    return 1;
  }
  XEvent event;
  std::memset(&event, 0, sizeof event);
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = wmProtocols;
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(wmDeleteWindow);
  event.xclient.data.l[1] = CurrentTime;
  LastXError = 0;
  const Status sent = XSendEvent(display, window, False, NoEventMask, &event);
  XSync(display, False);
  XCloseDisplay(display);
  if (sent == 0 || LastXError != 0) {
    std::fprintf(stderr, "x_window_probe: cannot send WM_DELETE_WINDOW to window 0x%lx\n",
                 static_cast<unsigned long>(window));
    return 1;
  }
  return 0;
}

// Asks the window's owner whether it still answers, as a window manager does
// before it offers to end a program that seems hung: a WM_PROTOCOLS client
// message carrying _NET_WM_PING, a timestamp and the window. The owner
// answers with the same message sent to the root window; this waits for it
// there, as one of the clients that watch the root's substructure.
int Ping(Window window, long timeoutMs) {
  Display* display = OpenDisplay();
  const Window root = DefaultRootWindow(display);
  const Atom wmProtocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom netWmPing = XInternAtom(display, "_NET_WM_PING", False);
  if (!TakesProtocol(display, window, netWmPing)) {
    std::fprintf(stderr,
                 "x_window_probe: window 0x%lx does not exist or does not name _NET_WM_PING in "
                 "WM_PROTOCOLS\n",
                 static_cast<unsigned long>(window));
    XCloseDisplay(display);
    return 1;
  }
  XSelectInput(display, root, SubstructureNotifyMask);
  // A timestamp of our own (odd, from the clock) tells our ping's answer
  // from the answers to the window manager's.
  const long timestamp = static_cast<long>(
      (std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
           .count() &
       0x3FFFFFFE) |
      1);
  XEvent event;
  std::memset(&event, 0, sizeof event);
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = wmProtocols;
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(netWmPing);
  event.xclient.data.l[1] = timestamp;
  event.xclient.data.l[2] = static_cast<long>(window);
  LastXError = 0;
  const Clock::time_point sentAt = Clock::now();
  const Status sent = XSendEvent(display, window, False, NoEventMask, &event);
  XSync(display, False);
  if (sent == 0 || LastXError != 0) {
    std::fprintf(stderr, "x_window_probe: cannot send _NET_WM_PING to window 0x%lx\n",
                 static_cast<unsigned long>(window));
    XCloseDisplay(display);
    return 1;
  }
  const Clock::time_point deadline = sentAt + std::chrono::milliseconds(timeoutMs);
  while (Clock::now() < deadline) {
    while (XPending(display) > 0) {
      XEvent answer;
      XNextEvent(display, &answer);
      const XClientMessageEvent& message = answer.xclient;
      if (answer.type != ClientMessage || message.message_type != wmProtocols ||
          message.format != 32 || static_cast<Atom>(message.data.l[0]) != netWmPing ||
          message.data.l[1] != timestamp) {
        continue;
      }
      XCloseDisplay(display);
      if (message.window != root || static_cast<Window>(message.data.l[2]) != window) {
        std::fprintf(stderr,
                     "x_window_probe: the answer names window 0x%lx and window 0x%lx in its "
                     "data, not the root 0x%lx and window 0x%lx\n",
                     static_cast<unsigned long>(message.window),
                     static_cast<unsigned long>(message.data.l[2]),
                     static_cast<unsigned long>(root), static_cast<unsigned long>(window));
        return 1;
      }
      std::printf("ping answered on the root window in %lld ms\n",
                  static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                             Clock::now() - sentAt)
                                             .count()));
      return 0;
    }
    pollfd connection = {ConnectionNumber(display), POLLIN, 0};
    poll(&connection, 1, static_cast<int>(kPollInterval.count()));
  }
  std::fprintf(stderr, "x_window_probe: no answer to _NET_WM_PING on the root window within %ld ms\n",
               timeoutMs);
  XCloseDisplay(display);
  return 1;
}

// ---- screenshot -------------------------------------------------------------

int Screenshot(Window window, const char* path) {
  Display* display = OpenDisplay();
  Picture picture;
  std::string problem;
  const bool read = ReadPicture(display, window, &picture, &problem);
  XCloseDisplay(display);
  if (!read) {
    std::fprintf(stderr, "x_window_probe: cannot read window 0x%lx: %s\n",
                 static_cast<unsigned long>(window), problem.c_str());
    return 1;
  }
  std::vector<png_byte> rgb;
  rgb.reserve(picture.pixels.size() * 3);
  for (const Rgb& c : picture.pixels) {
    rgb.insert(rgb.end(), {static_cast<png_byte>(c.red), static_cast<png_byte>(c.green),
                           static_cast<png_byte>(c.blue)});
  }
  // libpng's simplified writer: 8-bit RGB, compressed with zlib.
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(picture.width);
  image.height = static_cast<png_uint_32>(picture.height);
  image.format = PNG_FORMAT_RGB;
  if (png_image_write_to_file(&image, path, 0, rgb.data(), 0, nullptr) == 0) {
    std::fprintf(stderr, "x_window_probe: cannot write %s: %s\n", path, image.message);
    png_image_free(&image);
    return 1;
  }
  std::printf("%s %dx%d\n", path, picture.width, picture.height);
  return 0;
}

// ---- Command line -----------------------------------------------------------

int Usage() {
  std::fprintf(stderr,
               "usage: x_window_probe wait-window <title> <timeout-ms> [<pid>]\n"
               "       x_window_probe check-frame <window-id> <timeout-ms> [--exact]\n"
               "       x_window_probe close <window-id>\n"
               "       x_window_probe ping <window-id> <timeout-ms>\n"
               "       x_window_probe screenshot <window-id> <out.png>\n");
  return 2;
}

constexpr long kMaxTimeoutMs = 3600000;
constexpr long kMaxProcessId = 0x7FFFFFFF;

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  Window window = 0;
  long a = 0;
  long b = -1;
  if (command == "wait-window" && (argc == 4 || argc == 5) &&
      ParseInt(argv[3], 0, kMaxTimeoutMs, &a) &&
      (argc == 4 || ParseInt(argv[4], 1, kMaxProcessId, &b))) {
    return WaitWindow(argv[2], a, b);
  }
  const bool exactOption = argc == 5 && std::strcmp(argv[4], "--exact") == 0;
  if (command == "check-frame" && (argc == 4 || exactOption) && ParseWindowId(argv[2], &window) &&
      ParseInt(argv[3], 0, kMaxTimeoutMs, &a)) {
    return CheckFrame(window, a, argc == 5);
  }
  if (command == "close" && argc == 3 && ParseWindowId(argv[2], &window)) return Close(window);
  if (command == "ping" && argc == 4 && ParseWindowId(argv[2], &window) &&
      ParseInt(argv[3], 0, kMaxTimeoutMs, &a)) {
    return Ping(window, a);
  }
  if (command == "screenshot" && argc == 4 && ParseWindowId(argv[2], &window)) {
    return Screenshot(window, argv[3]);
  }
  return Usage();
}
