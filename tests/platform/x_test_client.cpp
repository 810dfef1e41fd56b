/*
 * Looks at windows through Xlib and turns what it finds into values a test can compare. The
 * waiting functions ask the server again and again through one loop instead of listening for
 * events. Pixel checks work on a copy: ReadWindowPixels fetches the picture once, and ReadLabel
 * and CountStrayPixels then need no connection.
 */
#include "tests/platform/x_test_client.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "platform/layer_font_8x16.h"

namespace {
using Clock = std::chrono::steady_clock;

// The condition is tested before the deadline, so it runs at least once, even with a timeout of 0,
// and once more after the last sleep.
template <typename Condition>
bool WaitFor(Condition condition, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (condition()) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}
}  // namespace

Window FindWindowByName(Display* display, const char* name, int timeoutMs) {
  Window found = 0;
  WaitFor(
      [&] {
        Window root;
        Window parent;
        Window* children = nullptr;
        unsigned count = 0;
        // Only direct children of the root are listed, so a window that a window manager has
        // reparented into a frame is not found here.
        if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
          return false;
        // Children come in stacking order from the bottom, so of several windows with the same
        // name the lowest is taken.
        for (unsigned i = 0; i < count && found == 0; ++i) {
          char* windowName = nullptr;
          if (XFetchName(display, children[i], &windowName) && windowName != nullptr) {
            if (std::strcmp(windowName, name) == 0) found = children[i];
            XFree(windowName);
          }
        }
        if (children != nullptr) XFree(children);
        return found != 0;
      },
      timeoutMs);
  return found;
}

bool WaitForMapState(Display* display, Window window, bool viewable, int timeoutMs) {
  return WaitFor(
      [&] {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, window, &attributes)) return false;
        // A mapped window with an unmapped ancestor is IsUnviewable, which counts as not viewable,
        // just like an unmapped one.
        return (attributes.map_state == IsViewable) == viewable;
      },
      timeoutMs);
}

bool WaitForSize(Display* display, Window window, int width, int height, int timeoutMs) {
  return WaitFor(
      [&] {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, window, &attributes)) return false;
        return attributes.width == width && attributes.height == height;
      },
      timeoutMs);
}

WindowPixels ReadWindowPixels(Display* display, Window window) {
  WindowPixels pixels;
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes)) return pixels;
  // The server refuses this with BadMatch unless the window is viewable and lies wholly on the
  // screen, so wait for the map state first.
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (image == nullptr) return pixels;
  pixels.width = attributes.width;
  pixels.height = attributes.height;
  pixels.rgb.resize(static_cast<size_t>(pixels.width) * pixels.height);
  // The mask drops whatever lies above the low 24 bits of a pixel, so that comparisons with
  // 0xRRGGBB values hold.
  for (int y = 0; y < pixels.height; ++y)
    for (int x = 0; x < pixels.width; ++x)
      pixels.rgb[static_cast<size_t>(y) * pixels.width + x] =
          static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFFu;
  XDestroyImage(image);
  return pixels;
}

void SendCloseRequest(Display* display, Window window) {
  XEvent event = {};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the event goes to the client that created the window. XSync then
  // waits until the server has handled the request, not until that client has reacted.
  XSendEvent(display, window, False, NoEventMask, &event);
  XSync(display, False);
}

static bool CellMatchesGlyph(const WindowPixels& pixels, int left, int top, const uint8_t* glyph,
                             uint32_t foreground, uint32_t background) {
  for (int row = 0; row < kLayerFontHeight; ++row)
    for (int column = 0; column < kLayerFontWidth; ++column) {
      // The top bit is the leftmost column: a row byte of 0xA0 lights columns 0 and 2.
      const bool lit = (glyph[row] & (0x80u >> column)) != 0;
      if (pixels.At(left + column, top + row) != (lit ? foreground : background)) return false;
    }
  return true;
}

std::string ReadLabel(const WindowPixels& pixels, int x, int y, int count, uint32_t foreground,
                      uint32_t background) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    const int left = x + i * kLayerFontWidth;
    char read = '\x01';
    // At checks no bounds, so a cell that crosses the right or bottom edge is not compared and
    // stays '\x01'.
    if (left + kLayerFontWidth <= pixels.width && y + kLayerFontHeight <= pixels.height) {
      // The lowest code wins where two characters share the same glyph.
      for (int c = kLayerFontFirstCharacter; c <= kLayerFontLastCharacter; ++c) {
        if (CellMatchesGlyph(pixels, left, y, LayerFontGlyph(static_cast<unsigned char>(c)),
                             foreground, background)) {
          read = static_cast<char>(c);
          break;
        }
      }
    }
    text += read;
  }
  return text;
}

int CountStrayPixels(const WindowPixels& pixels, int boxRight, int boxBottom) {
  int stray = 0;
  for (int y = 0; y < pixels.height; ++y)
    for (int x = 0; x < pixels.width; ++x) {
      const uint32_t pixel = pixels.At(x, y);
      // The box's right and bottom edges are exclusive: with boxRight 80, x = 79 is inside and x =
      // 80 outside, where even the label colour counts as stray.
      const bool inBox = x < boxRight && y < boxBottom;
      if (pixel != 0 && !(inBox && pixel == kLabelRgb)) ++stray;
    }
  return stray;
}
