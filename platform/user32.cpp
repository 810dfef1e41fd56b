// USER32: window classes, windows as X windows, the message queue and the
// default window procedure.
//
// GetMessageA takes, in this order: posted messages, WM_QUIT, events from the
// X connection (translated into messages, or sent to the window procedure
// at once as Windows sends WM_SIZE), and last a WM_PAINT for a mapped window
// whose update region is invalid. Nothing validates the update region, so
// while a window is mapped the queue never runs dry; when no window is, it
// blocks in poll() on the X connection and uses no processor time.
#include <poll.h>
#include <unistd.h>

#include <X11/Xatom.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "platform/layer_objects.h"

struct LayerWindowClass {
  std::string name;
  WNDPROC proc;
  HBRUSH background;
  UINT style;
};

static std::vector<LayerWindowClass> Classes;
static std::vector<LayerWindow*> Windows;
static std::deque<MSG> PostedMessages;
static bool QuitPosted = false;
static int QuitCode = 0;

// ---- Lookups.

LayerWindow* LayerFindWindow(HWND hwnd) {
  for (LayerWindow* window : Windows)
    if (reinterpret_cast<HWND>(window) == hwnd) return window;
  return nullptr;
}

static LayerWindow* LayerFindXWindow(Window xWindow) {
  for (LayerWindow* window : Windows)
    if (window->xWindow == xWindow) return window;
  return nullptr;
}

static const LayerWindowClass* LayerFindClass(LPCSTR name) {
  if (name == NULL) return nullptr;
  for (const LayerWindowClass& windowClass : Classes)
    if (windowClass.name == name) return &windowClass;
  return nullptr;
}

int LayerLiveWindowCount() { return static_cast<int>(Windows.size()); }

static HWND LayerHandleOf(LayerWindow* window) { return reinterpret_cast<HWND>(window); }

static LRESULT LayerSend(LayerWindow* window, UINT message, WPARAM wParam, LPARAM lParam) {
  return window->proc(LayerHandleOf(window), message, wParam, lParam);
}

// The client size as GetClientRect reports it: empty while minimised.
static void LayerClientSize(const LayerWindow* window, int* width, int* height) {
  *width = window->minimised ? 0 : window->width;
  *height = window->minimised ? 0 : window->height;
}

static void LayerSendSize(LayerWindow* window) {
  int width;
  int height;
  LayerClientSize(window, &width, &height);
  const WPARAM kind = window->minimised ? SIZE_MINIMIZED : SIZE_RESTORED;
  LayerSend(window, WM_SIZE, kind, MAKELPARAM(width, height));
}

// ---- Classes.

ATOM WINAPI RegisterClassExA(const WNDCLASSEXA* lpwcx) {
  if (lpwcx == NULL || lpwcx->cbSize != sizeof(WNDCLASSEXA) || lpwcx->lpfnWndProc == NULL ||
      lpwcx->lpszClassName == NULL || LayerFindClass(lpwcx->lpszClassName) != nullptr)
    return 0;
  Classes.push_back({lpwcx->lpszClassName, lpwcx->lpfnWndProc, lpwcx->hbrBackground,
                     lpwcx->style});
  // Atoms of registered classes lie in 0xC000..0xFFFF.
  return static_cast<ATOM>(0xC000 + Classes.size() - 1);
}

HICON WINAPI LoadIconA(HINSTANCE, LPCSTR lpIconName) {
  // The stock icons are identifiers, and the window manager draws its own
  // icon, so the identifier itself serves as the handle.
  return reinterpret_cast<HICON>(const_cast<LPSTR>(lpIconName));
}

HCURSOR WINAPI LoadCursorA(HINSTANCE, LPCSTR lpCursorName) {
  // X shows the parent's cursor (an arrow on a plain root), as IDC_ARROW asks.
  return reinterpret_cast<HCURSOR>(const_cast<LPSTR>(lpCursorName));
}

// ---- Creation and destruction.

// Names and hints that the window manager and other clients read: WM_NAME and
// _NET_WM_NAME (the caption), WM_CLASS (the program's name and the Win32
// class), _NET_WM_PID with WM_CLIENT_MACHINE, the size, and the
// WM_DELETE_WINDOW protocol that turns the close button into WM_CLOSE.
static void LayerSetWindowProperties(const LayerX11Connection& x, Window xWindow, LPCSTR title,
                                     LPCSTR className, int X, int Y, int width, int height) {
  Display* display = x.display;
  const char* caption = title != NULL ? title : "";
  XStoreName(display, xWindow, caption);
  XChangeProperty(display, xWindow, x.netWmName, x.utf8String, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(caption),
                  static_cast<int>(std::strlen(caption)));

  std::string instanceName = LayerProgramName();
  std::string classNameText = className;
  XClassHint classHint;
  classHint.res_name = instanceName.data();
  classHint.res_class = classNameText.data();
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

  XSizeHints* sizeHints = XAllocSizeHints();
  sizeHints->flags = PSize;
  sizeHints->width = width;
  sizeHints->height = height;
  if (X != CW_USEDEFAULT) {
    sizeHints->flags |= PPosition;
    sizeHints->x = X;
    sizeHints->y = Y;
  }
  XSetWMNormalHints(display, xWindow, sizeHints);
  XFree(sizeHints);

  Atom protocols[1] = {x.wmDeleteWindow};
  XSetWMProtocols(display, xWindow, protocols, 1);
}

// The requested size is the X window's size, all of it client area: the
// window manager draws its frame outside the X window. CW_USEDEFAULT for the
// size gives 640 x 480; for the position it leaves the placement to the
// window manager.
HWND WINAPI CreateWindowExA(DWORD, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle,
                            int X, int Y, int nWidth, int nHeight, HWND hWndParent, HMENU,
                            HINSTANCE, LPVOID) {
  const LayerWindowClass* windowClass = LayerFindClass(lpClassName);
  if (windowClass == nullptr || hWndParent != NULL) return NULL;  // top-level windows only
  const int width = nWidth == CW_USEDEFAULT ? 640 : (nWidth < 1 ? 1 : nWidth);
  const int height = nWidth == CW_USEDEFAULT ? 480 : (nHeight < 1 ? 1 : nHeight);

  LayerX11Connection& x = LayerX11Connect();
  XSetWindowAttributes attributes = {};
  // No background: the server leaves exposed parts alone instead of
  // clearing them, and the next frame covers them.
  attributes.background_pixmap = None;
  attributes.bit_gravity = NorthWestGravity;
  attributes.event_mask = StructureNotifyMask | ExposureMask;
  const int left = X == CW_USEDEFAULT ? 0 : X;
  const int top = X == CW_USEDEFAULT ? 0 : Y;
  const Window xWindow = XCreateWindow(
      x.display, x.root, left, top, static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
      x.depth, InputOutput, x.visual, CWBackPixmap | CWBitGravity | CWEventMask, &attributes);
  LayerSetWindowProperties(x, xWindow, lpWindowName, lpClassName, X, Y, width, height);

  LayerWindow* window = new LayerWindow{};
  window->xWindow = xWindow;
  window->gc = XCreateGC(x.display, xWindow, 0, nullptr);
  window->proc = windowClass->proc;
  window->background = windowClass->background;
  window->width = width;
  window->height = height;
  window->contentLost = true;
  Windows.push_back(window);

  // As on Windows: WM_CREATE during the call (a result of -1 refuses the
  // window), then WM_SIZE with the initial size.
  if (LayerSend(window, WM_CREATE, 0, 0) == -1) {
    DestroyWindow(LayerHandleOf(window));
    return NULL;
  }
  LayerSendSize(window);
  if ((dwStyle & WS_VISIBLE) != 0) ShowWindow(LayerHandleOf(window), SW_SHOWNORMAL);
  return LayerHandleOf(window);
}

BOOL WINAPI DestroyWindow(HWND hWnd) {
  LayerWindow* window = LayerFindWindow(hWnd);
  if (window == nullptr || window->destroying) return FALSE;
  window->destroying = true;  // a DestroyWindow from WM_DESTROY does nothing more
  LayerSend(window, WM_DESTROY, 0, 0);
  LayerSend(window, WM_NCDESTROY, 0, 0);
  LayerX11Connection& x = LayerX11Connect();
  LayerForgetWindowDcs(window);
  XFreeGC(x.display, window->gc);
  XDestroyWindow(x.display, window->xWindow);
  XFlush(x.display);
  std::erase(Windows, window);
  std::erase_if(PostedMessages, [hWnd](const MSG& m) { return m.hwnd == hWnd; });
  delete window;
  return TRUE;
}

// ---- Showing.

BOOL WINAPI ShowWindow(HWND hWnd, int nCmdShow) {
  LayerWindow* window = LayerFindWindow(hWnd);
  if (window == nullptr) return FALSE;
  const BOOL wasVisible = window->shown ? TRUE : FALSE;
  LayerX11Connection& x = LayerX11Connect();
  switch (nCmdShow) {
    case SW_HIDE:
      window->shown = false;
      XUnmapWindow(x.display, window->xWindow);
      break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
      window->shown = true;
      XIconifyWindow(x.display, window->xWindow, x.screen);
      break;
    default:
      window->shown = true;
      window->updateInvalid = true;
      XMapWindow(x.display, window->xWindow);
      break;
  }
  XFlush(x.display);
  return wasVisible;
}

// Windows sends WM_PAINT straight to the procedure when the update region is
// not empty; that is so from ShowWindow on, unless the window is minimised.
BOOL WINAPI UpdateWindow(HWND hWnd) {
  LayerWindow* window = LayerFindWindow(hWnd);
  if (window == nullptr) return FALSE;
  if (window->shown && window->updateInvalid && !window->minimised)
    LayerSend(window, WM_PAINT, 0, 0);
  return TRUE;
}

BOOL WINAPI GetClientRect(HWND hWnd, LPRECT lpRect) {
  LayerWindow* window = LayerFindWindow(hWnd);
  if (window == nullptr || lpRect == NULL) return FALSE;
  int width;
  int height;
  LayerClientSize(window, &width, &height);
  *lpRect = RECT{0, 0, width, height};
  return TRUE;
}

HDC WINAPI GetDC(HWND hWnd) {
  LayerWindow* window = LayerFindWindow(hWnd);
  if (window == nullptr) return NULL;  // the screen's DC is not provided
  return LayerCreateWindowDc(window);
}

int WINAPI ReleaseDC(HWND hWnd, HDC hDC) {
  return LayerReleaseWindowDc(LayerFindWindow(hWnd), hDC) ? 1 : 0;
}

// ---- X events.

static void LayerOnMapped(LayerWindow* window, bool mapped) {
  if (window->mapped == mapped) return;
  window->mapped = mapped;
  window->contentLost = true;
  // Unmapped while the program has it shown means minimised (iconified by
  // the window manager, or unmapped by any client): the client area is
  // empty until it is mapped again.
  const bool minimised = !mapped && window->shown;
  if (minimised == window->minimised) return;
  window->minimised = minimised;
  if (!minimised) window->updateInvalid = true;
  LayerSendSize(window);
}

static void LayerOnResized(LayerWindow* window, int width, int height) {
  if (width == window->width && height == window->height) return;
  window->width = width;
  window->height = height;
  window->contentLost = true;
  window->updateInvalid = true;
  if (!window->minimised) LayerSendSize(window);
}

// Handles one X event. Returns true with *message filled when the event
// becomes a message for GetMessageA to return.
static bool LayerTranslateXEvent(const XEvent& event, MSG* message) {
  LayerWindow* window = LayerFindXWindow(event.xany.window);
  if (event.type == ConfigureNotify) window = LayerFindXWindow(event.xconfigure.window);
  if (event.type == MapNotify) window = LayerFindXWindow(event.xmap.window);
  if (event.type == UnmapNotify) window = LayerFindXWindow(event.xunmap.window);
  if (window == nullptr) return false;
  const LayerX11Connection& x = *LayerX11ConnectionIfOpen();
  switch (event.type) {
    case Expose:
      window->contentLost = true;
      window->updateInvalid = true;
      return false;
    case MapNotify:
      LayerOnMapped(window, true);
      return false;
    case UnmapNotify:
      LayerOnMapped(window, false);
      return false;
    case ConfigureNotify:
      LayerOnResized(window, event.xconfigure.width, event.xconfigure.height);
      return false;
    case ClientMessage:
      if (event.xclient.message_type == x.wmProtocols && event.xclient.format == 32 &&
          static_cast<Atom>(event.xclient.data.l[0]) == x.wmDeleteWindow) {
        *message = MSG{LayerHandleOf(window), WM_CLOSE, 0, 0, GetTickCount(), {0, 0}};
        return true;
      }
      return false;
    default:
      return false;
  }
}

// Takes the X events that have arrived, without waiting. Returns true with
// *message filled as soon as one of them becomes a message.
static bool LayerTakeXEvents(MSG* message) {
  LayerX11Connection* x = LayerX11ConnectionIfOpen();
  if (x == nullptr) return false;
  while (XPending(x->display) > 0) {
    XEvent event;
    XNextEvent(x->display, &event);
    if (LayerTranslateXEvent(event, message)) return true;
  }
  return false;
}

static LayerWindow* LayerWindowToPaint() {
  for (LayerWindow* window : Windows)
    if (window->mapped && !window->minimised && window->updateInvalid) return window;
  return nullptr;
}

// Blocks until the X connection has something to read (or breaks, which the
// next read reports through the connection-lost handler).
static void LayerWaitForX() {
  LayerX11Connection* x = LayerX11ConnectionIfOpen();
  if (x == nullptr) {
    // Nothing can ever arrive: Windows would wait forever, and so do we,
    // without spinning.
    pause();
    return;
  }
  XFlush(x->display);
  pollfd connection = {ConnectionNumber(x->display), POLLIN, 0};
  while (poll(&connection, 1, -1) < 0 && errno == EINTR) {
  }
}

// ---- The message queue.

BOOL WINAPI GetMessageA(LPMSG lpMsg, HWND, UINT, UINT) {
  for (;;) {
    if (!PostedMessages.empty()) {
      *lpMsg = PostedMessages.front();
      PostedMessages.pop_front();
      return lpMsg->message == WM_QUIT ? FALSE : TRUE;
    }
    if (QuitPosted) {
      QuitPosted = false;
      *lpMsg = MSG{NULL, WM_QUIT, static_cast<WPARAM>(QuitCode), 0, GetTickCount(), {0, 0}};
      return FALSE;
    }
    if (LayerTakeXEvents(lpMsg)) return TRUE;
    // Handling the events may have posted messages (a procedure answering
    // WM_SIZE, say): those come before a paint.
    if (!PostedMessages.empty() || QuitPosted) continue;
    if (LayerWindow* window = LayerWindowToPaint()) {
      *lpMsg = MSG{LayerHandleOf(window), WM_PAINT, 0, 0, GetTickCount(), {0, 0}};
      return TRUE;
    }
    LayerWaitForX();
  }
}

BOOL WINAPI PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  if (hWnd != NULL && LayerFindWindow(hWnd) == nullptr) return FALSE;
  PostedMessages.push_back(MSG{hWnd, Msg, wParam, lParam, GetTickCount(), {0, 0}});
  return TRUE;
}

void WINAPI PostQuitMessage(int nExitCode) {
  QuitPosted = true;
  QuitCode = nExitCode;
}

// There is no keyboard input yet, so no character messages to make.
BOOL WINAPI TranslateMessage(const MSG*) { return FALSE; }

LRESULT WINAPI DispatchMessageA(const MSG* lpMsg) {
  if (lpMsg == NULL) return 0;
  LayerWindow* window = LayerFindWindow(lpMsg->hwnd);
  if (window == nullptr) return 0;
  return LayerSend(window, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}

// ---- The default window procedure.

// The system colour behind COLOR_WINDOW: white, as in the default scheme.
static COLORREF LayerSystemColour(int index) {
  return index == COLOR_WINDOW ? RGB(255, 255, 255) : RGB(0, 0, 0);
}

// Fills the client area with the class background. A background given as a
// system colour index plus one (the program's COLOR_WINDOW + 1) is that
// colour; brushes are not provided, so any other value leaves it alone.
static LRESULT LayerEraseBackground(LayerWindow* window) {
  const uintptr_t value = reinterpret_cast<uintptr_t>(window->background);
  if (value == 0 || value > 31) return 0;
  const COLORREF colour = LayerSystemColour(static_cast<int>(value) - 1);
  LayerX11Connection& x = LayerX11Connect();
  XSetForeground(x.display, window->gc,
                 (static_cast<unsigned long>(GetRValue(colour)) << 16) |
                     (static_cast<unsigned long>(GetGValue(colour)) << 8) | GetBValue(colour));
  XFillRectangle(x.display, window->xWindow, window->gc, 0, 0,
                 static_cast<unsigned>(window->width), static_cast<unsigned>(window->height));
  window->contentLost = true;  // it no longer shows the last frame
  return 1;
}

LRESULT WINAPI DefWindowProcA(HWND hWnd, UINT Msg, WPARAM, LPARAM) {
  LayerWindow* window = LayerFindWindow(hWnd);
  if (window == nullptr) return 0;
  switch (Msg) {
    case WM_CLOSE:
      DestroyWindow(hWnd);
      return 0;
    case WM_ERASEBKGND:
      return LayerEraseBackground(window);
    default:
      return 0;
  }
}
