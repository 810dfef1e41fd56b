// The layer's message semantics, on a virtual X server without a window
// manager: what arrives during creation, the order GetMessageA keeps, paints
// only for a mapped window with nothing else to do, WM_QUIT, closing.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <windows.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/include/layer_live_objects.h"
#include "platform/layer_objects.h"
#include "platform/x11/x11_backend.h"
#include "tests/platform/x_server_environment.h"
#include "tests/platform/x_test_client.h"

namespace {

double ProcessCpuSeconds() {
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Received {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  bool insideCreate;
  int paintsBefore;
  double cpuSeconds;
  std::chrono::steady_clock::time_point at;
  RECT client;
};

// Every message but WM_PAINT, which is only counted: a running window gets
// paints without end.
std::vector<Received> Log;
int Paints = 0;
bool InsideCreate = false;
bool QuitOnDestroy = false;

LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_PAINT)
    ++Paints;
  else
  {
    RECT client = {-1, -1, -1, -1};
    GetClientRect(window, &client);
    Log.push_back({message, wParam, lParam, InsideCreate, Paints, ProcessCpuSeconds(),
                   std::chrono::steady_clock::now(), client});
  }
  if (message == WM_DESTROY && QuitOnDestroy) PostQuitMessage(3);
  return DefWindowProcA(window, message, wParam, lParam);
}

void RegisterRecordingClass() {
  static bool registered = false;
  if (registered) return;
  WNDCLASSEXA windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = RecordingProc;
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  windowClass.lpszClassName = "RecordingClass";
  ASSERT_NE(RegisterClassExA(&windowClass), 0);
  registered = true;
}

HWND CreateRecordingWindow(int width, int height) {
  RegisterRecordingClass();
  Log.clear();
  Paints = 0;
  InsideCreate = true;
  HWND window = CreateWindowExA(0, "RecordingClass", "Recording", WS_OVERLAPPEDWINDOW,
                                CW_USEDEFAULT, CW_USEDEFAULT, width, height, NULL, NULL, NULL, NULL);
  InsideCreate = false;
  return window;
}

Window XWindowOf(HWND window) { return LayerX11WindowId(LayerFindWindow(window)->backend); }

// The window shown and mapped, as the server sees it.
void ShowAndWaitMapped(Display* observer, HWND window) {
  ShowWindow(window, SW_SHOWNORMAL);
  ASSERT_TRUE(WaitForMapState(observer, XWindowOf(window), true, 5000));
}

// Dispatches messages until the window procedure has seen `message`.
bool PumpUntilReceived(UINT message, int maxMessages) {
  for (int i = 0; i < maxMessages; ++i) {
    for (const Received& r : Log)
      if (r.message == message) return true;
    MSG msg;
    if (!GetMessageA(&msg, NULL, 0, 0)) return false;
    DispatchMessageA(&msg);
  }
  return false;
}

class MessageQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    observer_ = XOpenDisplay(nullptr);
    ASSERT_NE(observer_, nullptr);
  }
  void TearDown() override { XCloseDisplay(observer_); }
  Display* observer_ = nullptr;
};

TEST_F(MessageQueueTest, CreationSendsCreateThenInitialSizeDuringTheCall) {
  HWND window = CreateRecordingWindow(512, 512);
  ASSERT_NE(window, nullptr);
  ASSERT_GE(Log.size(), 2u);
  EXPECT_EQ(Log[0].message, static_cast<UINT>(WM_CREATE));
  EXPECT_TRUE(Log[0].insideCreate);
  EXPECT_EQ(Log[1].message, static_cast<UINT>(WM_SIZE));
  EXPECT_TRUE(Log[1].insideCreate);
  EXPECT_EQ(Log[1].wParam, static_cast<WPARAM>(SIZE_RESTORED));
  EXPECT_EQ(LOWORD(Log[1].lParam), 512);
  EXPECT_EQ(HIWORD(Log[1].lParam), 512);
  // The whole X window is client area.
  RECT client;
  ASSERT_TRUE(GetClientRect(window, &client));
  EXPECT_EQ(client.right, 512);
  EXPECT_EQ(client.bottom, 512);
  EXPECT_EQ(Paints, 0);
  DestroyWindow(window);
}

TEST_F(MessageQueueTest, UpdateWindowSendsPaintAtOnceOnceShown) {
  HWND window = CreateRecordingWindow(200, 100);
  UpdateWindow(window);  // not shown yet: nothing to paint
  EXPECT_EQ(Paints, 0);
  ShowWindow(window, SW_SHOWNORMAL);
  const size_t logged = Log.size();
  UpdateWindow(window);
  EXPECT_EQ(Paints, 1);
  EXPECT_EQ(Log.size(), logged);
  DestroyWindow(window);
}

TEST_F(MessageQueueTest, PaintComesOnlyWhenNothingElseIsQueued) {
  HWND window = CreateRecordingWindow(64, 64);
  ShowAndWaitMapped(observer_, window);
  PostMessageA(window, WM_USER + 1, 11, 0);
  PostMessageA(window, WM_USER + 2, 22, 0);
  SendCloseRequest(observer_, XWindowOf(window));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // let the event arrive

  std::vector<UINT> order;
  for (int i = 0; i < 5; ++i) {
    MSG msg;
    ASSERT_TRUE(GetMessageA(&msg, NULL, 0, 0));
    EXPECT_EQ(msg.hwnd, window);
    order.push_back(msg.message);
  }
  // Posted messages in order, then the one from the X connection, then
  // paints, again and again since nothing validates the window.
  const std::vector<UINT> expected = {WM_USER + 1, WM_USER + 2, WM_CLOSE, WM_PAINT, WM_PAINT};
  EXPECT_EQ(order, expected);
  DestroyWindow(window);
}

TEST_F(MessageQueueTest, QuitEndsGetMessageWithItsCodeAfterEarlierPostedMessages) {
  PostMessageA(NULL, WM_USER, 0, 0);
  PostQuitMessage(42);
  MSG msg;
  ASSERT_TRUE(GetMessageA(&msg, NULL, 0, 0));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER));
  EXPECT_FALSE(GetMessageA(&msg, NULL, 0, 0));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(msg.wParam, 42u);
}

TEST_F(MessageQueueTest, CloseRequestDestroysTheWindowAndEndsTheLoop) {
  const LayerLiveObjects before = LayerCountLiveObjects();
  QuitOnDestroy = true;
  HWND window = CreateRecordingWindow(64, 64);
  HDC dc = GetDC(window);
  ShowAndWaitMapped(observer_, window);
  SendCloseRequest(observer_, XWindowOf(window));
  MSG msg;
  int messages = 0;
  while (GetMessageA(&msg, NULL, 0, 0) && ++messages < 100000) {
    if (msg.message == WM_DESTROY) ReleaseDC(window, dc);
    DispatchMessageA(&msg);
  }
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(msg.wParam, 3u);  // RecordingProc posts 3 at WM_DESTROY
  QuitOnDestroy = false;
  EXPECT_EQ(LayerFindWindow(window), nullptr);
  ReleaseDC(window, dc);  // a DC outliving its window can still be released
  const LayerLiveObjects after = LayerCountLiveObjects();
  EXPECT_EQ(after.windows, before.windows);
  EXPECT_EQ(after.deviceContexts, before.deviceContexts);
}

// The last WM_SIZE the procedure saw.
const Received* LastSize() {
  for (auto r = Log.rbegin(); r != Log.rend(); ++r)
    if (r->message == WM_SIZE) return &*r;
  return nullptr;
}

TEST_F(MessageQueueTest, UnmappedWindowHasEmptyClientAreaAndNoPaintsUntilMappedAgain) {
  HWND window = CreateRecordingWindow(300, 200);
  ShowAndWaitMapped(observer_, window);
  const Window xWindow = XWindowOf(window);
  Log.clear();
  // Another client unmaps the window, as a window manager does when
  // minimising, and maps it again 400 ms later.
  std::thread other([xWindow] {
    Display* display = XOpenDisplay(nullptr);
    XUnmapWindow(display, xWindow);
    XSync(display, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    XMapWindow(display, xWindow);
    XCloseDisplay(display);
  });
  // Dispatch as a program does until the window is back. Meanwhile
  // GetMessageA must wait for the X connection (the two WM_SIZE messages are
  // sent from inside one call), neither painting nor using the processor.
  const Received* minimised = nullptr;
  const Received* restored = nullptr;
  MSG msg;
  while (restored == nullptr && GetMessageA(&msg, NULL, 0, 0)) {
    for (const Received& r : Log) {
      if (r.message != WM_SIZE) continue;
      if (r.wParam == SIZE_MINIMIZED && minimised == nullptr) minimised = &r;
      if (r.wParam == SIZE_RESTORED && minimised != nullptr) restored = &r;
    }
    if (restored == nullptr) DispatchMessageA(&msg);
  }
  other.join();
  ASSERT_NE(restored, nullptr);
  EXPECT_EQ(minimised->lParam, 0);
  EXPECT_EQ(minimised->client.right, 0);
  EXPECT_EQ(minimised->client.bottom, 0);
  EXPECT_EQ(LOWORD(restored->lParam), 300);
  EXPECT_EQ(HIWORD(restored->lParam), 200);
  EXPECT_EQ(restored->client.right, 300);
  EXPECT_EQ(restored->paintsBefore, minimised->paintsBefore);  // no paint while unmapped
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_PAINT));         // and then the frames are back
  const double waited = std::chrono::duration<double>(restored->at - minimised->at).count();
  EXPECT_GE(waited, 0.3);
  EXPECT_LT(restored->cpuSeconds - minimised->cpuSeconds, 0.05 * waited);
  DestroyWindow(window);
}

TEST_F(MessageQueueTest, ResizeBringsSizeMessage) {
  HWND window = CreateRecordingWindow(300, 200);
  ShowAndWaitMapped(observer_, window);
  Log.clear();
  XResizeWindow(observer_, XWindowOf(window), 333, 222);
  XSync(observer_, False);
  ASSERT_TRUE(PumpUntilReceived(WM_SIZE, 100000));
  EXPECT_EQ(LOWORD(LastSize()->lParam), 333);
  EXPECT_EQ(HIWORD(LastSize()->lParam), 222);
  DestroyWindow(window);
}

TEST_F(MessageQueueTest, EraseBackgroundFillsWithTheClassColour) {
  HWND window = CreateRecordingWindow(40, 30);
  ShowAndWaitMapped(observer_, window);
  HDC dc = GetDC(window);
  EXPECT_EQ(DefWindowProcA(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0), 1);
  XSync(LayerX11DisplayIfOpen(), False);
  const WindowPixels pixels = ReadWindowPixels(observer_, XWindowOf(window));
  ASSERT_EQ(pixels.width, 40);
  for (uint32_t pixel : pixels.rgb) ASSERT_EQ(pixel, 0xFFFFFFu);  // COLOR_WINDOW: white
  ReleaseDC(window, dc);
  DestroyWindow(window);
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  XInitThreads();
  ::testing::AddGlobalTestEnvironment(new XServerEnvironment);
  return RUN_ALL_TESTS();
}
