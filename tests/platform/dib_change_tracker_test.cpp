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
#include "tests/platform/dib_tracker_setups.h"

namespace {

using Setup = DibTrackerSetup;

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

// Each present names the smallest rectangle holding every change, found
// from pixels written straight into memory: on rows the copy holds as zero
// (checked for pixels other than zero) and on rows it holds as drawn
// (compared), rows turned from zero to drawn and back, and changes whose
// columns widen on rows between the first and last changed row, or that
// span the whole width at once.
TEST_P(DibChangeTrackerTest, EachPresentNamesTheSmallestChangedRectangle) {
  const DibMemory memory(kBytes);
  ASSERT_NE(memory.bits, nullptr);
  bits_ = memory.bits;
  LayerDibChangeTracker tracker;
  tracker.Track(bits_, kBytes, kWidth, kHeight, GetParam().bottomUp, GetParam().watchWrites);
  if (GetParam().watchWrites && !tracker.Watched())
    GTEST_SKIP() << "the kernel here offers no watch of pages for writes";
  const LayerRect all = {0, 0, kWidth, kHeight};
  LayerDibChange change;
  ASSERT_TRUE(tracker.TakeChanges(all, false, &change));
  tracker.Presented();
  struct Write {
    int x, y;
    uint32_t value;
  };
  struct Frame {
    const char* what;
    std::vector<Write> writes;
    LayerRect expected;  // {0, 0, 0, 0}: nothing to send
  };
  const Frame frames[] = {
      {"nothing written", {}, {0, 0, 0, 0}},
      {"one pixel of a zero row", {{37, 5, 0x112233}}, {37, 5, 38, 6}},
      {"that pixel back to zero", {{37, 5, 0}}, {37, 5, 38, 6}},
      {"nothing written after it", {}, {0, 0, 0, 0}},
      {"the row drawn whole", {{0, 5, 1}, {kWidth - 1, 5, 2}}, {0, 5, kWidth, 6}},
      {"a pixel of that drawn row", {{100, 5, 3}}, {100, 5, 101, 6}},
      {"the drawn row back to zero", {{0, 5, 0}, {100, 5, 0}, {kWidth - 1, 5, 0}}, {0, 5, kWidth, 6}},
      {"zero again, drawn again", {{200, 5, 4}}, {200, 5, 201, 6}},
      {"first and last row alike, a middle row wider",
       {{100, 10, 5}, {100, 300, 6}, {3, 150, 7}, {250, 151, 8}},
       {3, 10, 251, 301}},
      {"middle rows inside the columns of the outer ones",
       {{10, 20, 9}, {240, 20, 10}, {11, 100, 11}, {239, 101, 12}, {50, 200, 13}},
       {10, 20, 241, 201}},
      {"the whole width at the first row, the last row narrow",
       {{0, 0, 14}, {kWidth - 1, 0, 15}, {128, kHeight - 1, 16}, {0, 160, 17}},
       {0, 0, kWidth, kHeight}},
      {"the last pixel of the last row alone", {{kWidth - 1, kHeight - 1, 18}}, {kWidth - 1, kHeight - 1, kWidth, kHeight}},
      {"a pixel written with the value it holds", {{kWidth - 1, kHeight - 1, 18}}, {0, 0, 0, 0}},
  };
  for (const Frame& frame : frames) {
    SCOPED_TRACE(frame.what);
    for (const Write& write : frame.writes) Pixel(write.x, write.y) = write.value;
    ASSERT_TRUE(tracker.TakeChanges(all, true, &change));
    EXPECT_TRUE(LayerRectEqual(change.area, frame.expected))
        << "sent " << change.area.left << "," << change.area.top << "," << change.area.right << ","
        << change.area.bottom;
    tracker.Presented();
  }
}

INSTANTIATE_TEST_SUITE_P(Dibs, DibChangeTrackerTest, DibTrackerSetups(), DibTrackerSetupName);

}  // namespace
