// The layer's Win32 semantics over the fake backend, with no X server: what
// a transfer presents (exactly the changed rectangle, however the pixels
// were written), what a window lost to the window system brings, and that
// GetMessageA waits rather than spins while nothing can be painted.
#include <gtest/gtest.h>
#include <windows.h>

#include <climits>
#include <cstring>
#include <functional>
#include <vector>

#include "platform/fake/fake_backend.h"
#include "platform/layer_objects.h"
#include "tests/platform/test_window_class.h"

namespace {

std::vector<UINT> Received;

LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_PAINT) Received.push_back(message);
  if (message == WM_DESTROY) PostQuitMessage(5);
  return DefWindowProcA(window, message, wParam, lParam);
}

class LayerSemanticsTest : public ::testing::Test {
 public:
  void SetUp() override {
    static const bool registered = RegisterTestWindowClass("SemanticsClass", RecordingProc);
    ASSERT_TRUE(registered);
    Received.clear();
    window_ = CreateWindowExA(0, "SemanticsClass", "Semantics", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                              CW_USEDEFAULT, kWidth, kHeight, NULL, NULL, NULL, NULL);
    ASSERT_NE(window_, nullptr);
    ShowWindow(window_, SW_SHOWNORMAL);
    backend_ = LayerFindWindow(window_)->backend;
    windowDc_ = GetDC(window_);
    memoryDc_ = CreateCompatibleDC(windowDc_);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = kWidth;
    info.bmiHeader.biHeight = kHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    dib_ = CreateDIBSection(memoryDc_, &info, DIB_RGB_COLORS, &bits, NULL, 0);
    bits_ = static_cast<uint32_t*>(bits);
    SelectObject(memoryDc_, dib_);
    PumpUntilPaint();
  }
  void TearDown() override {
    LayerFakeSetWaitHook(nullptr);
    DeleteDC(memoryDc_);
    DeleteObject(dib_);
    ReleaseDC(window_, windowDc_);
    if (window_ == NULL) return;  // already gone, its WM_QUIT taken
    DestroyWindow(window_);
    MSG msg;
    while (GetMessageA(&msg, NULL, 0, 0)) {
    }
  }
  void PumpUntilPaint() {
    MSG msg;
    while (GetMessageA(&msg, NULL, 0, 0) && msg.message != WM_PAINT) DispatchMessageA(&msg);
  }
  uint32_t& Pixel(int x, int y) { return bits_[static_cast<size_t>(kHeight - 1 - y) * kWidth + x]; }
  // The presents one BitBlt made, and whether the window then shows the DIB.
  int Transfer() {
    const int before = backend_->presents;
    EXPECT_TRUE(BitBlt(windowDc_, 0, 0, kWidth, kHeight, memoryDc_, 0, 0, SRCCOPY));
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        if (backend_->pixels[static_cast<size_t>(y) * kWidth + x] != Pixel(x, y)) {
          ADD_FAILURE() << "the window differs from the DIB at " << x << ", " << y;
          return backend_->presents - before;
        }
    return backend_->presents - before;
  }

  static constexpr int kWidth = 64;
  static constexpr int kHeight = 48;
  HWND window_ = NULL;
  LayerBackendWindow* backend_ = nullptr;
  HDC windowDc_ = NULL;
  HDC memoryDc_ = NULL;
  HBITMAP dib_ = NULL;
  uint32_t* bits_ = nullptr;
};

TEST_F(LayerSemanticsTest, TransferPresentsExactlyTheRectangleThatChanged) {
  Transfer();  // the first sends everything
  struct Case {
    const char* name;
    std::function<void(LayerSemanticsTest*)> write;
    LayerRect expected;  // empty: no present at all
  };
  const Case cases[] = {
      {"nothing", [](LayerSemanticsTest*) {}, {0, 0, 0, 0}},
      {"one pixel", [](LayerSemanticsTest* t) { t->Pixel(40, 30) = 0x123456; }, {40, 30, 41, 31}},
      {"the same value again", [](LayerSemanticsTest* t) { t->Pixel(40, 30) = 0x123456; }, {0, 0, 0, 0}},
      {"two corners",
       [](LayerSemanticsTest* t) {
         t->Pixel(0, 0) = 1;
         t->Pixel(kWidth - 1, kHeight - 1) = 2;
       },
       {0, 0, kWidth, kHeight}},
      {"rows far apart",
       [](LayerSemanticsTest* t) {
         t->Pixel(10, 2) = 3;
         t->Pixel(20, 44) = 4;
       },
       {10, 2, 21, 45}},
      {"text and a pixel",
       [](LayerSemanticsTest* t) {
         SetTextColor(t->memoryDc_, RGB(255, 255, 255));
         TextOutA(t->memoryDc_, 8, 16, "A", 1);
         t->Pixel(30, 20) = 5;
       },
       {8, 16, 31, 32}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.write(this);
    const bool expectPresent = !LayerRectIsEmpty(c.expected);
    const int presents = Transfer();
    EXPECT_EQ(presents, expectPresent ? 1 : 0);
    if (expectPresent && presents == 1) {
      const LayerRect& got = backend_->lastPresent;
      // Text changes only its lit pixels; the rectangle is at most the cell's.
      EXPECT_GE(got.left, c.expected.left);
      EXPECT_GE(got.top, c.expected.top);
      EXPECT_LE(got.right, c.expected.right);
      EXPECT_LE(got.bottom, c.expected.bottom);
      if (std::strcmp(c.name, "text and a pixel") != 0) {
        EXPECT_EQ(got.left, c.expected.left);
        EXPECT_EQ(got.top, c.expected.top);
        EXPECT_EQ(got.right, c.expected.right);
        EXPECT_EQ(got.bottom, c.expected.bottom);
      }
    }
  }
}

// BitBlt fills the part of the asked rectangle that lies within the window
// and, shifted by the source point, within the bitmap; nothing else, and
// nothing for extreme arguments, whose sums no int holds.
TEST_F(LayerSemanticsTest, TransferFillsTheAskedAreaClippedToWindowAndBitmap) {
  for (int i = 0; i < kWidth * kHeight; ++i) bits_[i] = static_cast<uint32_t>(i * 2654435761u) & 0xFFFFFF;
  struct Case {
    int x, y, cx, cy, x1, y1;
    LayerRect expected;  // window coordinates; empty: no present
  };
  const Case cases[] = {
      {0, 0, kWidth, kHeight, 0, 0, {0, 0, kWidth, kHeight}},
      {10, 5, 20, 10, 3, 4, {10, 5, 30, 15}},
      {-5, -6, 20, 20, 0, 0, {0, 0, 15, 14}},
      {0, 0, kWidth, kHeight, 60, 40, {0, 0, 4, 8}},
      {10, 10, -5, -5, 0, 0, {0, 0, 0, 0}},
      {0, 0, INT_MAX, INT_MAX, 0, 0, {0, 0, kWidth, kHeight}},
      {5, 7, INT_MAX, INT_MAX, 5, 7, {5, 7, kWidth, kHeight}},
      {INT_MAX, INT_MAX, INT_MAX, INT_MAX, 0, 0, {0, 0, 0, 0}},
      {INT_MIN, INT_MIN, INT_MAX, INT_MAX, 0, 0, {0, 0, 0, 0}},
      {INT_MIN, INT_MIN, INT_MAX, INT_MAX, INT_MAX, INT_MAX, {0, 0, 0, 0}},
      {INT_MAX, INT_MAX, INT_MIN, INT_MIN, INT_MIN, INT_MIN, {0, 0, 0, 0}},
      {-1, -1, INT_MIN, INT_MIN, 0, 0, {0, 0, 0, 0}},
      {-10, -10, INT_MAX, INT_MAX, INT_MIN, INT_MIN, {0, 0, 0, 0}},
      {0, 0, INT_MAX, INT_MAX, INT_MIN, INT_MAX, {0, 0, 0, 0}},
      {0, 0, INT_MAX, INT_MAX, -60, -40, {60, 40, kWidth, kHeight}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << ", " << c.y << ", " << c.cx << ", " << c.cy << " from "
                                      << c.x1 << ", " << c.y1);
    // The window lost its content, so the transfer sends all it fills.
    LayerFakeQueueEvent(LayerEventKind::kExposed, backend_);
    PumpUntilPaint();
    std::fill(backend_->pixels.begin(), backend_->pixels.end(), 0x00FF00u);
    const int before = backend_->presents;
    EXPECT_TRUE(BitBlt(windowDc_, c.x, c.y, c.cx, c.cy, memoryDc_, c.x1, c.y1, SRCCOPY));
    if (LayerRectIsEmpty(c.expected)) {
      EXPECT_EQ(backend_->presents, before);
      continue;
    }
    ASSERT_EQ(backend_->presents, before + 1);
    const LayerRect& got = backend_->lastPresent;
    EXPECT_EQ(got.left, c.expected.left);
    EXPECT_EQ(got.top, c.expected.top);
    EXPECT_EQ(got.right, c.expected.right);
    EXPECT_EQ(got.bottom, c.expected.bottom);
    int wrong = 0;
    for (int y = got.top; y < got.bottom; ++y)
      for (int x = got.left; x < got.right; ++x)
        wrong += backend_->pixels[static_cast<size_t>(y) * kWidth + x] != Pixel(x + c.x1 - c.x, y + c.y1 - c.y);
    EXPECT_EQ(wrong, 0);
  }
}

// A present that cannot have its memory draws nothing and fails the
// transfer; the next one sends the whole area again.
TEST_F(LayerSemanticsTest, FailedPresentFailsTheTransferAndTheNextSendsAll) {
  Transfer();
  Pixel(3, 4) = 0x445566;
  backend_->failingPresents = 1;
  EXPECT_FALSE(BitBlt(windowDc_, 0, 0, kWidth, kHeight, memoryDc_, 0, 0, SRCCOPY));
  EXPECT_NE(backend_->pixels[4 * kWidth + 3], 0x445566u);
  std::fill(backend_->pixels.begin(), backend_->pixels.end(), 0x00FF00u);  // unknown now
  EXPECT_EQ(Transfer(), 1);
  EXPECT_EQ(backend_->lastPresent.right - backend_->lastPresent.left, kWidth);
  EXPECT_EQ(backend_->lastPresent.bottom - backend_->lastPresent.top, kHeight);
}

// The first transfer of a new DIB keeps, of its copy of what was sent, only
// the rows written so far (the rest is zero on both sides): a written pixel
// set back to zero afterwards must still reach the window.
TEST_F(LayerSemanticsTest, FirstTransferOfANewDibRemembersEveryWrittenRow) {
  Pixel(40, 5) = 0x123456;
  SetTextColor(memoryDc_, RGB(255, 255, 255));
  TextOutA(memoryDc_, 0, 30, "A", 1);
  EXPECT_EQ(Transfer(), 1);
  Pixel(40, 5) = 0;
  for (int y = 30; y < 46; ++y)
    for (int x = 0; x < 8; ++x) Pixel(x, y) = 0;
  EXPECT_EQ(Transfer(), 1);  // and the window shows the DIB again
}

// A program that rewrites everything every frame has it sent whole without
// comparison; when it stops, the transfers find the small changes again.
TEST_F(LayerSemanticsTest, WholeFrameWritersAreSentWholeAndSmallChangesFoundAgain) {
  for (int frame = 0; frame < 50; ++frame) {
    for (int i = 0; i < kWidth * kHeight; ++i) bits_[i] = static_cast<uint32_t>(i + frame * 7) & 0xFFFFFF;
    ASSERT_EQ(Transfer(), 1) << "frame " << frame;
  }
  int wholeAfterwards = 0;
  for (int frame = 0; frame < 80; ++frame) {
    Pixel(frame % kWidth, 5) ^= 0x0000FF;
    ASSERT_EQ(Transfer(), 1);
    const LayerRect& got = backend_->lastPresent;
    wholeAfterwards += got.right - got.left == kWidth && got.bottom - got.top == kHeight;
  }
  // At most the transfers until the next comparison go whole.
  EXPECT_LE(wholeAfterwards, 32);
}

TEST_F(LayerSemanticsTest, LostContentIsSentWhole) {
  Transfer();
  for (LayerEventKind lost : {LayerEventKind::kExposed, LayerEventKind::kUnmapped}) {
    LayerFakeQueueEvent(lost, backend_);
    if (lost == LayerEventKind::kUnmapped) LayerFakeQueueEvent(LayerEventKind::kMapped, backend_);
    PumpUntilPaint();
    std::fill(backend_->pixels.begin(), backend_->pixels.end(), 0x00FF00u);  // what the server shows now
    Pixel(1, 1) = 0x777777;
    EXPECT_EQ(Transfer(), 1);
    EXPECT_EQ(backend_->lastPresent.right, kWidth);
    EXPECT_EQ(backend_->lastPresent.bottom, kHeight);
  }
}

// Destroyed by someone else, the window goes the way DestroyWindow takes:
// WM_DESTROY and WM_NCDESTROY, and the handle is dead; nothing is drawn on
// what is gone.
TEST_F(LayerSemanticsTest, WindowDestroyedByTheWindowSystemBringsWmDestroy) {
  LayerFakeQueueEvent(LayerEventKind::kDestroyed, backend_);
  MSG msg;
  while (GetMessageA(&msg, NULL, 0, 0)) DispatchMessageA(&msg);
  EXPECT_EQ(msg.wParam, 5u);  // RecordingProc posts 5 at WM_DESTROY
  const std::vector<UINT> tail(Received.end() - 2, Received.end());
  EXPECT_EQ(tail, (std::vector<UINT>{WM_DESTROY, WM_NCDESTROY}));
  EXPECT_EQ(LayerFindWindow(window_), nullptr);
  EXPECT_FALSE(BitBlt(windowDc_, 0, 0, kWidth, kHeight, memoryDc_, 0, 0, SRCCOPY));
  window_ = NULL;
}

// While the window is unmapped nothing can be painted, so GetMessageA must
// wait for the window system, once, instead of asking it again and again.
TEST_F(LayerSemanticsTest, UnmappedGetMessageWaitsInsteadOfSpinning) {
  LayerFakeQueueEvent(LayerEventKind::kUnmapped, backend_);
  int waits = 0;
  LayerFakeSetWaitHook([&] {
    ++waits;
    LayerFakeQueueEvent(LayerEventKind::kMapped, backend_);
  });
  Received.clear();
  PumpUntilPaint();
  EXPECT_EQ(waits, 1);
  EXPECT_EQ(Received, (std::vector<UINT>{WM_SIZE, WM_SIZE}));  // minimised, then restored
}

}  // namespace
