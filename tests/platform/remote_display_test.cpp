// The layer on a display it reaches over TCP, as a remote one: no MIT-SHM,
// so frames travel in PutImage requests. Another client capturing the window
// at any moment must see one whole frame, at every size: below the server's
// largest request (one PutImage), and above it (a frame put together in the
// server and shown at once), up to a maximised window on a 4K screen.
#include <gtest/gtest.h>
#include <X11/Xutil.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/include/layer_live_objects.h"
#include "platform/layer_objects.h"
#include "platform/x11/x11_backend.h"
#include "tests/platform/test_window_class.h"
#include "tests/platform/x_server_environment.h"
#include "tests/platform/x_test_client.h"

namespace {

LRESULT CALLBACK PlainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

struct FrameSize {
  int width;
  int height;
};

class RemoteDisplayTest : public ::testing::TestWithParam<FrameSize> {};

void PumpUntilPaint() {
  XSync(LayerX11DisplayIfOpen(), False);
  MSG msg;
  while (GetMessageA(&msg, NULL, 0, 0) && msg.message != WM_PAINT) DispatchMessageA(&msg);
}

// Frames of one colour each, their number, follow one another while another
// client captures the window: a capture of two colours is a frame torn, a
// number lower than one seen before a frame changed on its way.
TEST_P(RemoteDisplayTest, CapturesShowWholeFramesInOrder) {
  const auto [width, height] = GetParam();
  static const bool registered = RegisterTestWindowClass("RemoteDisplayTestClass", PlainProc);
  ASSERT_TRUE(registered);
  HWND window = CreateWindowExA(0, "RemoteDisplayTestClass", "RemoteDisplayTest", WS_OVERLAPPEDWINDOW,
                                0, 0, width, height, NULL, NULL, NULL, NULL);
  ASSERT_NE(window, nullptr);
  ShowWindow(window, SW_SHOWNORMAL);
  const Window xWindow = LayerX11WindowId(LayerFindWindow(window)->backend);
  Display* observer = XOpenDisplay(nullptr);
  ASSERT_NE(observer, nullptr);
  ASSERT_TRUE(WaitForMapState(observer, xWindow, true, 5000));
  PumpUntilPaint();
  HDC windowDc = GetDC(window);
  HDC memoryDc = CreateCompatibleDC(windowDc);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* pixels = nullptr;
  HBITMAP dib = CreateDIBSection(memoryDc, &info, DIB_RGB_COLORS, &pixels, NULL, 0);
  ASSERT_NE(pixels, nullptr);
  SelectObject(memoryDc, dib);
  uint32_t* bits = static_cast<uint32_t*>(pixels);
  const size_t count = static_cast<size_t>(width) * height;

  std::atomic<bool> done = false;
  std::atomic<int> captures = 0;
  std::atomic<int> torn = 0;
  std::atomic<int> backwards = 0;
  std::thread looker([&] {
    Display* display = XOpenDisplay(nullptr);
    uint32_t last = 0;
    while (!done) {
      XImage* image = XGetImage(display, xWindow, 0, 0, static_cast<unsigned>(width),
                                static_cast<unsigned>(height), AllPlanes, ZPixmap);
      if (image == nullptr) continue;
      const uint32_t first = static_cast<uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFF;
      bool whole = image->bits_per_pixel == 32;
      for (int y = 0; y < height && whole; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(image->data + static_cast<size_t>(y) * image->bytes_per_line);
        for (int x = 0; x < width && whole; ++x) whole = (row[x] & 0xFFFFFF) == first;
      }
      XDestroyImage(image);
      if (first == 0) continue;  // before the first frame
      ++captures;
      torn += !whole;
      backwards += first < last;
      last = first;
    }
    XCloseDisplay(display);
  });
  constexpr int kCaptures = 40;
  uint32_t frame = 0;
  while (frame < 5000 && (frame < kCaptures || captures < kCaptures)) {
    std::fill(bits, bits + count, ++frame);
    ASSERT_TRUE(BitBlt(windowDc, 0, 0, width, height, memoryDc, 0, 0, SRCCOPY));
    MSG msg;  // as a program's loop does between frames
    while (GetMessageA(&msg, NULL, 0, 0) && msg.message != WM_PAINT) DispatchMessageA(&msg);
  }
  done = true;
  looker.join();
  EXPECT_GE(captures, kCaptures);
  EXPECT_EQ(torn, 0) << "of " << captures << " captures";
  EXPECT_EQ(backwards, 0) << "of " << captures << " captures";
  // Over TCP the layer has no shared memory with the server.
  EXPECT_EQ(LayerCountLiveObjects().sharedMemorySegments, 0);
  // And the last frame is the one that stays.
  XSync(LayerX11DisplayIfOpen(), False);
  const WindowPixels shown = ReadWindowPixels(observer, xWindow);
  int differing = 0;
  for (uint32_t pixel : shown.rgb) differing += pixel != (frame & 0xFFFFFF);
  EXPECT_EQ(differing, 0);

  DeleteDC(memoryDc);
  DeleteObject(dib);
  ReleaseDC(window, windowDc);
  DestroyWindow(window);
  XCloseDisplay(observer);
}

// One size that fits one request of 4,194,303 words (16 MiB of pixels and
// the header), and sizes beyond it: 2048 x 2048 is the first square that
// does not fit, 4096 x 2160 a maximised window on a 4K screen.
INSTANTIATE_TEST_SUITE_P(Sizes, RemoteDisplayTest,
                         ::testing::Values(FrameSize{2047, 2048}, FrameSize{2048, 2048},
                                           FrameSize{2100, 2100}, FrameSize{4096, 2160}),
                         [](const ::testing::TestParamInfo<FrameSize>& info) {
                           return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new XServerEnvironment("4200x2300x24", true));
  return RUN_ALL_TESTS();
}
