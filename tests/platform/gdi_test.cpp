// The layer's GDI against a real X server: a bottom-up DIB section drawn with
// TextOutA or written through its pointer (by the program or by the kernel)
// and sent with BitBlt must show upright and exact, through MIT-SHM (memory
// files, and System V segments as for older servers) and through the plain
// fallback, also when only the changed part is sent and
// after the server lost the window's content.
#include <gtest/gtest.h>
#include <X11/Xutil.h>
#include <unistd.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstring>
#include <functional>
#include <thread>

#include "platform/include/layer_live_objects.h"
#include "platform/layer_font_8x16.h"
#include "platform/layer_objects.h"
#include "platform/x11/x11_backend.h"
#include "tests/platform/shared_memory_census.h"
#include "tests/platform/test_window_class.h"
#include "tests/platform/x_server_environment.h"
#include "tests/platform/x_test_client.h"

namespace {

LRESULT CALLBACK PlainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

struct TestDib {
  HDC memoryDc = NULL;
  HBITMAP dib = NULL;
  uint32_t* bits = nullptr;
  int width = 0;
  int height = 0;
  // The picture's pixel (x, y), y downwards; the rows lie bottom-up in memory.
  uint32_t At(int x, int y) const { return bits[static_cast<size_t>(height - 1 - y) * width + x]; }
  uint32_t& Pixel(int x, int y) { return bits[static_cast<size_t>(height - 1 - y) * width + x]; }
};

TestDib MakeDib(HDC compatible, int width, int height) {
  TestDib dib;
  dib.width = width;
  dib.height = height;
  dib.memoryDc = CreateCompatibleDC(compatible);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  dib.dib = CreateDIBSection(dib.memoryDc, &info, DIB_RGB_COLORS, &bits, NULL, 0);
  dib.bits = static_cast<uint32_t*>(bits);
  SelectObject(dib.memoryDc, dib.dib);
  return dib;
}

void FreeDib(TestDib* dib) {
  DeleteDC(dib->memoryDc);
  DeleteObject(dib->dib);
}

// How transfers reach the server, and how they find what changed.
struct Transfers {
  const char* name;
  bool sharedMemory;  // else plain XPutImage
  bool memoryFiles;   // shared memory in memory files, else System V segments
  bool watchPages;    // else every transfer compares all of the area
};

class GdiTest : public ::testing::TestWithParam<Transfers> {
 protected:
  void SetUp() override {
    LayerAllowSharedMemory(GetParam().sharedMemory);
    LayerAllowSharedMemoryFiles(GetParam().memoryFiles);
    LayerAllowDibWriteWatch(GetParam().watchPages);
    observer_ = XOpenDisplay(nullptr);
    ASSERT_NE(observer_, nullptr);
    static const bool registered = RegisterTestWindowClass("GdiTestClass", PlainProc);
    ASSERT_TRUE(registered);
    window_ = CreateWindowExA(0, "GdiTestClass", "GdiTest", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                              CW_USEDEFAULT, kWidth, kHeight, NULL, NULL, NULL, NULL);
    ShowWindow(window_, SW_SHOWNORMAL);
    xWindow_ = LayerX11WindowId(LayerFindWindow(window_)->backend);
    ASSERT_TRUE(WaitForMapState(observer_, xWindow_, true, 5000));
    PumpUntilPaint();
    windowDc_ = GetDC(window_);
  }
  void TearDown() override {
    if (window_ != NULL) {
      ReleaseDC(window_, windowDc_);
      DestroyWindow(window_);
    }
    XCloseDisplay(observer_);
  }
  // Lets the layer take every pending X event (map, expose) until it offers
  // the next paint.
  void PumpUntilPaint() {
    XSync(LayerX11DisplayIfOpen(), False);
    MSG msg;
    while (GetMessageA(&msg, NULL, 0, 0) && msg.message != WM_PAINT) DispatchMessageA(&msg);
  }
  // The window shows the DIB's pixels from (offsetX, offsetY) on, exactly,
  // as far as the DIB reaches.
  void ExpectWindowShows(const TestDib& dib, int offsetX = 0, int offsetY = 0) {
    XSync(LayerX11DisplayIfOpen(), False);
    const WindowPixels pixels = ReadWindowPixels(observer_, xWindow_);
    ASSERT_EQ(pixels.width, kWidth);
    ASSERT_EQ(pixels.height, kHeight);
    int differing = 0;
    for (int y = 0; y < std::min(kHeight, dib.height - offsetY); ++y)
      for (int x = 0; x < std::min(kWidth, dib.width - offsetX); ++x)
        differing += pixels.At(x, y) != (dib.At(x + offsetX, y + offsetY) & 0xFFFFFF);
    EXPECT_EQ(differing, 0);
  }

  static constexpr int kWidth = 160;
  static constexpr int kHeight = 90;
  Display* observer_ = nullptr;
  HWND window_ = NULL;
  Window xWindow_ = 0;
  HDC windowDc_ = NULL;
};

TEST_P(GdiTest, DibSectionCountsAndStartsBlack) {
  const LayerLiveObjects before = LayerCountLiveObjects();
  TestDib dib = MakeDib(windowDc_, 33, 17);
  ASSERT_NE(dib.bits, nullptr);
  for (int i = 0; i < 33 * 17; ++i) ASSERT_EQ(dib.bits[i], 0u);
  LayerLiveObjects during = LayerCountLiveObjects();
  EXPECT_EQ(during.deviceContexts, before.deviceContexts + 1);
  EXPECT_EQ(during.bitmaps, before.bitmaps + 1);
  // A DIB's pixels are ordinary memory; shared memory is the presents' own.
  EXPECT_EQ(during.sharedMemorySegments, before.sharedMemorySegments);
  // Watched where allowed and the kernel offers it, which the pointer tests
  // below then rely on; never where not allowed.
  EXPECT_LE(during.watchedBitmaps, before.watchedBitmaps + (GetParam().watchPages ? 1 : 0));
  EXPECT_FALSE(DeleteObject(dib.dib));  // still selected into its DC
  FreeDib(&dib);
  const LayerLiveObjects after = LayerCountLiveObjects();
  EXPECT_EQ(after.deviceContexts, before.deviceContexts);
  EXPECT_EQ(after.bitmaps, before.bitmaps);
  EXPECT_EQ(after.sharedMemorySegments, before.sharedMemorySegments);
}

// An empty size, or a negative width, which no DIB has, makes no DIB, and
// is not taken for a kind of DIB that the layer does not provide: nothing
// is said.
TEST_P(GdiTest, EmptySizeOrNegativeWidthMakesNoDib) {
  const LayerLiveObjects before = LayerCountLiveObjects();
  testing::internal::CaptureStderr();
  for (const auto& [width, height] : {std::pair{0, 0}, std::pair{10, 0}, std::pair{0, 10},
                                      std::pair{-10, 10}, std::pair{-10, -10},
                                      std::pair{INT_MIN, 10}}) {
    TestDib dib = MakeDib(windowDc_, width, height);
    EXPECT_EQ(dib.dib, nullptr) << width << " x " << height;
    EXPECT_EQ(dib.bits, nullptr);
    FreeDib(&dib);
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(LayerCountLiveObjects().bitmaps, before.bitmaps);
}

// Each way of uploading is the one its name says (Xvfb takes memory files
// and System V segments alike), so that every test here runs each of them;
// and its memory goes when the last window does.
TEST_P(GdiTest, UploadsUseTheMemoryTheyNameAndGiveItBack) {
  TestDib dib = MakeDib(windowDc_, kWidth, kHeight);
  for (int i = 0; i < kWidth * kHeight; ++i)
    dib.bits[i] = static_cast<uint32_t>(i * 2654435761u) & 0xFFFFFF;
  ASSERT_TRUE(BitBlt(windowDc_, 0, 0, kWidth, kHeight, dib.memoryDc, 0, 0, SRCCOPY));
  ExpectWindowShows(dib);
  const bool shared = GetParam().sharedMemory;
  EXPECT_EQ(LayerCountLiveObjects().sharedMemorySegments > 0, shared);
  EXPECT_EQ(StagingFileMappings(getpid()) > 0, shared && GetParam().memoryFiles);
  EXPECT_EQ(SystemVSegmentsCreatedBy(getpid()) > 0, shared && !GetParam().memoryFiles);
  EXPECT_EQ(StagingFileDescriptors(getpid()), 0);
  FreeDib(&dib);

  ReleaseDC(window_, windowDc_);
  DestroyWindow(window_);
  window_ = NULL;
  XSync(LayerX11DisplayIfOpen(), False);  // the server has read the detaches
  EXPECT_EQ(LayerCountLiveObjects().sharedMemorySegments, 0);
  EXPECT_EQ(StagingFileMappings(getpid()), 0);
  EXPECT_EQ(SystemVSegmentsCreatedBy(getpid()), 0);
}

TEST_P(GdiTest, TextOutDrawsOpaqueCellsInTheDcColoursUpright) {
  TestDib dib = MakeDib(windowDc_, kWidth, kHeight);
  SetTextColor(dib.memoryDc, RGB(0x12, 0x34, 0x56));
  SetBkColor(dib.memoryDc, RGB(0xAB, 0xCD, 0xEF));
  ASSERT_TRUE(TextOutA(dib.memoryDc, 5, 7, "F\x7f", 2));
  for (int cell = 0; cell < 2; ++cell) {
    const uint8_t* glyph = LayerFontGlyph(cell == 0 ? 'F' : 0x7F);
    for (int row = 0; row < kLayerFontHeight; ++row)
      for (int column = 0; column < kLayerFontWidth; ++column) {
        const bool lit = (glyph[row] & (0x80u >> column)) != 0;
        ASSERT_EQ(dib.At(5 + cell * 8 + column, 7 + row), lit ? 0x123456u : 0xABCDEFu)
            << "cell " << cell << " row " << row << " column " << column;
      }
  }
  // Nothing outside the cells changed.
  EXPECT_EQ(dib.At(4, 7), 0u);
  EXPECT_EQ(dib.At(21, 7), 0u);
  EXPECT_EQ(dib.At(5, 6), 0u);
  EXPECT_EQ(dib.At(5, 23), 0u);
  FreeDib(&dib);
}

TEST_P(GdiTest, TextOutClipsAtTheEdges) {
  TestDib dib = MakeDib(windowDc_, 20, 10);
  SetTextColor(dib.memoryDc, RGB(255, 255, 255));
  // Points whose cells lie partly or wholly outside, as far as an int goes:
  // a write outside the bitmap or an overflowing sum would show under the
  // sanitizers.
  const std::pair<int, int> points[] = {{-3, -4}, {100, 100}, {INT_MAX, INT_MAX}, {INT_MIN, INT_MIN},
                                        {INT_MAX - 3, 0}, {0, INT_MAX - 3}, {INT_MIN, 0}, {INT_MIN, 5}};
  for (const auto& [x, y] : points) EXPECT_TRUE(TextOutA(dib.memoryDc, x, y, "MMMMMM", 6));
  FreeDib(&dib);
  // Of six cells from x = -47 only the last, at -7, reaches into the bitmap,
  // with its last column.
  dib = MakeDib(windowDc_, 20, 10);
  EXPECT_TRUE(TextOutA(dib.memoryDc, -47, 2, "MMMMMM", 6));
  EXPECT_EQ(dib.At(0, 2), 0xFFFFFFu);  // the default background: white
  EXPECT_EQ(dib.At(1, 2), 0u);
  FreeDib(&dib);
}

TEST_P(GdiTest, BitBltShowsTheBufferExactlyAlsoWhenOnlyChangesAreSent) {
  TestDib dib = MakeDib(windowDc_, kWidth, kHeight);
  SetTextColor(dib.memoryDc, RGB(0xCC, 0xCC, 0xFF));
  SetBkColor(dib.memoryDc, RGB(0, 0, 0));
  // Something in every quarter, so a picture upside down or shifted shows.
  TextOutA(dib.memoryDc, 0, 0, "top left", 8);
  TextOutA(dib.memoryDc, 90, 70, "bottom", 6);
  ASSERT_TRUE(BitBlt(windowDc_, 0, 0, kWidth, kHeight, dib.memoryDc, 0, 0, SRCCOPY));
  ExpectWindowShows(dib);

  // Later frames change a small part; the window must still show all of it.
  const char* labels[] = {"FPS: 1", "FPS: 22.5", "FPS: 3", "#$%&'()*"};
  for (const char* label : labels) {
    TextOutA(dib.memoryDc, 2, 30, label, static_cast<int>(std::strlen(label)));
    ASSERT_TRUE(BitBlt(windowDc_, 0, 0, kWidth, kHeight, dib.memoryDc, 0, 0, SRCCOPY));
    ExpectWindowShows(dib);
  }

  // Another client spoils the window and asks for it to be redrawn (Expose):
  // the next transfer must send everything again.
  GC gc = XCreateGC(observer_, xWindow_, 0, nullptr);
  XSetForeground(observer_, gc, 0x00FF00);
  XFillRectangle(observer_, xWindow_, gc, 0, 0, kWidth, kHeight);
  XFreeGC(observer_, gc);
  XClearArea(observer_, xWindow_, 0, 0, 0, 0, True);
  XSync(observer_, False);
  PumpUntilPaint();
  TextOutA(dib.memoryDc, 2, 30, "after", 5);
  ASSERT_TRUE(BitBlt(windowDc_, 0, 0, kWidth, kHeight, dib.memoryDc, 0, 0, SRCCOPY));
  ExpectWindowShows(dib);
  FreeDib(&dib);
}

TEST_P(GdiTest, BitBltOfAnotherBufferSendsItWhole) {
  TestDib first = MakeDib(windowDc_, kWidth, kHeight);
  TestDib second = MakeDib(windowDc_, kWidth, kHeight);
  SetTextColor(first.memoryDc, RGB(255, 0, 0));
  TextOutA(first.memoryDc, 10, 10, "first", 5);
  BitBlt(windowDc_, 0, 0, kWidth, kHeight, first.memoryDc, 0, 0, SRCCOPY);
  TextOutA(second.memoryDc, 40, 40, "second", 6);
  BitBlt(windowDc_, 0, 0, kWidth, kHeight, second.memoryDc, 0, 0, SRCCOPY);
  ExpectWindowShows(second);
  FreeDib(&first);
  FreeDib(&second);
}

// What a program may do to its pixels between two transfers.
struct PixelWriter {
  const char* name;
  std::function<void(TestDib&, int frame)> write;
};

const PixelWriter kPointerWriters[] = {
    {"every pixel, a new pattern each frame",
     [](TestDib& dib, int frame) {
       for (int i = 0; i < dib.width * dib.height; ++i)
         dib.bits[i] = static_cast<uint32_t>(i * 2654435761u + frame * 40503u) & 0xFFFFFF;
     }},
    {"one pixel far from the corner",
     [](TestDib& dib, int frame) { dib.Pixel(dib.width - 1, dib.height - 1) = 0x10203u * (frame + 1); }},
    {"two rows far apart",
     [](TestDib& dib, int frame) {
       for (int x = 0; x < dib.width; x += 3) {
         dib.Pixel(x, 1) = 0xFF0000u >> (frame % 3 * 8);
         dib.Pixel(dib.width - 1 - x, dib.height - 2) = 0x00FF00u + frame;
       }
     }},
    {"GDI text and pointer writes in the same frame",
     [](TestDib& dib, int frame) {
       const char* labels[] = {"FPS: 1", "FPS: 22.5", "FPS: 3"};
       TextOutA(dib.memoryDc, 2, 0, labels[frame % 3], static_cast<int>(std::strlen(labels[frame % 3])));
       dib.Pixel(5, 3) = 0xABCDEFu;  // inside the text, after it
       dib.Pixel(100 + frame, 60) = 0x123456u;
     }},
    {"nothing at all", [](TestDib&, int) {}},
};

TEST_P(GdiTest, EveryWriteThroughThePointerReachesTheWindow) {
  for (const PixelWriter& writer : kPointerWriters) {
    SCOPED_TRACE(writer.name);
    TestDib dib = MakeDib(windowDc_, kWidth, kHeight);
    SetTextColor(dib.memoryDc, RGB(0xCC, 0xCC, 0xFF));
    SetBkColor(dib.memoryDc, RGB(0, 0, 0));
    // Enough frames for a program that changes everything to be sent whole
    // without comparing, and then compared again.
    for (int frame = 0; frame < 40; ++frame) {
      writer.write(dib, frame);
      ASSERT_TRUE(BitBlt(windowDc_, 0, 0, kWidth, kHeight, dib.memoryDc, 0, 0, SRCCOPY));
      if (frame < 6 || frame % 9 == 0 || frame == 39) ExpectWindowShows(dib);
    }
    FreeDib(&dib);
  }
}

// Frames follow one another without waiting for the server, through staging
// areas used in turn. Another client looking at any moment must see one
// whole frame, and frames in the order they were drawn: each frame is one
// colour, its number, so a capture of two colours is a frame torn, and a
// number lower than one seen before is a frame changed on its way. The
// window is made larger than one plain PutImage request of 256 KiB, which
// Xlib's XPutImage would split into several.
TEST_P(GdiTest, CapturesDuringAStreamOfFramesShowWholeFramesInOrder) {
  constexpr int kStreamWidth = 512;
  constexpr int kStreamHeight = 384;
  XResizeWindow(observer_, xWindow_, kStreamWidth, kStreamHeight);
  XSync(observer_, False);
  RECT client = {};
  for (int i = 0; i < 500 && client.right != kStreamWidth; ++i) {
    PumpUntilPaint();
    GetClientRect(window_, &client);
  }
  ASSERT_EQ(client.right, kStreamWidth);
  ASSERT_EQ(client.bottom, kStreamHeight);
  TestDib dib = MakeDib(windowDc_, kStreamWidth, kStreamHeight);
  std::atomic<bool> done = false;
  std::atomic<int> captures = 0;
  std::atomic<int> torn = 0;
  std::atomic<int> backwards = 0;
  std::thread looker([&] {
    Display* display = XOpenDisplay(nullptr);
    unsigned long last = 0;
    for (int look = 0; !done; ++look) {
      // Now and then the server serves no one else for a moment, so that
      // the program's frames queue up as behind a busy server.
      if (look % 4 == 0) {
        XGrabServer(display);
        XSync(display, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        XUngrabServer(display);
      }
      XImage* image = XGetImage(display, xWindow_, 0, 0, kStreamWidth, kStreamHeight, AllPlanes, ZPixmap);
      if (image == nullptr) continue;
      const unsigned long first = XGetPixel(image, 0, 0) & 0xFFFFFF;
      bool whole = true;
      for (int y = 0; y < kStreamHeight && whole; ++y)
        for (int x = 0; x < kStreamWidth && whole; ++x) whole = (XGetPixel(image, x, y) & 0xFFFFFF) == first;
      XDestroyImage(image);
      ++captures;
      torn += !whole;
      backwards += first < last;
      last = first;
    }
    XCloseDisplay(display);
  });
  for (int frame = 1; frame < 20000 && (frame < 300 || captures < 300); ++frame) {
    for (int i = 0; i < kStreamWidth * kStreamHeight; ++i) dib.bits[i] = static_cast<uint32_t>(frame);
    BitBlt(windowDc_, 0, 0, kStreamWidth, kStreamHeight, dib.memoryDc, 0, 0, SRCCOPY);
    MSG msg;  // as a program's loop does between frames
    while (GetMessageA(&msg, NULL, 0, 0) && msg.message != WM_PAINT) DispatchMessageA(&msg);
  }
  done = true;
  looker.join();
  EXPECT_GT(captures, 0);
  EXPECT_EQ(torn, 0) << "of " << captures << " captures";
  EXPECT_EQ(backwards, 0) << "of " << captures << " captures";
  // And the last frame is the one that stays.
  XSync(LayerX11DisplayIfOpen(), False);
  const WindowPixels pixels = ReadWindowPixels(observer_, xWindow_);
  int differing = 0;
  for (int y = 0; y < kStreamHeight; ++y)
    for (int x = 0; x < kStreamWidth; ++x) differing += pixels.At(x, y) != (dib.At(x, y) & 0xFFFFFF);
  EXPECT_EQ(differing, 0);
  FreeDib(&dib);
}

// What the window system may do to the window between two frames: each
// leaves the window's content lost or changed, and the next transfer must
// still show the whole buffer.
TEST_P(GdiTest, PointerWritesShowAfterTheServerLostTheContent) {
  TestDib dib = MakeDib(windowDc_, kWidth, kHeight);
  const std::pair<const char*, std::function<void()>> disturbances[] = {
      {"expose",
       [&] {
         XClearArea(observer_, xWindow_, 0, 0, 0, 0, True);
         XSync(observer_, False);
       }},
      {"unmap and map",
       [&] {
         XUnmapWindow(observer_, xWindow_);
         XSync(observer_, False);
         ASSERT_TRUE(WaitForMapState(observer_, xWindow_, false, 5000));
         XMapWindow(observer_, xWindow_);
         XSync(observer_, False);
         ASSERT_TRUE(WaitForMapState(observer_, xWindow_, true, 5000));
       }},
      {"resize and back",
       [&] {
         XResizeWindow(observer_, xWindow_, kWidth + 30, kHeight + 20);
         XSync(observer_, False);
         ASSERT_TRUE(WaitForSize(observer_, xWindow_, kWidth + 30, kHeight + 20, 5000));
         PumpUntilPaint();
         XResizeWindow(observer_, xWindow_, kWidth, kHeight);
         XSync(observer_, False);
         ASSERT_TRUE(WaitForSize(observer_, xWindow_, kWidth, kHeight, 5000));
       }},
  };
  for (const auto& [name, disturb] : disturbances) {
    SCOPED_TRACE(name);
    for (int frame = 0; frame < 3; ++frame) {
      dib.Pixel(7 * frame + 3, 80) = 0xFF00FFu;
      BitBlt(windowDc_, 0, 0, kWidth, kHeight, dib.memoryDc, 0, 0, SRCCOPY);
    }
    disturb();
    PumpUntilPaint();
    dib.Pixel(150, 5) = 0x00FFFFu;
    ASSERT_TRUE(BitBlt(windowDc_, 0, 0, kWidth, kHeight, dib.memoryDc, 0, 0, SRCCOPY));
    ExpectWindowShows(dib);
  }
  FreeDib(&dib);
}

// The kernel writes into the pixels too, as when a program read()s a picture
// straight into its DIB: that must work, and show.
TEST_P(GdiTest, ReadIntoThePixelsWorksAndShows) {
  TestDib dib = MakeDib(windowDc_, kWidth, kHeight);
  ASSERT_TRUE(BitBlt(windowDc_, 0, 0, kWidth, kHeight, dib.memoryDc, 0, 0, SRCCOPY));
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  std::vector<uint32_t> row(kWidth);
  for (int x = 0; x < kWidth; ++x) row[x] = 0x010101u * static_cast<uint32_t>(x);
  const size_t bytes = row.size() * 4;
  ASSERT_EQ(write(pipeEnds[1], row.data(), bytes), static_cast<ssize_t>(bytes));
  // The picture's row 40, which lies at memory row height - 1 - 40.
  EXPECT_EQ(read(pipeEnds[0], &dib.Pixel(0, 40), bytes), static_cast<ssize_t>(bytes));
  close(pipeEnds[0]);
  close(pipeEnds[1]);
  ASSERT_TRUE(BitBlt(windowDc_, 0, 0, kWidth, kHeight, dib.memoryDc, 0, 0, SRCCOPY));
  ExpectWindowShows(dib);
  FreeDib(&dib);
}

// Windows makes DIB sections of any size that fits in memory, also wider or
// taller than 32767 pixels; a window shows the part that falls within it.
TEST_P(GdiTest, DibSectionsBeyond32767PixelsASideAreMadeAndShown) {
  for (const auto& [width, height] : {std::pair{40000, 100}, std::pair{100, 40000}, std::pair{65536, 2}}) {
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    TestDib dib = MakeDib(windowDc_, width, height);
    ASSERT_NE(dib.bits, nullptr);
    EXPECT_EQ(dib.At(width - 1, height - 1), 0u);
    const int offsetX = width - std::min(width, kWidth);
    const int offsetY = height - std::min(height, kHeight);
    for (int y = offsetY; y < height; ++y)
      for (int x = offsetX; x < width; ++x) dib.Pixel(x, y) = static_cast<uint32_t>(x * 31 + y * 7) & 0xFFFFFF;
    ASSERT_TRUE(BitBlt(windowDc_, 0, 0, kWidth, kHeight, dib.memoryDc, offsetX, offsetY, SRCCOPY));
    ExpectWindowShows(dib, offsetX, offsetY);
    FreeDib(&dib);
  }
}

INSTANTIATE_TEST_SUITE_P(Uploads, GdiTest,
                         ::testing::Values(Transfers{"SharedMemory", true, true, true},
                                           Transfers{"SystemVSharedMemory", true, false, true},
                                           Transfers{"PlainPutImage", false, false, true},
                                           Transfers{"SharedMemoryComparingAll", true, true, false}),
                         [](const ::testing::TestParamInfo<Transfers>& info) { return info.param.name; });

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new XServerEnvironment);
  return RUN_ALL_TESTS();
}
