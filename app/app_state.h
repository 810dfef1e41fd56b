// The window application's state: one record in module storage for the life
// of the process.
#pragma once

#include <windows.h>

#include "app/back_buffer.h"
#include "app/frame_rate_meter.h"

struct AppState {
  HINSTANCE moduleHandle;
  HWND window;
  LPSTR commandLine;  // kept, never interpreted
  RECT clientRect;    // left and top are 0: right and bottom are the size
  HDC windowDc;       // held from WM_CREATE to WM_DESTROY
  BackBuffer backBuffer;
  FrameRateMeter meter;
};

extern AppState App;
