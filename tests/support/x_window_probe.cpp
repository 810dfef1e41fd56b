// x_window_probe: looks at a top-level window from outside, through the X
// server, the way a window manager or a person at the screen would.
//
//   x_window_probe wait-window <title> <timeout-ms>
//   x_window_probe check-frame <window-id> <timeout-ms> [--exact]
//   x_window_probe resize <window-id> <width> <height>
//   x_window_probe close <window-id>
//   x_window_probe screenshot <window-id> <out.png>
//
// Exit codes: 0 done or satisfied, 1 timed out or not satisfied, 2 bad usage
// or no X server.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "tests/support/png_encoder.h"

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

int WaitWindow(const std::string& title, long timeoutMs) {
  Display* display = OpenDisplay();
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    Window window = 0;
    int width = 0;
    int height = 0;
    if (FindWindowByTitle(display, DefaultRootWindow(display), title, &window) &&
        GetViewableSize(display, window, &width, &height)) {
      std::printf("0x%lx %dx%d\n", static_cast<unsigned long>(window), width, height);
      XCloseDisplay(display);
      return 0;
    }
    if (Clock::now() >= deadline) break;
    std::this_thread::sleep_for(kPollInterval);
  }
  std::fprintf(stderr, "x_window_probe: no mapped window titled \"%s\" within %ld ms\n",
               title.c_str(), timeoutMs);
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

// ---- resize and close -------------------------------------------------------

int Resize(Window window, long width, long height) {
  Display* display = OpenDisplay();
  LastXError = 0;
  XResizeWindow(display, window, static_cast<unsigned int>(width),
                static_cast<unsigned int>(height));
  XSync(display, False);
  XCloseDisplay(display);
  if (LastXError != 0) {
    std::fprintf(stderr, "x_window_probe: cannot resize window 0x%lx (X error %d)\n",
                 static_cast<unsigned long>(window), LastXError);
    return 1;
  }
  return 0;
}

// Asks the window's owner to close it, as a window manager does when the
// user clicks the close button: a WM_PROTOCOLS client message carrying
// WM_DELETE_WINDOW, sent to the owner alone (empty event mask).
int Close(Window window) {
  Display* display = OpenDisplay();
  const Atom wmProtocols = XInternAtom(display, "WM_PROTOCOLS", False);
  const Atom wmDeleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
  Atom* protocols = nullptr;
  int count = 0;
  bool supported = false;
  LastXError = 0;
  if (XGetWMProtocols(display, window, &protocols, &count) != 0 && LastXError == 0) {
    for (int i = 0; i < count; ++i) supported = supported || protocols[i] == wmDeleteWindow;
    XFree(protocols);
  }
  if (!supported) {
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
  std::vector<uint8_t> rgb;
  rgb.reserve(picture.pixels.size() * 3);
  for (const Rgb& c : picture.pixels) {
    rgb.insert(rgb.end(), {static_cast<uint8_t>(c.red), static_cast<uint8_t>(c.green),
                           static_cast<uint8_t>(c.blue)});
  }
  const std::vector<uint8_t> png = EncodePng(picture.width, picture.height, rgb.data());
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) {
    std::fprintf(stderr, "x_window_probe: cannot open %s for writing: %s\n", path,
                 std::strerror(errno));
    return 1;
  }
  const bool written = std::fwrite(png.data(), 1, png.size(), file) == png.size();
  if (std::fclose(file) != 0 || !written) {
    std::fprintf(stderr, "x_window_probe: cannot write %s\n", path);
    return 1;
  }
  std::printf("%s %dx%d\n", path, picture.width, picture.height);
  return 0;
}

// ---- Command line -----------------------------------------------------------

int Usage() {
  std::fprintf(stderr,
               "usage: x_window_probe wait-window <title> <timeout-ms>\n"
               "       x_window_probe check-frame <window-id> <timeout-ms> [--exact]\n"
               "       x_window_probe resize <window-id> <width> <height>\n"
               "       x_window_probe close <window-id>\n"
               "       x_window_probe screenshot <window-id> <out.png>\n");
  return 2;
}

constexpr long kMaxTimeoutMs = 3600000;
constexpr long kMaxWindowSide = 32767;  // X window sizes are 16-bit

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  Window window = 0;
  long a = 0;
  long b = 0;
  if (command == "wait-window" && argc == 4 && ParseInt(argv[3], 0, kMaxTimeoutMs, &a)) {
    return WaitWindow(argv[2], a);
  }
  const bool exactOption = argc == 5 && std::strcmp(argv[4], "--exact") == 0;
  if (command == "check-frame" && (argc == 4 || exactOption) && ParseWindowId(argv[2], &window) &&
      ParseInt(argv[3], 0, kMaxTimeoutMs, &a)) {
    return CheckFrame(window, a, argc == 5);
  }
  if (command == "resize" && argc == 5 && ParseWindowId(argv[2], &window) &&
      ParseInt(argv[3], 1, kMaxWindowSide, &a) && ParseInt(argv[4], 1, kMaxWindowSide, &b)) {
    return Resize(window, a, b);
  }
  if (command == "close" && argc == 3 && ParseWindowId(argv[2], &window)) return Close(window);
  if (command == "screenshot" && argc == 4 && ParseWindowId(argv[2], &window)) {
    return Screenshot(window, argv[3]);
  }
  return Usage();
}
