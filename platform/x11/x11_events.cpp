// X events as the layer's own records: what happened to which window. The
// events that concern the backend alone (completions of uploads, the window
// manager's pings) are handled here and go no further.
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <deque>

#include "platform/layer_memory.h"
#include "platform/x11/x11_backend_state.h"

// Events taken from Xlib's queue while waiting for a completion, in order.
static std::deque<XEvent> Pending;

void LayerX11TakeQueuedEvents() {
  LayerX11Connection* x = LayerX11ConnectionIfOpen();
  if (x == nullptr) return;
  while (XEventsQueued(x->display, QueuedAlready) > 0) {
    XEvent event;
    XNextEvent(x->display, &event);
    // Without memory for it the event is lost rather than the program.
    if (event.type == x->shmCompletionType)
      LayerX11OnCompletion(event);
    else
      LayerAppend(Pending, event);
  }
}

// A window manager checks with a ping that the program still answers; the
// answer is the same message sent back to the root window.
static void LayerX11AnswerPing(const LayerX11Connection& x, const XEvent& event) {
  XEvent reply = event;
  reply.xclient.window = x.root;
  XSendEvent(x.display, x.root, False, SubstructureNotifyMask | SubstructureRedirectMask, &reply);
  XFlush(x.display);
}

// Returns true with *out filled when the event is one for the layer.
static bool LayerX11Translate(const LayerX11Connection& x, const XEvent& event, LayerEvent* out) {
  if (event.type == x.shmCompletionType) {
    LayerX11OnCompletion(event);
    return false;
  }
  Window xWindow = event.xany.window;
  switch (event.type) {
    case MapNotify: xWindow = event.xmap.window; break;
    case UnmapNotify: xWindow = event.xunmap.window; break;
    case ConfigureNotify: xWindow = event.xconfigure.window; break;
    case DestroyNotify: xWindow = event.xdestroywindow.window; break;
    default: break;
  }
  LayerBackendWindow* window = LayerX11FindWindow(xWindow);
  if (window == nullptr) return false;
  *out = LayerEvent{LayerEventKind::kExposed, window, 0, 0};
  switch (event.type) {
    case Expose:
      // The last of a series stands for all of them.
      return event.xexpose.count == 0;
    case MapNotify:
      out->kind = LayerEventKind::kMapped;
      return true;
    case UnmapNotify:
      out->kind = LayerEventKind::kUnmapped;
      return true;
    case ConfigureNotify:
      if (event.xconfigure.width != window->width || event.xconfigure.height != window->height) {
        window->width = event.xconfigure.width;
        window->height = event.xconfigure.height;
        LayerX11ReleaseFramePixmap(x.display, window);  // made again at the new size when needed
      }
      out->kind = LayerEventKind::kResized;
      out->width = event.xconfigure.width;
      out->height = event.xconfigure.height;
      return true;
    case DestroyNotify:
      window->gone = true;
      out->kind = LayerEventKind::kDestroyed;
      return true;
    case ClientMessage: {
      if (event.xclient.message_type != x.wmProtocols || event.xclient.format != 32) return false;
      const Atom protocol = static_cast<Atom>(event.xclient.data.l[0]);
      if (protocol == x.netWmPing) {
        LayerX11AnswerPing(x, event);
        return false;
      }
      if (protocol != x.wmDeleteWindow) return false;
      out->kind = LayerEventKind::kCloseRequested;
      return true;
    }
    default:
      return false;
  }
}

bool LayerX11NextEvent(LayerEvent* event, bool wait) {
  for (;;) {
    LayerX11Connection* x = LayerX11ConnectionIfOpen();
    if (x == nullptr) {
      if (!wait) return false;
      // No connection, so nothing can ever arrive: wait for good, as
      // Windows would, without spinning.
      pause();
      continue;
    }
    while (!Pending.empty()) {
      const XEvent next = Pending.front();
      Pending.pop_front();
      if (LayerX11Translate(*x, next, event)) return true;
    }
    // Reads what has arrived without sending anything: the frame's one
    // flush is the present's.
    while (XEventsQueued(x->display, QueuedAfterReading) > 0) {
      XEvent next;
      XNextEvent(x->display, &next);
      if (LayerX11Translate(*x, next, event)) return true;
    }
    if (!wait) return false;
    XFlush(x->display);
    pollfd connection = {ConnectionNumber(x->display), POLLIN, 0};
    while (poll(&connection, 1, -1) < 0 && errno == EINTR) {
    }
  }
}
