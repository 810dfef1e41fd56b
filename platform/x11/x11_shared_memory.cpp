// The shared memory behind the staging areas: made, attached to the server,
// and given back. No piece of it may outlive the process, however the
// process ends.
//
// Where the server takes memory files (MIT-SHM 1.2, over a Unix socket), the
// memory is an anonymous memory file: this process maps it and hands the
// server its descriptor, which the server maps in turn. Nothing names it in
// the system, so it lives exactly as long as the two mappings: killed at any
// moment, the process leaves nothing, and the server drops its side when the
// connection closes.
//
// Otherwise it is a System V segment, marked for removal as soon as this
// process has attached it and before the server is told of it: the system
// then removes it when its last user detaches. Only SIGKILL between its
// creation and that mark can leave it behind; every other signal is held
// back meanwhile.
#include <X11/Xlib-xcb.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <unistd.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <cstdlib>

#include "platform/x11/x11_backend_state.h"

namespace {

bool AttachFailed = false;

int CatchAttachError(Display*, XErrorEvent*) {
  AttachFailed = true;
  return 0;
}

// Attaches a System V segment to the server, waiting for the answer.
bool AttachSegment(Display* display, XShmSegmentInfo* segment) {
  XSync(display, False);  // earlier errors go to the usual handler
  AttachFailed = false;
  XErrorHandler previous = XSetErrorHandler(CatchAttachError);
  XShmAttach(display, segment);
  XSync(display, False);
  XSetErrorHandler(previous);
  return !AttachFailed;
}

// The staging image over the memory: its size is set for each upload. Null
// when the server's format for the visual is not 32 bits a pixel.
XImage* MakeImage(const LayerX11Connection& x, XShmSegmentInfo* segment) {
  XImage* image = XShmCreateImage(x.display, x.visual, static_cast<unsigned>(x.depth), ZPixmap,
                                  segment->shmaddr, segment, 1, 1);
  if (image != nullptr && image->bits_per_pixel != 32) {
    LayerX11DestroyStagingImage(image);
    return nullptr;
  }
  return image;
}

// Whether a failed call of the system ran out of memory or of a limit on
// it (a size the kind could take at another time or a smaller size), rather
// than finding the kind unusable.
bool OutOfMemory(int error) {
  return error == ENOMEM || error == ENOSPC || error == EFBIG || error == EMFILE || error == ENFILE;
}

// A memory file of `bytes`, mapped here and by the server.
LayerX11MadeMemory MakeMemoryFile(const LayerX11Connection& x, size_t bytes,
                                  LayerX11SharedMemory* memory) {
  const int file = memfd_create("velmoran-staging", MFD_CLOEXEC);
  if (file < 0)
    return OutOfMemory(errno) ? LayerX11MadeMemory::kNoMemory : LayerX11MadeMemory::kUnusable;
  void* address = MAP_FAILED;
  if (ftruncate(file, static_cast<off_t>(bytes)) == 0)
    address = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
  if (address == MAP_FAILED) {
    // Only memory (address space, the file's size) stops these two.
    close(file);
    return LayerX11MadeMemory::kNoMemory;
  }
  xcb_connection_t* connection = XGetXCBConnection(x.display);
  const uint32_t id = xcb_generate_id(connection);
  memory->segment = {};
  memory->segment.shmseg = id;
  memory->segment.shmid = -1;  // no System V segment
  memory->segment.shmaddr = static_cast<char*>(address);
  memory->segment.readOnly = True;  // the server only reads it
  memory->image = id == static_cast<uint32_t>(-1) ? nullptr : MakeImage(x, &memory->segment);
  if (memory->image == nullptr) {
    close(file);
    munmap(address, bytes);
    return LayerX11MadeMemory::kUnusable;
  }
  // The descriptor goes with the request, and the library closes it once
  // it is sent (or the connection has failed): it is the library's from
  // here on, and closing it here as well could close a descriptor opened
  // meanwhile. The server maps the file itself and keeps that mapping until
  // the segment is detached or the connection closes.
  const xcb_void_cookie_t cookie = xcb_shm_attach_fd_checked(connection, id, file, 1);
  if (xcb_generic_error_t* error = xcb_request_check(connection, cookie)) {
    std::free(error);
    LayerX11DestroyStagingImage(memory->image);
    memory->image = nullptr;
    munmap(address, bytes);
    return LayerX11MadeMemory::kUnusable;
  }
  memory->bytes = bytes;
  memory->memoryFile = true;
  return LayerX11MadeMemory::kMade;
}

// A System V segment of `bytes`, attached here and by the server.
LayerX11MadeMemory MakeSegment(const LayerX11Connection& x, size_t bytes,
                               LayerX11SharedMemory* memory) {
  // Between the segment's creation and its removal mark no signal that can
  // be held back may end the process.
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &previous);
  const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  void* address = id < 0 ? reinterpret_cast<void*>(-1) : shmat(id, nullptr, 0);
  const int error = errno;
  if (id >= 0) shmctl(id, IPC_RMID, nullptr);
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  if (address == reinterpret_cast<void*>(-1)) {
    // A size beyond the system's limit for one segment (EINVAL from shmget)
    // may still be had smaller.
    const bool memory = OutOfMemory(error) || (id < 0 && error == EINVAL);
    return memory ? LayerX11MadeMemory::kNoMemory : LayerX11MadeMemory::kUnusable;
  }

  memory->segment = {};
  memory->segment.shmid = id;
  memory->segment.shmaddr = static_cast<char*>(address);
  memory->segment.readOnly = True;  // the server only reads it
  memory->image = MakeImage(x, &memory->segment);
  if (memory->image == nullptr) {
    shmdt(address);
    return LayerX11MadeMemory::kUnusable;
  }
  if (!AttachSegment(x.display, &memory->segment)) {
    LayerX11DestroyStagingImage(memory->image);
    memory->image = nullptr;
    shmdt(address);
    return LayerX11MadeMemory::kUnusable;
  }
  memory->bytes = bytes;
  memory->memoryFile = false;
  return LayerX11MadeMemory::kMade;
}

}  // namespace

void LayerX11DestroyStagingImage(XImage* image) {
  image->data = nullptr;  // not Xlib's to free
  XDestroyImage(image);
}

LayerX11MadeMemory LayerX11MakeSharedMemory(LayerX11Connection& x, size_t bytes,
                                            LayerX11SharedMemory* memory) {
  if (x.sharedMemoryFiles) {
    const LayerX11MadeMemory made = MakeMemoryFile(x, bytes, memory);
    // Out of memory, a segment would be too.
    if (made != LayerX11MadeMemory::kUnusable) return made;
    // The system has no memory files, or the server would not map ours:
    // System V segments from now on.
    x.sharedMemoryFiles = false;
  }
  const LayerX11MadeMemory made = MakeSegment(x, bytes, memory);
  // No segment to be had (a server that cannot see our segments: another
  // host or another IPC namespace): plain uploads from now on rather than a
  // new try per frame.
  if (made == LayerX11MadeMemory::kUnusable) x.sharedMemory = false;
  return made;
}

void LayerX11ReleaseSharedMemory(Display* display, LayerX11SharedMemory* memory) {
  if (memory->bytes == 0) return;
  // The server executes requests in order, so an upload sent before the
  // detach still reads the memory through its own mapping.
  XShmDetach(display, &memory->segment);
  if (memory->memoryFile)
    munmap(memory->segment.shmaddr, memory->bytes);
  else
    shmdt(memory->segment.shmaddr);
  LayerX11DestroyStagingImage(memory->image);
  memory->image = nullptr;
  memory->bytes = 0;
}
