// The program's own window code (MainWindowProc and the back buffer) run
// in-process on the layer, where the layer's live-object counts can be read.
#include <gtest/gtest.h>
#include <windows.h>

#include "app/app_state.h"
#include "app/main_window.h"
#include "platform/include/layer_live_objects.h"
#include "platform/layer_objects.h"
#include "platform/x11/x11_backend.h"
#include "tests/platform/x_server_environment.h"
#include "tests/platform/x_test_client.h"

namespace {

bool PaintBeforeSizeChecked = false;

// Forwards to the program's procedure, and right after its WM_CREATE hands
// it a paint, before the first WM_SIZE has built a back buffer.
LRESULT CALLBACK EarlyPaintProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  const LRESULT result = MainWindowProc(window, message, wParam, lParam);
  if (message == WM_CREATE) {
    const FrameRateMeter before = App.meter;
    const LayerLiveObjects objectsBefore = LayerCountLiveObjects();
    MSG paint = {window, WM_PAINT, 0, 0, 0, {0, 0}};
    DispatchMessageA(&paint);
    EXPECT_EQ(App.backBuffer.bits, nullptr);
    EXPECT_EQ(App.meter.lastTickMs, before.lastTickMs);
    EXPECT_EQ(App.meter.framesPerSecond, 0.0);
    EXPECT_EQ(LayerCountLiveObjects().bitmaps, objectsBefore.bitmaps);
    PaintBeforeSizeChecked = true;
  }
  return result;
}

HWND CreateProgramWindow(WNDPROC proc, const char* className) {
  WNDCLASSEXA windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = proc;
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  windowClass.lpszClassName = className;
  RegisterClassExA(&windowClass);
  HWND window = CreateWindowExA(0, className, "Velmoran", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                CW_USEDEFAULT, 512, 512, NULL, NULL, NULL, NULL);
  App.window = window;
  return window;
}

// Runs the message loop as the program does, until `done` or WM_QUIT.
template <typename Done>
bool RunLoopUntil(Done done, int maxMessages, MSG* last) {
  for (int i = 0; i < maxMessages; ++i) {
    if (done()) return true;
    if (!GetMessageA(last, NULL, 0, 0)) return false;
    TranslateMessage(last);
    DispatchMessageA(last);
  }
  return done();
}

TEST(AppWindowTest, PaintBeforeTheFirstSizeDrawsNothing) {
  HWND window = CreateProgramWindow(EarlyPaintProc, "EarlyPaintClass");
  EXPECT_TRUE(PaintBeforeSizeChecked);
  // The initial WM_SIZE, still during creation, built the back buffer.
  EXPECT_NE(App.backBuffer.bits, nullptr);
  EXPECT_EQ(App.clientRect.right, 512);
  EXPECT_EQ(App.clientRect.bottom, 512);
  DestroyWindow(window);
  // The program's WM_DESTROY posted WM_QUIT: the loop ends with its code.
  MSG msg;
  EXPECT_FALSE(GetMessageA(&msg, NULL, 0, 0));
  EXPECT_EQ(msg.wParam, 0u);
}

TEST(AppWindowTest, ThousandResizesLeaveTheLiveObjectsWhereTheyStarted) {
  Display* observer = XOpenDisplay(nullptr);
  ASSERT_NE(observer, nullptr);
  const LayerLiveObjects empty = LayerCountLiveObjects();
  HWND window = CreateProgramWindow(MainWindowProc, "WinClass");
  ShowWindow(window, SW_SHOWNORMAL);
  UpdateWindow(window);
  const Window xWindow = LayerX11WindowId(LayerFindWindow(window)->backend);
  ASSERT_TRUE(WaitForMapState(observer, xWindow, true, 5000));
  MSG msg;
  ASSERT_TRUE(RunLoopUntil([] { return App.meter.framesPerSecond > 0.0; }, 1000000, &msg));
  // Some frames more, so that the presents hold all they ever hold.
  int warmUp = 0;
  ASSERT_TRUE(RunLoopUntil([&] { return ++warmUp > 20; }, 1000000, &msg));
  const LayerLiveObjects running = LayerCountLiveObjects();
  EXPECT_EQ(running.windows, empty.windows + 1);
  EXPECT_EQ(running.deviceContexts, empty.deviceContexts + 2);  // window DC, memory DC
  EXPECT_EQ(running.bitmaps, empty.bitmaps + 1);

  for (int i = 0; i < 1000; ++i) {
    const int width = 100 + (i * 37) % 700;
    const int height = 80 + (i * 53) % 500;
    XResizeWindow(observer, xWindow, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(observer, False);
    ASSERT_TRUE(RunLoopUntil(
        [&] { return App.clientRect.right == width && App.clientRect.bottom == height; }, 1000000,
        &msg))
        << "resize " << i;
  }
  // A few frames at the last size, then the counts are as before the resizes.
  const double before = App.meter.framesPerSecond;
  int frames = 0;
  ASSERT_TRUE(RunLoopUntil([&] { return ++frames > 50; }, 1000000, &msg));
  EXPECT_NE(App.meter.framesPerSecond, before);
  const LayerLiveObjects after = LayerCountLiveObjects();
  EXPECT_EQ(after.windows, running.windows);
  EXPECT_EQ(after.deviceContexts, running.deviceContexts);
  EXPECT_EQ(after.bitmaps, running.bitmaps);
  EXPECT_EQ(after.sharedMemorySegments, running.sharedMemorySegments);

  // The close request ends the loop with code 0 and leaves nothing behind.
  SendCloseRequest(observer, xWindow);
  EXPECT_FALSE(RunLoopUntil([] { return false; }, 1000000, &msg));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(msg.wParam, 0u);
  const LayerLiveObjects closed = LayerCountLiveObjects();
  EXPECT_EQ(closed.windows, empty.windows);
  EXPECT_EQ(closed.deviceContexts, empty.deviceContexts);
  EXPECT_EQ(closed.bitmaps, empty.bitmaps);
  EXPECT_EQ(closed.sharedMemorySegments, empty.sharedMemorySegments);
  XCloseDisplay(observer);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new XServerEnvironment);
  return RUN_ALL_TESTS();
}
