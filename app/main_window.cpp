#include "app/main_window.h"

#include "app/app_state.h"

int RunMainWindow(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  WNDCLASSEXA windowClass = {};
  windowClass.cbSize = sizeof(WNDCLASSEXA);
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = MainWindowProc;
  windowClass.hInstance = App.moduleHandle;
  windowClass.hIcon = LoadIconA(NULL, IDI_APPLICATION);
  windowClass.hIconSm = windowClass.hIcon;
  windowClass.hCursor = LoadCursorA(NULL, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  windowClass.lpszClassName = "WinClass";
  RegisterClassExA(&windowClass);

  // WM_CREATE arrives during this call.
  HWND window = CreateWindowExA(0, "WinClass", "Velmoran", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                CW_USEDEFAULT, 512, 512, NULL, NULL, instance, NULL);
  App.window = window;
  ShowWindow(window, SW_SHOWNORMAL);
  UpdateWindow(window);

  // Paint messages are never validated, so whenever the queue is otherwise
  // empty GetMessageA produces the next WM_PAINT: this loop is the frame loop.
  MSG message;
  while (GetMessageA(&message, NULL, 0, 0) != 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return static_cast<int>(message.wParam);
}

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  App.window = window;
  if (message == WM_DESTROY) {
    ReleaseBackBuffer();
    ReleaseDC(App.window, App.windowDc);
    PostQuitMessage(0);
    return 0;
  }
  if (message == WM_CREATE) {
    App.windowDc = GetDC(App.window);
    ResetFrameRateMeter(App.meter, GetTickCount());
    return 0;
  }
  if (message == WM_SIZE) {
    // The size parameters are not read; the client rectangle is asked for.
    GetClientRect(App.window, &App.clientRect);
    RebuildBackBuffer();
    return 0;
  }
  if (message == WM_PAINT) {
    // No BeginPaint or EndPaint: the window stays invalid, so the next frame
    // follows as soon as the queue is empty.
    DrawFrame();
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}
