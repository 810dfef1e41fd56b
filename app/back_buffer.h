// The back buffer: a 32-bit DIB section of the client area's size, selected
// into a memory device context, and the frame drawn through it.
#pragma once

#include <windows.h>

struct BackBuffer {
  HDC memoryDc;  // compatible with the window's DC; holds the DIB
  void* bits;    // the DIB's pixels; null means there is no back buffer
  HBITMAP dib;
};

// Replaces the back buffer by one of AppState's clientRect size (or none,
// when the client area is empty).
void RebuildBackBuffer();
// Draws one frame: measures it, draws the label, copies the whole buffer.
void DrawFrame();
void ReleaseBackBuffer();
