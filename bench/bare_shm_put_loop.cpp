// bare_shm_put_loop [width height]
//
// The yardstick for the frame copy: a window titled "BareShmLoop" (512 x 512
// unless told) and a loop of one XShmPutImage of the whole image and one
// XSync, as fast as the server takes them, until it is killed. Every frame
// copies every pixel; nothing else is done.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  const int width = argc == 3 ? std::atoi(argv[1]) : 512;
  const int height = argc == 3 ? std::atoi(argv[2]) : 512;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr || !XShmQueryExtension(display)) {
    std::fprintf(stderr, "bare_shm_put_loop: no X display with MIT-SHM\n");
    return 2;
  }
  const int screen = DefaultScreen(display);
  Visual* visual = DefaultVisual(display, screen);
  const int depth = DefaultDepth(display, screen);
  const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0,
                                            static_cast<unsigned>(width),
                                            static_cast<unsigned>(height), 0, 0, 0);
  XStoreName(display, window, "BareShmLoop");
  XMapWindow(display, window);
  GC gc = XCreateGC(display, window, 0, nullptr);

  XShmSegmentInfo segment = {};
  XImage* image = XShmCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, nullptr,
                                  &segment, static_cast<unsigned>(width),
                                  static_cast<unsigned>(height));
  segment.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * height,
                         IPC_CREAT | 0600);
  segment.shmaddr = image->data = static_cast<char*>(shmat(segment.shmid, nullptr, 0));
  segment.readOnly = False;
  XShmAttach(display, &segment);
  XSync(display, False);
  shmctl(segment.shmid, IPC_RMID, nullptr);

  for (unsigned frame = 0;; ++frame) {
    // One pixel changes so that frames differ, as a program's would.
    reinterpret_cast<unsigned*>(image->data)[0] = frame;
    XShmPutImage(display, window, gc, image, 0, 0, 0, 0, static_cast<unsigned>(width),
                 static_cast<unsigned>(height), False);
    XSync(display, False);
  }
}
