#include "app/app_state.h"

void DrawFrame() {
  BackBuffer& buffer = App.backBuffer;
  if (buffer.bits == NULL) return;  // no back buffer: skip the frame, leave the meter
  UpdateFrameRateMeter(App.meter, GetTickCount());
  ComposeFpsLabel(App.meter);
  TextOutA(buffer.memoryDc, 2, 0, FpsLabel, kFpsLabelDrawLength);
  BitBlt(App.windowDc, 0, 0, App.clientRect.right, App.clientRect.bottom, buffer.memoryDc, 0, 0,
         SRCCOPY);
}
