// The DIB change tracker on its own, held against a model of the window it
// presents to: whatever is written into the pixels, however often the
// window loses its content or a present fails, and whichever part of the
// DIB is shown, after each present the window shows the DIB exactly. The
// model's window fills rows that a present calls zero (zeroOutside) from
// zero memory, as the backends' fresh staging areas and buffers do, so a
// hint that leaves out a written row shows here. Runs bottom-up and
// top-down DIBs, with the kernel watching the pages for writes and without;
// the DIB spans 80 pages, so that writes scattered over them overflow the
// written runs that one look takes; runs of frames that each write every
// pixel bring the presents that stop comparing, and their end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "platform/dib_change_tracker.h"
#include "platform/dib_write_watch.h"

namespace {

struct Setup {
  const char* name;
  bool bottomUp;
  bool watchWrites;
};

class DibChangeTrackerTest : public ::testing::TestWithParam<Setup> {
 protected:
  static constexpr int kWidth = 256;  // 1 KiB rows: four to a 4 KiB page
  static constexpr int kHeight = 320;
  static constexpr size_t kBytes = static_cast<size_t>(kWidth) * kHeight * 4;

  void SetUp() override { bottomUp_ = GetParam().bottomUp; }
  uint32_t& Pixel(int x, int y) {
    const int row = bottomUp_ ? kHeight - 1 - y : y;
    return reinterpret_cast<uint32_t*>(bits_)[static_cast<size_t>(row) * kWidth + x];
  }

  uint8_t* bits_ = nullptr;
  bool bottomUp_ = true;
};

// A new DIB's memory, all zero, as CreateDIBSection has it.
struct DibMemory {
  explicit DibMemory(size_t bytes) : bits(LayerAllocateDibMemory(bytes)), bytes(bytes) {}
  ~DibMemory() { LayerFreeDibMemory(bits, bytes); }
  DibMemory(const DibMemory&) = delete;
  DibMemory& operator=(const DibMemory&) = delete;
  uint8_t* bits;
  size_t bytes;
};

// The window: `area` of the DIB as last presented, rows top first.
struct ModelWindow {
  LayerRect area;
  std::vector<uint32_t> pixels;
  bool showsLastPresent;

  void Lose() {
    std::fill(pixels.begin(), pixels.end(), 0xABCDEFu);
    showsLastPresent = false;
  }
  // What a backend shows of a present: the change's area from its pixels,
  // rows called zero from zero memory.
  void Present(const LayerDibChange& change) {
    const LayerPixels& p = change.pixels;
    const uint32_t* bits = reinterpret_cast<const uint32_t*>(p.bits);
    for (int y = change.area.top; y < change.area.bottom; ++y) {
      const bool zero = p.zeroOutside && (y < p.nonZeroTop || y >= p.nonZeroBottom);
      const int row = p.bottomUp ? p.height - 1 - y : y;
      for (int x = change.area.left; x < change.area.right; ++x)
        At(x, y) = zero ? 0 : bits[static_cast<size_t>(row) * p.width + x];
    }
  }
  uint32_t& At(int x, int y) {
    return pixels[static_cast<size_t>(y - area.top) * (area.right - area.left) + (x - area.left)];
  }
};

TEST_P(DibChangeTrackerTest, AfterEveryPresentTheWindowShowsTheDib) {
  const LayerRect areas[] = {
      {0, 0, kWidth, kHeight}, {17, 3, 200, 311}, {0, 100, kWidth, 101}, {255, 0, 256, kHeight}};
  std::mt19937 random(20270102);
  // Fresh DIBs, each first written in its own way before its first present.
  for (int dib = 0; dib < 8; ++dib) {
    SCOPED_TRACE(::testing::Message() << "DIB " << dib);
    const DibMemory memory(kBytes);
    ASSERT_NE(memory.bits, nullptr);
    bits_ = memory.bits;
    LayerDibChangeTracker tracker;
    tracker.Track(bits_, kBytes, kWidth, kHeight, GetParam().bottomUp, GetParam().watchWrites);
    if (GetParam().watchWrites && !tracker.Watched())
      GTEST_SKIP() << "the kernel here offers no watch of pages for writes (userfaultfd's "
                      "asynchronous write protection and PAGEMAP_SCAN, Linux 6.7)";
    EXPECT_EQ(tracker.Watched(), GetParam().watchWrites);
    ModelWindow window = {areas[0], std::vector<uint32_t>(kWidth * kHeight, 0xABCDEFu), false};
    int wholeFrames = 0;  // left of a run of frames that each write every pixel
    for (int step = 0; step < 160; ++step) {
      SCOPED_TRACE(::testing::Message() << "step " << step);
      // A DIB's first writes are of one of the kinds 6 to 9; odd DIBs are
      // then cleared at once, which shows any written row that the copy
      // missed at the first present.
      unsigned action = step == 0 ? dib % 4 + 6 : step == 1 && dib % 2 == 1 ? 14 : random() % 16;
      if (action == 15) wholeFrames = 40;
      if (wholeFrames > 0) {
        --wholeFrames;
        action = 7;
      }
      const auto anyX = [&] { return static_cast<int>(random() % kWidth); };
      const auto anyY = [&] { return static_cast<int>(random() % kHeight); };
      switch (action) {
        case 6:  // rows far apart, one pixel in every other page
          for (int y = 0; y < kHeight; y += 8) Pixel(anyX(), y) = random() & 0xFFFFFF;
          break;
        case 7: {  // every pixel (for a run of frames: 15)
          const uint32_t seed = random();
          for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) Pixel(x, y) = ((x * 31 + y * 7) ^ seed) & 0xFFFFFF;
          break;
        }
        case 8: {  // a block set back to zero
          const int left = anyX();
          const int top = anyY();
          for (int y = top; y < std::min(kHeight, top + 9); ++y)
            for (int x = left; x < std::min(kWidth, left + 40); ++x) Pixel(x, y) = 0;
          break;
        }
        case 9:  // the last row and the first, as the top and bottom of memory
          Pixel(anyX(), kHeight - 1) = 0x010203;
          Pixel(anyX(), 0) = 0x040506;
          break;
        case 10:  // the window system lost the window's content
          window.Lose();
          break;
        case 11: {  // another part of the DIB is shown
          const LayerRect& next = areas[random() % 4];
          if (!LayerRectEqual(next, window.area)) {
            window.area = next;
            window.Lose();
          }
          break;
        }
        case 12: {  // a present that fails: the window no longer shows the last one
          Pixel(anyX(), anyY()) = 0x0A0B0C;
          LayerDibChange failed;
          ASSERT_TRUE(tracker.TakeChanges(window.area, window.showsLastPresent, &failed));
          window.showsLastPresent = false;
          break;
        }
        case 13:  // nothing written
          break;
        case 14:  // all set back to zero
          std::fill(bits_, bits_ + kBytes, 0);
          break;
        default:  // a few pixels, perhaps to the value they hold
          for (unsigned n = random() % 4; n-- > 0;) {
            uint32_t& pixel = Pixel(anyX(), anyY());
            pixel = random() % 3 == 0 ? pixel : random() & 0xFFFFFF;
          }
          break;
      }
      LayerDibChange change;
      ASSERT_TRUE(tracker.TakeChanges(window.area, window.showsLastPresent, &change));
      if (!LayerRectIsEmpty(change.area)) {
        ASSERT_TRUE(LayerRectEqual(LayerRectIntersection(change.area, window.area), change.area))
            << "the change lies outside the area asked for";
        window.Present(change);
      }
      tracker.Presented();
      window.showsLastPresent = true;
      int differing = 0;
      for (int y = window.area.top; y < window.area.bottom; ++y)
        for (int x = window.area.left; x < window.area.right; ++x)
          differing += window.At(x, y) != Pixel(x, y);
      ASSERT_EQ(differing, 0) << "after action " << action;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Dibs, DibChangeTrackerTest,
                         ::testing::Values(Setup{"BottomUpWatched", true, true},
                                           Setup{"TopDownWatched", false, true},
                                           Setup{"BottomUpComparingAll", true, false},
                                           Setup{"TopDownComparingAll", false, false}),
                         [](const ::testing::TestParamInfo<Setup>& info) { return info.param.name; });

}  // namespace
