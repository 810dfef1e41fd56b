// A test's own connection to the X server, to look at a window from outside
// the way any other client would: its state, its pixels, its label.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <string>
#include <vector>

struct WindowPixels {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> rgb;  // 0xRRGGBB, rows top to bottom
  uint32_t At(int x, int y) const { return rgb[static_cast<size_t>(y) * width + x]; }
};

inline constexpr uint32_t kLabelRgb = 0xCCCCFF;

// The top-level window with this WM_NAME, waiting up to timeoutMs; 0 if none.
Window FindWindowByName(Display* display, const char* name, int timeoutMs);
// Waits until the window is viewable (or, with viewable false, unmapped).
bool WaitForMapState(Display* display, Window window, bool viewable, int timeoutMs);
// Waits until the window has this size.
bool WaitForSize(Display* display, Window window, int width, int height, int timeoutMs);
WindowPixels ReadWindowPixels(Display* display, Window window);
void SendCloseRequest(Display* display, Window window);

// Reads `count` character cells from (x, y) by matching each against the
// layer's font drawn in `foreground` on `background`; a cell that matches no
// glyph reads as '\x01'.
std::string ReadLabel(const WindowPixels& pixels, int x, int y, int count, uint32_t foreground,
                      uint32_t background);
// The pixels outside the label box [0, boxRight) x [0, boxBottom) that are not
// black, and the pixels inside it that are neither black nor the label colour.
int CountStrayPixels(const WindowPixels& pixels, int boxRight, int boxBottom);
