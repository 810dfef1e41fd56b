#include "app/app_state.h"

void RebuildBackBuffer() {
  BackBuffer& buffer = App.backBuffer;
  // The memory DC goes first, while the old DIB is still selected into it.
  DeleteDC(buffer.memoryDc);
  DeleteObject(buffer.dib);
  buffer.memoryDc = CreateCompatibleDC(App.windowDc);

  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = App.clientRect.right;
  info.bmiHeader.biHeight = App.clientRect.bottom;  // positive: bottom-up rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  // Fails, leaving bits null, for an empty client area (a minimised window).
  buffer.dib = CreateDIBSection(buffer.memoryDc, &info, DIB_RGB_COLORS, &buffer.bits, NULL, 0);
  SelectObject(buffer.memoryDc, buffer.dib);
  SetTextColor(buffer.memoryDc, RGB(0xCC, 0xCC, 0xFF));
  SetBkColor(buffer.memoryDc, RGB(0, 0, 0));
}

void ReleaseBackBuffer() {
  BackBuffer& buffer = App.backBuffer;
  DeleteDC(buffer.memoryDc);
  buffer.bits = NULL;
  DeleteObject(buffer.dib);
}
