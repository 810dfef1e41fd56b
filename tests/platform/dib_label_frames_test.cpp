// The program's frames through the DIB change tracker: a label drawn at the
// top every frame, the same pixels mostly and now and then other ones, with
// now and then a pixel elsewhere or a frame that draws nothing; longer than
// the label's pages stay out of the write watch at a time, so that they go
// out of it and back. Each present sends the smallest rectangle that holds
// every change, and a model of the window, which takes what each present
// sends (rows called zero from zero memory), shows the DIB. Bottom-up and
// top-down DIBs, watched and compared whole.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "platform/dib_change_tracker.h"
#include "platform/dib_write_watch.h"
#include "tests/platform/dib_tracker_setups.h"

namespace {

using Setup = DibTrackerSetup;

class DibLabelFramesTest : public ::testing::TestWithParam<Setup> {};

constexpr int kWidth = 256;  // 1 KiB rows: four to a 4 KiB page
constexpr int kHeight = 320;
constexpr size_t kBytes = static_cast<size_t>(kWidth) * kHeight * 4;

TEST_P(DibLabelFramesTest, EachPresentSendsJustTheChanges) {
  const bool bottomUp = GetParam().bottomUp;
  uint8_t* bits = LayerAllocateDibMemory(kBytes);
  ASSERT_NE(bits, nullptr);
  const auto pixel = [&](int x, int y) -> uint32_t& {
    const int row = bottomUp ? kHeight - 1 - y : y;
    return reinterpret_cast<uint32_t*>(bits)[static_cast<size_t>(row) * kWidth + x];
  };
  {
    LayerDibChangeTracker tracker;
    tracker.Track(bits, kBytes, kWidth, kHeight, bottomUp, GetParam().watchWrites);
    if (GetParam().watchWrites && !tracker.Watched()) {
      LayerFreeDibMemory(bits, kBytes);
      GTEST_SKIP() << "the kernel here offers no watch of pages for writes";
    }
    const LayerRect all = {0, 0, kWidth, kHeight};
    std::vector<uint32_t> window(kWidth * kHeight, 0xABCDEFu);  // rows top first
    bool showsLastPresent = false;
    std::mt19937 random(20270103);
    uint32_t text = 1;
    for (int frame = 0; frame < 300; ++frame) {
      SCOPED_TRACE(::testing::Message() << "frame " << frame);
      const unsigned kind = random() % 10;
      LayerRect expected = {0, 0, 0, 0};
      const auto set = [&](int x, int y, uint32_t value) {
        if (pixel(x, y) != value) expected = LayerRectUnion(expected, {x, y, x + 1, y + 1});
        pixel(x, y) = value;
      };
      if (kind >= 3 && random() % 4 == 0) ++text;  // the label's text changes now and then
      if (kind != 0) {  // the label, 16 rows of 40 pixels from (2, 0)
        for (int y = 0; y < 16; ++y)
          for (int x = 2; x < 42; ++x)
            set(x, y, (x == 10 + static_cast<int>(text % 20) ? 0xCCCCFFu : 0u) + static_cast<uint32_t>(y));
      }
      if (kind == 1)  // a pixel elsewhere
        set(static_cast<int>(random() % kWidth), 16 + static_cast<int>(random() % (kHeight - 16)),
            0x123456u + static_cast<uint32_t>(frame));
      LayerDibChange change;
      ASSERT_TRUE(tracker.TakeChanges(all, showsLastPresent, &change));
      if (frame > 0) {
        ASSERT_EQ(LayerRectIsEmpty(change.area), LayerRectIsEmpty(expected));
        if (!LayerRectIsEmpty(expected)) {
          ASSERT_TRUE(LayerRectEqual(change.area, expected))
              << "sent " << change.area.left << "," << change.area.top << " - " << change.area.right
              << "," << change.area.bottom;
        }
      }
      const LayerPixels& p = change.pixels;
      for (int y = change.area.top; y < change.area.bottom; ++y) {
        const bool zero = p.zeroOutside && (y < p.nonZeroTop || y >= p.nonZeroBottom);
        for (int x = change.area.left; x < change.area.right; ++x)
          window[static_cast<size_t>(y) * kWidth + x] = zero ? 0 : pixel(x, y);
      }
      tracker.Presented();
      showsLastPresent = true;
      int differing = 0;
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) differing += window[static_cast<size_t>(y) * kWidth + x] != pixel(x, y);
      ASSERT_EQ(differing, 0);
    }
  }
  LayerFreeDibMemory(bits, kBytes);
}

INSTANTIATE_TEST_SUITE_P(Dibs, DibLabelFramesTest, DibTrackerSetups(), DibTrackerSetupName);

}  // namespace
