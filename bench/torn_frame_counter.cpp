// torn_frame_counter <mode> <windows> <captures>
//
// Captures the windows of several DIB-pattern programs (tests/dib_pattern)
// drawing in <mode> ("fill" or "text": modes whose every pixel names its
// frame) on one X server, one window after another, and counts the captures
// that show parts of two or more frames: a frame that reached the server in
// pieces, with other clients served in between. Waits for <windows> windows
// titled "DibPattern", lays them out side by side so that none hides another
// (XGetImage shows nothing sure of a hidden part), then takes <captures>
// captures in turn and prints:
//
//   <captures> captures of <windows> windows (<mode>): <whole> whole, <torn>
//   torn (parts of 2 to 7 frames), <other> other; <unchanged> unchanged since
//   that window's previous capture
//
// "other" is a capture that names no frame, 8 frames or more, or holds
// pixels of none (black where a frame has colour, say); "unchanged" says
// whether the windows move on at all: a window that shows one torn picture
// for good counts as torn at every capture.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/dib_pattern/dib_pattern_reader.h"

namespace {

int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

std::vector<Window> PatternWindows(Display* display) {
  std::vector<Window> found;
  Window root;
  Window parent;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return found;
  for (unsigned i = 0; i < count; ++i) {
    char* name = nullptr;
    XWindowAttributes attributes;
    if (XFetchName(display, children[i], &name) && name != nullptr) {
      if (std::strcmp(name, "DibPattern") == 0 && XGetWindowAttributes(display, children[i], &attributes) &&
          attributes.map_state == IsViewable)
        found.push_back(children[i]);
      XFree(name);
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

// The window's pixels as 0xRRGGBB, rows top to bottom; false when it cannot
// be read.
bool CaptureWindow(Display* display, Window window, std::vector<uint32_t>* rgb, int* width, int* height) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes)) return false;
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (image == nullptr) return false;
  *width = attributes.width;
  *height = attributes.height;
  rgb->resize(static_cast<size_t>(*width) * *height);
  for (int y = 0; y < *height; ++y) {
    uint32_t* out = rgb->data() + static_cast<size_t>(y) * *width;
    if (image->bits_per_pixel == 32 && image->byte_order == LSBFirst) {
      const auto* in = reinterpret_cast<const uint32_t*>(image->data + static_cast<size_t>(y) * image->bytes_per_line);
      for (int x = 0; x < *width; ++x) out[x] = in[x] & 0xFFFFFFu;
    } else {
      for (int x = 0; x < *width; ++x) out[x] = static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFFu;
    }
  }
  XDestroyImage(image);
  return true;
}

// FNV-1a over the pixels: equal pictures, equal hashes (and different ones
// all but surely different).
uint64_t PictureHash(const std::vector<uint32_t>& rgb) {
  uint64_t hash = 0xCBF29CE484222325u;
  for (uint32_t pixel : rgb) hash = (hash ^ pixel) * 0x100000001B3u;
  return hash;
}

}  // namespace

int main(int argc, char** argv) {
  DibPatternMode mode;
  if (argc != 4 || !DibPatternModeFromWord(argv[1], &mode) ||
      (mode != DibPatternMode::kFill && mode != DibPatternMode::kText)) {
    std::fprintf(stderr, "usage: torn_frame_counter fill|text <windows> <captures>\n");
    return 2;
  }
  const int wanted = std::atoi(argv[2]);
  const long captures = std::atol(argv[3]);
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "torn_frame_counter: cannot open the X display\n");
    return 2;
  }
  XSetErrorHandler(IgnoreErrors);

  std::vector<Window> windows;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (static_cast<int>((windows = PatternWindows(display)).size()) < wanted) {
    if (std::chrono::steady_clock::now() >= deadline) {
      std::fprintf(stderr, "torn_frame_counter: %zu of %d windows within 60 s\n", windows.size(), wanted);
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  windows.resize(static_cast<size_t>(wanted));
  // Side by side, in rows across the screen.
  const int screenWidth = DisplayWidth(display, DefaultScreen(display));
  int x = 0;
  int y = 0;
  int rowHeight = 0;
  for (Window window : windows) {
    XWindowAttributes attributes;
    XGetWindowAttributes(display, window, &attributes);
    if (x + attributes.width > screenWidth) {
      x = 0;
      y += rowHeight;
      rowHeight = 0;
    }
    XMoveWindow(display, window, x, y);
    x += attributes.width;
    rowHeight = std::max(rowHeight, attributes.height);
  }
  XSync(display, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  long whole = 0;
  long torn = 0;
  long other = 0;
  long unchanged = 0;
  std::vector<uint64_t> lastPicture(windows.size(), 0);
  std::vector<uint32_t> rgb;
  for (long i = 0; i < captures; ++i) {
    const size_t w = static_cast<size_t>(i) % windows.size();
    int width = 0;
    int height = 0;
    if (!CaptureWindow(display, windows[w], &rgb, &width, &height)) {
      ++other;
      continue;
    }
    const uint64_t picture = PictureHash(rgb);
    if (picture == lastPicture[w]) ++unchanged;
    lastPicture[w] = picture;
    const DibPatternVerdict verdict = ReadDibPatternCapture({width, height, rgb.data()}, mode, {0, 0, 0, 0});
    if (verdict.whole) {
      ++whole;
    } else if (verdict.framesNamed >= 2 && verdict.framesNamed < kDibPatternMostFramesTold &&
               verdict.foreignPixels == 0) {
      ++torn;
    } else {
      ++other;
    }
  }
  std::printf("%ld captures of %zu windows (%s): %ld whole, %ld torn (parts of 2 to 7 frames), %ld other; "
              "%ld unchanged since that window's previous capture\n",
              captures, windows.size(), argv[1], whole, torn, other, unchanged);
  return 0;
}
