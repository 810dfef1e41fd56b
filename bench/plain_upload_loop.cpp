// plain_upload_loop [frames]
//
// The ways a frame can reach a window without MIT-SHM, as the layer's plain
// uploads send them (platform/x11/x11_present.cpp), timed against each other
// on the display that DISPLAY names (bench/plain_upload_bench.sh gives it one
// reached over TCP). For each size, in alternating batches of <frames>
// frames (default 20) until each way has had nine batches, each batch ended
// by a round trip so that the server has drawn all of it:
//
//   put       one PutImage of the whole frame to the window (frames that fit
//             the server's largest request)
//   pixmap    the frame in PutImage requests of at most the largest size
//             into a pixmap of the window's size, then one CopyArea to the
//             window (every size)
//   pixmap-1M the same in pieces of at most 1 MiB
//   xputimage XPutImage, which Xlib cuts into several requests above the
//             largest: the reference that tears, for frames that do not fit
//
// Prints per size and way the median milliseconds per frame, and the
// pixmap ways' times as ratios to the peer's (put where the frame fits one
// request, else xputimage).
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

enum class Way { kPut, kPixmap, kPixmapSmallPieces, kXPutImage };

struct Surface {
  Display* display;
  xcb_connection_t* connection;
  Window window;
  Pixmap pixmap;
  GC gc;
  int depth;
  int width;
  int height;
  size_t largest;  // image bytes that one PutImage can carry
};

void Put(const Surface& s, xcb_drawable_t target, const uint32_t* pixels, int top, int rows) {
  xcb_put_image(s.connection, XCB_IMAGE_FORMAT_Z_PIXMAP, target, XGContextFromGC(s.gc),
                static_cast<uint16_t>(s.width), static_cast<uint16_t>(rows), 0, static_cast<int16_t>(top), 0,
                static_cast<uint8_t>(s.depth), static_cast<uint32_t>(static_cast<size_t>(s.width) * rows * 4),
                reinterpret_cast<const uint8_t*>(pixels + static_cast<size_t>(top) * s.width));
}

void SendFrame(const Surface& s, Way way, std::vector<uint32_t>& pixels, XImage* image) {
  switch (way) {
    case Way::kPut:
      Put(s, s.window, pixels.data(), 0, s.height);
      break;
    case Way::kPixmap:
    case Way::kPixmapSmallPieces: {
      const size_t piece = way == Way::kPixmap ? s.largest : std::min<size_t>(s.largest, 1 << 20);
      const int rows = static_cast<int>(std::max<size_t>(1, piece / (static_cast<size_t>(s.width) * 4)));
      for (int top = 0; top < s.height; top += rows)
        Put(s, s.pixmap, pixels.data(), top, std::min(rows, s.height - top));
      xcb_copy_area(s.connection, s.pixmap, s.window, XGContextFromGC(s.gc), 0, 0, 0, 0,
                    static_cast<uint16_t>(s.width), static_cast<uint16_t>(s.height));
      break;
    }
    case Way::kXPutImage:
      XPutImage(s.display, s.window, s.gc, image, 0, 0, 0, 0, static_cast<unsigned>(s.width),
                static_cast<unsigned>(s.height));
      break;
  }
}

// Milliseconds per frame of one batch, the server done with all of it.
double TimeBatch(const Surface& s, Way way, std::vector<uint32_t>& pixels, XImage* image, int frames,
                 uint32_t* colour) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < frames; ++i) {
    pixels[0] = ++*colour;  // each frame differs
    SendFrame(s, way, pixels, image);
  }
  XSync(s.display, False);
  const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
  return elapsed.count() / frames;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

const char* Name(Way way) {
  switch (way) {
    case Way::kPut: return "put";
    case Way::kPixmap: return "pixmap";
    case Way::kPixmapSmallPieces: return "pixmap-1M";
    case Way::kXPutImage: return "xputimage";
  }
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::atoi(argv[1]) : 20;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr || frames < 1) {
    std::fprintf(stderr, "plain_upload_loop: cannot open the X display\n");
    return 2;
  }
  const int screen = DefaultScreen(display);
  xcb_connection_t* connection = XGetXCBConnection(display);
  const size_t largest = (static_cast<size_t>(xcb_get_maximum_request_length(connection)) - 7) * 4;
  std::printf("display %s, largest PutImage %zu bytes of pixels\n", DisplayString(display), largest);
  const int sizes[][2] = {{512, 512}, {2047, 2048}, {2100, 2100}};
  for (const auto& size : sizes) {
    Surface s = {display, connection, 0, 0, nullptr, DefaultDepth(display, screen), size[0], size[1], largest};
    XSetWindowAttributes attributes = {};
    attributes.override_redirect = True;
    s.window = XCreateWindow(display, RootWindow(display, screen), 0, 0, static_cast<unsigned>(s.width),
                             static_cast<unsigned>(s.height), 0, s.depth, InputOutput,
                             DefaultVisual(display, screen), CWOverrideRedirect, &attributes);
    XMapWindow(display, s.window);
    s.pixmap = XCreatePixmap(display, s.window, static_cast<unsigned>(s.width), static_cast<unsigned>(s.height),
                             static_cast<unsigned>(s.depth));
    XGCValues values = {};
    values.graphics_exposures = False;
    s.gc = XCreateGC(display, s.window, GCGraphicsExposures, &values);
    XSync(display, False);
    std::vector<uint32_t> pixels(static_cast<size_t>(s.width) * s.height, 0x336699);
    XImage* image = XCreateImage(display, DefaultVisual(display, screen), static_cast<unsigned>(s.depth), ZPixmap, 0,
                                 reinterpret_cast<char*>(pixels.data()), static_cast<unsigned>(s.width),
                                 static_cast<unsigned>(s.height), 32, s.width * 4);
    const bool fits = static_cast<size_t>(s.width) * s.height * 4 <= largest;
    const Way ways[] = {fits ? Way::kPut : Way::kXPutImage, Way::kPixmap, Way::kPixmapSmallPieces};
    std::vector<double> times[3];
    uint32_t colour = 0;
    TimeBatch(s, Way::kPixmap, pixels, image, frames, &colour);  // warm-up
    for (int batch = 0; batch < 9; ++batch)
      for (int way = 0; way < 3; ++way) times[way].push_back(TimeBatch(s, ways[way], pixels, image, frames, &colour));
    const double peerMs = Median(times[0]);
    std::printf("%4d x %4d (%s one request): %s %.2f ms/frame", s.width, s.height, fits ? "fits" : "beyond",
                Name(ways[0]), peerMs);
    for (int way = 1; way < 3; ++way) {
      const double ms = Median(times[way]);
      std::printf(", %s %.2f ms/frame (%.2f x)", Name(ways[way]), ms, ms / peerMs);
    }
    std::printf("\n");
    image->data = nullptr;  // the vector's
    XDestroyImage(image);
    XFreeGC(display, s.gc);
    XFreePixmap(display, s.pixmap);
    XDestroyWindow(display, s.window);
    XSync(display, False);
  }
  XCloseDisplay(display);
  return 0;
}
