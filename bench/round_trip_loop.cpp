// round_trip_loop [count-file]
//
// The round-trip limit of a frame loop that waits for the server every frame:
// a window titled "RoundTripLoop" (512 x 512) and a loop of XNoOp and XSync,
// as fast as the server answers, until it is killed. Each turn also draws one
// pixel, in a colour that changes every turn, so that the DAMAGE counter sees
// the turns from outside as it sees every other subject's frames. With a
// count file the loop also keeps its own count of turns there, as an
// unsigned 64-bit number in this machine's byte order, so that the DAMAGE
// count of the fastest subject can be checked against it.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>

int main(int argc, char** argv) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "round_trip_loop: cannot open the X display\n");
    return 2;
  }
  std::atomic<uint64_t> ownCount{0};
  std::atomic<uint64_t>* turns = &ownCount;
  if (argc == 2) {
    const int file = open(argv[1], O_RDWR | O_CREAT | O_TRUNC, 0600);
    if (file < 0 || ftruncate(file, sizeof(uint64_t)) != 0) {
      std::perror(argv[1]);
      return 2;
    }
    void* mapped = mmap(nullptr, sizeof(uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
    if (mapped == MAP_FAILED) {
      std::perror("mmap");
      return 2;
    }
    close(file);
    turns = static_cast<std::atomic<uint64_t>*>(mapped);
  }
  const int screen = DefaultScreen(display);
  const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, 512, 512, 0, 0, 0);
  XStoreName(display, window, "RoundTripLoop");
  const long pid = getpid();
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
  XMapWindow(display, window);
  // Two GCs of different colours, taken in turn, so that no turn needs a
  // ChangeGC request.
  GC gcs[2];
  for (unsigned long i = 0; i < 2; ++i) {
    XGCValues values;
    values.foreground = 0x808080u + i;
    gcs[i] = XCreateGC(display, window, GCForeground, &values);
  }
  for (unsigned turn = 0;; ++turn) {
    XDrawPoint(display, window, gcs[turn & 1u], 0, 0);
    XNoOp(display);
    XSync(display, False);
    turns->store(turn + 1u, std::memory_order_relaxed);
  }
}
