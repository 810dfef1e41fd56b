// A Win32 program of the tests' own that takes its window through the states
// a program asks for, for wayland_window_states_test.sh: shown and painted,
// hidden (SW_HIDE), shown again, minimised (SW_MINIMIZE). It writes a marker
// line to standard error at each step, where they fall in order among
// libwayland's log of the requests (WAYLAND_DEBUG), and ends with exit code 0
// only if no step went wrong; minimised on a compositor that minimises, it
// waits in GetMessageA until it is killed.
#include <windows.h>

#include <cstdio>

#include "platform/include/layer_live_objects.h"
#include "platform/layer_objects.h"

namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr int kFramesPerStep = 20;

HDC MemoryDc;
void* Bits;
int Paints = 0;

LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      ++Paints;
      auto* pixels = static_cast<uint32_t*>(Bits);
      pixels[(Paints * 61) % (kWidth * kHeight)] = 0x00FFFFFFu - static_cast<uint32_t>(Paints);
      HDC dc = GetDC(window);
      BitBlt(dc, 0, 0, kWidth, kHeight, MemoryDc, 0, 0, SRCCOPY);
      ReleaseDC(window, dc);
      return 0;
    }
    case WM_SIZE:
      std::fprintf(stderr, "marker: WM_SIZE %s %dx%d\n", wParam == SIZE_MINIMIZED ? "minimised" : "restored",
                   LOWORD(lParam), HIWORD(lParam));
      return 0;
    default:
      return DefWindowProcA(window, message, wParam, lParam);
  }
}

// Handles messages until `frames` more have been painted.
bool PaintFrames(int frames) {
  const int end = Paints + frames;
  MSG message;
  while (Paints < end) {
    if (!GetMessageA(&message, NULL, 0, 0)) return false;
    DispatchMessageA(&message);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  LayerSetProgramArguments(argc, argv);
  WNDCLASSEXA windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = Procedure;
  windowClass.lpszClassName = "WindowStates";
  RegisterClassExA(&windowClass);
  MemoryDc = CreateCompatibleDC(NULL);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = kWidth;
  info.bmiHeader.biHeight = kHeight;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  SelectObject(MemoryDc, CreateDIBSection(MemoryDc, &info, DIB_RGB_COLORS, &Bits, NULL, 0));
  HWND window = CreateWindowExA(0, "WindowStates", "WindowStates", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                CW_USEDEFAULT, kWidth, kHeight, NULL, NULL, NULL, NULL);

  ShowWindow(window, SW_SHOWNORMAL);
  if (!PaintFrames(kFramesPerStep)) return 1;
  std::fprintf(stderr, "marker: hide\n");
  ShowWindow(window, SW_HIDE);
  // Hidden, the window keeps no buffers.
  if (LayerCountLiveObjects().sharedMemorySegments != 0) {
    std::fprintf(stderr, "marker: buffers kept while hidden\n");
    return 1;
  }
  std::fprintf(stderr, "marker: show\n");
  ShowWindow(window, SW_SHOWNORMAL);
  if (!PaintFrames(kFramesPerStep)) return 1;
  std::fprintf(stderr, "marker: minimise\n");
  ShowWindow(window, SW_MINIMIZE);
  // Minimised, the window stops being painted once the compositor stops
  // answering its frame callbacks: GetMessageA then waits.
  PaintFrames(1 << 30);
  return 1;
}
