// USER32: window classes, windows over the backend's windows, the message
// queue and the default window procedure.
//
// GetMessageA takes, in this order: posted messages, WM_QUIT, events from the
// window system (translated into messages, or sent to the window procedure
// at once as Windows sends WM_SIZE), and last a WM_PAINT for a mapped window
// whose update region is invalid. Nothing validates the update region, so
// while a window is mapped the queue never runs dry; when no window is, it
// blocks in the backend's wait and uses no processor time.
#include <deque>
#include <string>
#include <vector>

#include "platform/layer_memory.h"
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

static LayerWindow* LayerFindBackendWindow(const LayerBackendWindow* backend) {
  for (LayerWindow* window : Windows)
    if (window->backend == backend) return window;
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
  try {
    Classes.push_back({lpwcx->lpszClassName, lpwcx->lpfnWndProc, lpwcx->hbrBackground,
                       lpwcx->style});
  } catch (const std::bad_alloc&) {
    return 0;  // no memory for it: no class, as on Windows
  }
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

// The requested size is the backend window's size, all of it client area:
// the window manager draws its frame outside it. CW_USEDEFAULT for the size
// gives 640 x 480; for the position it leaves the placement to the window
// system. The Win32 class name stays the layer's: desktops know the program
// by its desktop entry's id.
HWND WINAPI CreateWindowExA(DWORD, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle,
                            int X, int Y, int nWidth, int nHeight, HWND hWndParent, HMENU,
                            HINSTANCE, LPVOID) {
  const LayerWindowClass* windowClass = LayerFindClass(lpClassName);
  if (windowClass == nullptr || hWndParent != NULL) return NULL;  // top-level windows only
  const int width = nWidth == CW_USEDEFAULT ? 640 : (nWidth < 1 ? 1 : nWidth);
  const int height = nWidth == CW_USEDEFAULT ? 480 : (nHeight < 1 ? 1 : nHeight);

  LayerBackendWindowDescription description = {};
  description.title = lpWindowName != NULL ? lpWindowName : "";
  description.programName = LayerDesktopId();
  description.hasPosition = X != CW_USEDEFAULT;
  description.x = X;
  description.y = Y;
  description.width = width;
  description.height = height;

  LayerWindow* window = LayerNew<LayerWindow>();
  if (window == nullptr) return NULL;
  window->backend = LayerBackendCreateWindow(description);
  if (window->backend == nullptr || !LayerAppend(Windows, window)) {
    if (window->backend != nullptr) LayerBackendDestroyWindow(window->backend);
    delete window;
    return NULL;
  }
  window->proc = windowClass->proc;
  window->background = windowClass->background;
  window->width = width;
  window->height = height;
  window->contentLost = true;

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
  LayerForgetWindowDcs(window);
  LayerBackendDestroyWindow(window->backend);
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
  switch (nCmdShow) {
    case SW_HIDE:
      window->shown = false;
      LayerBackendHide(window->backend);
      break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
      window->shown = true;
      LayerBackendIconify(window->backend);
      break;
    default:
      window->shown = true;
      window->updateInvalid = true;
      LayerBackendShow(window->backend);
      break;
  }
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

// ---- Events from the window system.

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

// Handles one event. Returns true with *message filled when the event
// becomes a message for GetMessageA to return.
static bool LayerTranslateEvent(const LayerEvent& event, MSG* message) {
  LayerWindow* window = LayerFindBackendWindow(event.window);
  if (window == nullptr) return false;
  switch (event.kind) {
    case LayerEventKind::kExposed:
      window->contentLost = true;
      window->updateInvalid = true;
      return false;
    case LayerEventKind::kMapped:
      LayerOnMapped(window, true);
      return false;
    case LayerEventKind::kUnmapped:
      LayerOnMapped(window, false);
      return false;
    case LayerEventKind::kResized:
      LayerOnResized(window, event.width, event.height);
      return false;
    case LayerEventKind::kCloseRequested:
      *message = MSG{LayerHandleOf(window), WM_CLOSE, 0, 0, GetTickCount(), {0, 0}};
      return true;
    case LayerEventKind::kDestroyed:
      // Gone for good, as a window that another program destroys is on
      // Windows: the procedure gets WM_DESTROY and the handle dies.
      DestroyWindow(LayerHandleOf(window));
      return false;
  }
  return false;
}

// Takes the events that have arrived, or with `wait` blocks until one does.
// Returns true with *message filled as soon as one of them becomes a message.
static bool LayerTakeEvents(MSG* message, bool wait) {
  LayerEvent event;
  while (LayerBackendNextEvent(&event, wait)) {
    if (LayerTranslateEvent(event, message)) return true;
    wait = false;  // something came: look at the queue again before waiting
  }
  return false;
}

static LayerWindow* LayerWindowToPaint() {
  for (LayerWindow* window : Windows)
    if (window->mapped && !window->minimised && window->updateInvalid) return window;
  return nullptr;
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
    if (LayerTakeEvents(lpMsg, false)) return TRUE;
    // Handling the events may have posted messages (a procedure answering
    // WM_SIZE, say): those come before a paint.
    if (!PostedMessages.empty() || QuitPosted) continue;
    if (LayerWindow* window = LayerWindowToPaint()) {
      *lpMsg = MSG{LayerHandleOf(window), WM_PAINT, 0, 0, GetTickCount(), {0, 0}};
      return TRUE;
    }
    if (LayerTakeEvents(lpMsg, true)) return TRUE;
  }
}

BOOL WINAPI PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  if (hWnd != NULL && LayerFindWindow(hWnd) == nullptr) return FALSE;
  return LayerAppend(PostedMessages, MSG{hWnd, Msg, wParam, lParam, GetTickCount(), {0, 0}}) ? TRUE
                                                                                          : FALSE;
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
  LayerBackendFill(window->backend, (static_cast<uint32_t>(GetRValue(colour)) << 16) |
                                        (static_cast<uint32_t>(GetGValue(colour)) << 8) |
                                        GetBValue(colour));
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
