// Top-level X windows: creation with the properties that window managers and
// desktops read, destruction, the title, mapping and iconifying, and the
// background fill.
#include <unistd.h>

#include <X11/Xatom.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/layer_memory.h"
#include "platform/x11/x11_backend.h"
#include "platform/x11/x11_backend_state.h"

static std::vector<LayerBackendWindow*> Windows;
// Ids of windows that another client destroyed: late errors naming them are
// expected. Xlib does not hand out an id again, so the list only grows, by
// one id per such window.
static std::vector<XID> DestroyedElsewhere;

LayerBackendWindow* LayerX11FindWindow(Window xWindow) {
  for (LayerBackendWindow* window : Windows)
    if (window->xWindow == xWindow) return window;
  return nullptr;
}

size_t LayerX11LargestWindowBytes() {
  size_t largest = 0;
  for (const LayerBackendWindow* window : Windows)
    largest = std::max(largest, static_cast<size_t>(window->width) *
                                    static_cast<size_t>(window->height) * 4);
  return largest;
}

bool LayerX11WasDestroyedElsewhere(XID id) {
  return std::find(DestroyedElsewhere.begin(), DestroyedElsewhere.end(), id) !=
         DestroyedElsewhere.end();
}

static void LayerX11StoreTitle(const LayerX11Connection& x, Window xWindow, const char* title) {
  XStoreName(x.display, xWindow, title);
  XChangeProperty(x.display, xWindow, x.netWmName, x.utf8String, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title),
                  static_cast<int>(std::strlen(title)));
}

// What window managers, desktops and other clients read: the title
// (WM_NAME, _NET_WM_NAME); WM_CLASS, whose instance is the name desktops
// know the program by (its desktop entry's id) and whose class is that name
// capitalised, as desktop files and window-manager rules match them; the process (_NET_WM_PID with WM_CLIENT_MACHINE); a
// normal top-level window that takes input and starts in the normal state
// (WM_HINTS, _NET_WM_WINDOW_TYPE); the size and position asked for; and the
// protocols: WM_DELETE_WINDOW turns the close button into a close request,
// _NET_WM_PING lets the manager see that the program still answers.
static void LayerX11SetProperties(const LayerX11Connection& x, Window xWindow,
                                  const LayerBackendWindowDescription& description) {
  Display* display = x.display;
  LayerX11StoreTitle(x, xWindow, description.title);

  char instanceName[256];
  char className[256];
  std::snprintf(instanceName, sizeof instanceName, "%s", description.programName);
  std::snprintf(className, sizeof className, "%s", description.programName);
  className[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(className[0])));
  XClassHint classHint;
  classHint.res_name = instanceName;
  classHint.res_class = className;
  XSetClassHint(display, xWindow, &classHint);

  char host[256] = {};
  if (gethostname(host, sizeof host - 1) == 0) {
    XTextProperty machine;
    char* hostList[1] = {host};
    if (XStringListToTextProperty(hostList, 1, &machine) != 0) {
      XSetWMClientMachine(display, xWindow, &machine);
      XFree(machine.value);
    }
  }
  const long pid = static_cast<long>(getpid());
  XChangeProperty(display, xWindow, x.netWmPid, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);

  XWMHints* hints = XAllocWMHints();
  hints->flags = InputHint | StateHint;
  hints->input = True;
  hints->initial_state = NormalState;
  XSetWMHints(display, xWindow, hints);
  XFree(hints);
  const long windowType = static_cast<long>(x.netWmWindowTypeNormal);
  XChangeProperty(display, xWindow, x.netWmWindowType, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&windowType), 1);

  XSizeHints* sizeHints = XAllocSizeHints();
  sizeHints->flags = PSize;
  sizeHints->width = description.width;
  sizeHints->height = description.height;
  if (description.hasPosition) {
    sizeHints->flags |= PPosition;
    sizeHints->x = description.x;
    sizeHints->y = description.y;
  }
  XSetWMNormalHints(display, xWindow, sizeHints);
  XFree(sizeHints);

  Atom protocols[2] = {x.wmDeleteWindow, x.netWmPing};
  XSetWMProtocols(display, xWindow, protocols, 2);
}

LayerBackendWindow* LayerX11CreateWindow(const LayerBackendWindowDescription& description) {
  LayerX11Connection& x = LayerX11Connect();
  XSetWindowAttributes attributes = {};
  // No background: the server leaves exposed parts alone instead of
  // clearing them, and the next frame covers them.
  attributes.background_pixmap = None;
  attributes.bit_gravity = NorthWestGravity;
  attributes.event_mask = StructureNotifyMask | ExposureMask;
  const Window xWindow = XCreateWindow(
      x.display, x.root, description.hasPosition ? description.x : 0,
      description.hasPosition ? description.y : 0, static_cast<unsigned>(description.width),
      static_cast<unsigned>(description.height), 0, x.depth, InputOutput, x.visual,
      CWBackPixmap | CWBitGravity | CWEventMask, &attributes);
  // Copies within the server (a frame put together in a pixmap) need no
  // word on what they could not copy: the source is never obscured.
  XGCValues values = {};
  values.graphics_exposures = False;
  const GC gc = XCreateGC(x.display, xWindow, GCGraphicsExposures, &values);
  LayerBackendWindow* window = LayerNew<LayerBackendWindow>(xWindow, gc, false, description.width,
                                                            description.height);
  if (window == nullptr || !LayerAppend(Windows, window)) {
    delete window;
    XFreeGC(x.display, gc);
    XDestroyWindow(x.display, xWindow);
    return nullptr;
  }
  LayerX11SetProperties(x, xWindow, description);
  return window;
}

void LayerX11DestroyWindow(LayerBackendWindow* window) {
  LayerX11Connection& x = LayerX11Connect();
  LayerX11ReleaseFramePixmap(x.display, window);
  XFreeGC(x.display, window->gc);
  // Without memory to note the id, a late error naming it is reported.
  if (window->gone)
    LayerAppend(DestroyedElsewhere, window->xWindow);
  else
    XDestroyWindow(x.display, window->xWindow);
  std::erase(Windows, window);
  delete window;
  if (Windows.empty()) LayerX11ReleaseStaging();
  XFlush(x.display);
}

void LayerX11SetTitle(LayerBackendWindow* window, const char* title) {
  if (window->gone) return;
  LayerX11StoreTitle(LayerX11Connect(), window->xWindow, title);
}

void LayerX11Show(LayerBackendWindow* window) {
  if (window->gone) return;
  LayerX11Connection& x = LayerX11Connect();
  XMapWindow(x.display, window->xWindow);
  XFlush(x.display);
}

void LayerX11Hide(LayerBackendWindow* window) {
  if (window->gone) return;
  LayerX11Connection& x = LayerX11Connect();
  XUnmapWindow(x.display, window->xWindow);
  XFlush(x.display);
}

void LayerX11Iconify(LayerBackendWindow* window) {
  if (window->gone) return;
  LayerX11Connection& x = LayerX11Connect();
  XIconifyWindow(x.display, window->xWindow, x.screen);
  XFlush(x.display);
}

void LayerX11Fill(LayerBackendWindow* window, uint32_t rgb) {
  if (window->gone) return;
  LayerX11Connection& x = LayerX11Connect();
  XSetForeground(x.display, window->gc, rgb);
  XFillRectangle(x.display, window->xWindow, window->gc, 0, 0, 0xFFFF, 0xFFFF);
}

Window LayerX11WindowId(const LayerBackendWindow* window) { return window->xWindow; }
