// The DIB-pattern program (tests/dib_pattern) on the layer's Wayland build
// under a headless sway, looked at from outside: every capture of its window
// (grim) is read back pixel by pixel into the frame it shows, as on X11. The
// window must show whole frames, one after another, when every pixel is
// written through the DIB pointer (both row orders), when single pixels are,
// when GDI and pointer writes mix, and after resizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/dib_pattern/dib_pattern_reader.h"
#include "tests/platform/child_process.h"
#include "tests/platform/x_test_client.h"
#include "tests/wayland/compositor_view.h"
#include "tests/wayland/wayland_compositor.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kTitle = "DibPattern";
constexpr int kWindowTimeoutMs = 10000;
constexpr int kFrameTimeoutMs = 3000;
constexpr int kFramesWanted = 3;
constexpr DibPatternBox kLabelBox = {kDibPatternLabelX, kDibPatternLabelY,
                                     kDibPatternLabelX + kDibPatternLabelLength * 8, kDibPatternLabelY + 16};
constexpr DibPatternBox kNoBox = {0, 0, 0, 0};

struct Case {
  const char* name;
  const char* mode;
  std::vector<std::string> options;
  bool resize;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class WaylandDibPatternTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    const Case& c = GetParam();
    ASSERT_TRUE(DibPatternModeFromWord(c.mode, &mode_));
    ASSERT_TRUE(StartWaylandCompositor(CompositorKind::kSway, false, &compositor_));
    setenv("VELMORAN_WINDOW_SYSTEM", "wayland", 1);
    std::vector<std::string> command = {DIB_PATTERN_PATH, c.mode};
    command.insert(command.end(), c.options.begin(), c.options.end());
    errorPath_ = ::testing::TempDir() + "wayland_dib_pattern_stderr_" + std::to_string(getpid());
    pid_ = StartProgram(command, errorPath_);
    ASSERT_GT(pid_, 0);
    ASSERT_TRUE(WaitForSwayView(kTitle, true, kWindowTimeoutMs, &view_)) << ProgramOutput();
  }

  void TearDown() override {
    if (pid_ > 0) EndProgram(pid_);
    StopWaylandCompositor(&compositor_);
    std::remove(errorPath_.c_str());
  }

  std::string ProgramOutput() {
    std::ifstream error(errorPath_);
    std::stringstream text;
    text << error.rdbuf();
    return text.str().empty() ? "the program wrote nothing to standard error" : "its standard error: " + text.str();
  }

  // Reads the window's content area once: its frame, or why it is not a
  // whole frame.
  DibPatternVerdict Capture(std::string* description) {
    const WindowPixels pixels = CaptureScreen(view_.x, view_.y, view_.width, view_.height);
    if (pixels.width == 0) {
      *description = "grim read nothing";
      return {};
    }
    const DibPatternCapture capture = {pixels.width, pixels.height, pixels.rgb.data()};
    const DibPatternBox label = DibPatternModeDrawsLabel(mode_) ? kLabelBox : kNoBox;
    DibPatternVerdict verdict = ReadDibPatternCapture(capture, mode_, label);
    *description = DescribeDibPatternVerdict(verdict, capture);
    if (verdict.whole && DibPatternModeDrawsLabel(mode_)) {
      // The label drawn by the layer's GDI must name the same frame.
      char expected[kDibPatternLabelLength + 1] = {};
      DibPatternLabelText(verdict.frame, expected);
      const std::string label =
          ReadLabel(pixels, kDibPatternLabelX, kDibPatternLabelY, kDibPatternLabelLength, kDibPatternLabelRgb, 0);
      if (label != expected) {
        verdict.whole = false;
        *description += ", but the label reads \"" + label + "\", not \"" + expected + "\"";
      }
    }
    return verdict;
  }

  // Captures until kFramesWanted whole frames showed, each later than the
  // one before, at most kFrameTimeoutMs for each.
  void ExpectFramesFollowOneAnother(const std::string& after) {
    std::vector<uint32_t> seen;
    std::string last = "no capture";
    auto deadline = Clock::now() + std::chrono::milliseconds(kFrameTimeoutMs);
    while (static_cast<int>(seen.size()) < kFramesWanted && Clock::now() < deadline) {
      const DibPatternVerdict verdict = Capture(&last);
      const bool later = !shownFrame_ || DibPatternFrameFollows(verdict.frame, lastShownFrame_);
      if (verdict.whole && later) {
        seen.push_back(verdict.frame);
        shownFrame_ = true;
        lastShownFrame_ = verdict.frame;
        deadline = Clock::now() + std::chrono::milliseconds(kFrameTimeoutMs);
      }
    }
    if (static_cast<int>(seen.size()) >= kFramesWanted) return;
    std::string frames;
    for (uint32_t frame : seen) frames += (frames.empty() ? "" : ", ") + std::to_string(frame);
    ADD_FAILURE() << after << ": the " << view_.width << "x" << view_.height << " window showed "
                  << (seen.empty() ? std::string("no whole frame") : "whole frames " + frames)
                  << " and then no later one within " << kFrameTimeoutMs << " ms; the last capture: " << last;
  }

  DibPatternMode mode_ = DibPatternMode::kFill;
  bool shownFrame_ = false;
  uint32_t lastShownFrame_ = 0;
  WaylandCompositor compositor_;
  pid_t pid_ = -1;
  SwayView view_;
  std::string errorPath_;
};

TEST_P(WaylandDibPatternTest, ShowsEveryFrameWhole) {
  EXPECT_EQ(view_.width, 512);
  EXPECT_EQ(view_.height, 512);
  ExpectFramesFollowOneAnother("drawing");
  if (!GetParam().resize) return;
  // Larger, then smaller, to content sizes no font cell or page divides
  // (sway sizes the whole container, title bar and border included).
  for (const auto& [width, height] : {std::pair{701, 597}, std::pair{301, 199}}) {
    ASSERT_TRUE(SwayCommand("[title=\"^DibPattern$\"] resize set width " + std::to_string(width + view_.frameWidth) +
                            " px height " + std::to_string(height + view_.frameHeight) + " px"));
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while ((view_.width != width || view_.height != height) && Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      WaitForSwayView(kTitle, true, kWindowTimeoutMs, &view_);
    }
    ASSERT_EQ(view_.width, width) << "sway did not resize the window";
    ASSERT_EQ(view_.height, height) << "sway did not resize the window";
    ExpectFramesFollowOneAnother("after a resize to " + std::to_string(width) + "x" + std::to_string(height));
  }
}

const Case kCases[] = {
    // Every pixel through the pointer, both row orders.
    {"Fill", "fill", {}, false},
    {"FillTopDown", "fill", {"topdown"}, false},
    // Single pixels far from the label, which GDI draws.
    {"SinglePixels", "pixels", {}, false},
    // GDI and pointer writes in the same frame and the same rows.
    {"Mixed", "mixed", {}, false},
    // A new DIB at every size.
    {"FillAfterResize", "fill", {}, true},
    {"SinglePixelsAfterResize", "pixels", {}, true},
};

INSTANTIATE_TEST_SUITE_P(Cases, WaylandDibPatternTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
