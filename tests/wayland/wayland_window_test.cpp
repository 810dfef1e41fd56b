// A Wayland window looked at from outside, on real headless compositors
// (weston and sway), each test on a compositor of its own: listed with its
// title and app_id and decorated, its commits seen by the compositor, its
// label's pixels read back (sway: grim), hidden and shown again (sway's
// scratchpad), closed by the compositor (sway), and left alone when the
// compositor is killed.
//
// Built twice: with WAYLAND_TEST_PROGRAM_PATH for the program itself (its
// Wayland build), and without it for the bare Wayland client of the
// benchmarks, which proves every tool of these tests on a client whose own
// counts and pixels are known.
#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tests/dib_pattern/dib_pattern_reader.h"
#include "tests/platform/child_process.h"
#include "tests/platform/x_test_client.h"
#include "tests/wayland/compositor_view.h"
#include "tests/wayland/test_helpers.h"
#include "tests/wayland/wayland_compositor.h"

void PrintTo(CompositorKind kind, std::ostream* out) { *out << CompositorName(kind); }

namespace {

#ifdef WAYLAND_TEST_PROGRAM_PATH
constexpr bool kProgram = true;
constexpr const char* kTitle = "Velmoran";
constexpr const char* kAppId = "velmoran";
#else
constexpr bool kProgram = false;
constexpr const char* kTitle = "BareWaylandClient";
constexpr const char* kAppId = "velmoran-bare";
#endif

constexpr int kWindowTimeoutMs = 10000;
constexpr int kLabelX = 2;
constexpr int kLabelLength = 16;
constexpr int kLabelRight = kLabelX + kLabelLength * 8;
constexpr int kLabelBottom = 16;

std::set<std::string> FilesIn(const std::string& directory) {
  std::set<std::string> names;
  if (DIR* dir = opendir(directory.c_str())) {
    while (const dirent* entry = readdir(dir))
      if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") names.insert(entry->d_name);
    closedir(dir);
  }
  return names;
}

// The label as drawn: the program's "FPS: " and a positive number, then
// spaces; the bare client's "FRAME " and ten digits.
bool LabelReadsRight(const std::string& label) {
  if (!kProgram) {
    return label.size() == 16 && label.rfind("FRAME ", 0) == 0 &&
           label.find_first_not_of("0123456789", 6) == std::string::npos;
  }
  if (label.rfind("FPS: ", 0) != 0) return false;
  const std::string field = label.substr(5);
  const size_t end = field.find(' ');
  const std::string number = field.substr(0, end);
  if (end != std::string::npos && field.find_first_not_of(' ', end) != std::string::npos) return false;
  return !number.empty() && number.find_first_not_of("0123456789.") == std::string::npos &&
         number.find_first_not_of("0.") != std::string::npos;
}

class WaylandWindowTest : public ::testing::TestWithParam<CompositorKind> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(StartWaylandCompositor(GetParam(), false, &compositor_));
    ASSERT_TRUE(counter_.Start(compositor_, kAppId)) << CompositorLog(compositor_);
    setenv("VELMORAN_WINDOW_SYSTEM", "wayland", 1);
    errorPath_ = ::testing::TempDir() + "wayland_window_stderr_" + std::to_string(getpid());
    countPath_ = ::testing::TempDir() + "wayland_window_count_" + std::to_string(getpid());
#ifdef WAYLAND_TEST_PROGRAM_PATH
    pid_ = StartProgram({WAYLAND_TEST_PROGRAM_PATH}, errorPath_);
#else
    // Paced by the frame callbacks, so that a hidden window draws nothing.
    pid_ = StartProgram({BARE_WAYLAND_CLIENT_PATH, "paced", "--count-file=" + countPath_}, errorPath_);
#endif
    ASSERT_GT(pid_, 0);
    if (GetParam() == CompositorKind::kSway) {
      ASSERT_TRUE(WaitForSwayView(kTitle, true, kWindowTimeoutMs, &swayView_)) << ProgramOutput();
    } else {
      ASSERT_TRUE(WaitForWestonToplevel(&westonView_)) << ProgramOutput();
    }
  }

  void TearDown() override {
    if (pid_ > 0) EndProgram(pid_);
    StopWaylandCompositor(&compositor_);
    std::remove(errorPath_.c_str());
    std::remove(countPath_.c_str());
  }

  bool WaitForWestonToplevel(WestonView* toplevel) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(kWindowTimeoutMs);
    do {
      for (const WestonView& view : WestonViews())
        if (view.pid == pid_ && view.role == "xdg_toplevel") {
          *toplevel = view;
          return true;
        }
      Sleep(50);
    } while (Clock::now() < deadline);
    return false;
  }

  std::string ProgramOutput() {
    const std::string text = ReadWholeFile(errorPath_);
    return "; " + (text.empty() ? std::string("the client wrote nothing to standard error")
                                : "its standard error: " + text) +
           "; the compositor's log ends: " + CompositorLog(compositor_).substr(0, 4000);
  }

  // Commits that reach the compositor within `ms` from now.
  uint64_t CommitsWithin(int ms) {
    const uint64_t before = counter_.Count();
    Sleep(ms);
    return counter_.Count() - before;
  }

  std::string Criteria() const { return "[pid=" + std::to_string(pid_) + "] "; }

  WaylandCompositor compositor_;
  CommitCounter counter_;
  pid_t pid_ = -1;
  std::string errorPath_;
  std::string countPath_;
  SwayView swayView_;
  WestonView westonView_;
};

TEST_P(WaylandWindowTest, ListedWithTitleAppIdAndDecorations) {
  if (GetParam() == CompositorKind::kSway) {
    EXPECT_EQ(swayView_.appId, kAppId);
    EXPECT_EQ(swayView_.shell, "xdg_shell");
    EXPECT_EQ(swayView_.width, 512);
    EXPECT_EQ(swayView_.height, 512);
    // Server-side decorations asked for and granted: sway draws the title
    // bar and border ("csd" when the client draws its own).
    EXPECT_EQ(swayView_.border, "normal");
    return;
  }
  const std::string listed = std::string("'").append(kTitle).append("' of ").append(kAppId);
  EXPECT_NE(westonView_.description.find(listed), std::string::npos) << westonView_.description;
  EXPECT_EQ(westonView_.right - westonView_.left, 512);
  EXPECT_EQ(westonView_.bottom - westonView_.top, 512);
  if (!kProgram) return;  // weston grants no server-side decorations; the bare client draws none
  // weston draws no decorations: the client's own (libdecor's) frame shows
  // as subsurfaces of the same client, its title bar above the surface.
  std::vector<WestonView> frame;
  for (const WestonView& view : WestonViews())
    if (view.pid == pid_ && view.role == "wl_subsurface") frame.push_back(view);
  ASSERT_FALSE(frame.empty()) << "no subsurfaces: no decorations";
  EXPECT_TRUE(std::any_of(frame.begin(), frame.end(), [&](const WestonView& view) {
    return view.top < westonView_.top && view.bottom <= westonView_.top + 1 && view.right > view.left;
  })) << "no view of the client lies above its surface, where a title bar goes";
}

TEST_P(WaylandWindowTest, CommitsReachTheCompositor) {
  if (kProgram) {
    EXPECT_GT(CommitsWithin(1000), 10u);
    return;
  }
  // The counts of the compositor's side and of the client agree: the count
  // that the frame-rate benchmark takes is right.
  Sleep(500);
  kill(pid_, SIGSTOP);
  Sleep(300);
  uint64_t own = 0;
  std::ifstream(countPath_, std::ios::binary).read(reinterpret_cast<char*>(&own), sizeof own);
  const uint64_t seen = counter_.Count();
  kill(pid_, SIGCONT);
  EXPECT_GT(own, 10u);
  // The compositor also sees the first commit, which carries no buffer.
  EXPECT_EQ(seen, own + 1) << "commits: the client made " << own << ", the compositor logged " << seen;
}

TEST_P(WaylandWindowTest, LabelPixelsReadBackExact) {
  if (GetParam() == CompositorKind::kWeston) GTEST_SKIP() << "weston-screenshooter loses the colours; read under sway";
  Sleep(300);
  const WindowPixels pixels = CaptureScreen(swayView_.x, swayView_.y, swayView_.width, swayView_.height);
  ASSERT_EQ(pixels.width, 512) << "grim read nothing";
  const std::string label = ReadLabel(pixels, kLabelX, 0, kLabelLength, kLabelRgb, 0);
  EXPECT_TRUE(LabelReadsRight(label)) << "the label reads \"" << label << "\"";
  EXPECT_EQ(CountStrayPixels(pixels, kLabelRight, kLabelBottom), 0)
      << "pixels neither black nor the label's colour in its box, or not black outside it";
}

#ifndef WAYLAND_TEST_PROGRAM_PATH
// The bare client writing every pixel, the DIB-pattern program's picture:
// grim reads whole frames of it back.
TEST_P(WaylandWindowTest, FullFramesReadBackWhole) {
  if (GetParam() == CompositorKind::kWeston) GTEST_SKIP() << "weston-screenshooter loses the colours; read under sway";
  EndProgram(pid_);
  pid_ = StartProgram({BARE_WAYLAND_CLIENT_PATH, "full", "--title=BareFull"}, errorPath_);
  SwayView view;
  ASSERT_TRUE(WaitForSwayView("BareFull", true, kWindowTimeoutMs, &view)) << ProgramOutput();
  Sleep(300);
  const WindowPixels pixels = CaptureScreen(view.x, view.y, view.width, view.height);
  ASSERT_EQ(pixels.width, 512) << "grim read nothing";
  const DibPatternCapture capture = {pixels.width, pixels.height, pixels.rgb.data()};
  const DibPatternVerdict verdict = ReadDibPatternCapture(capture, DibPatternMode::kFill, {0, 0, 0, 0});
  EXPECT_TRUE(verdict.whole) << DescribeDibPatternVerdict(verdict, capture);
}
#endif

TEST_P(WaylandWindowTest, HiddenDrawsNothingAndDrawsAgainWhenShown) {
  if (GetParam() == CompositorKind::kWeston) GTEST_SKIP() << "weston cannot hide a window from outside";
  ASSERT_TRUE(SwayCommand(Criteria() + "move scratchpad"));
  SwayView view;
  ASSERT_TRUE(WaitForSwayView(kTitle, false, kWindowTimeoutMs, &view));
  EXPECT_TRUE(view.inScratchpad);
  Sleep(300);  // a frame under way when it went
  const double processorBefore = ProcessorSeconds(pid_);
  const uint64_t hiddenCommits = CommitsWithin(3000);
  const double processor = ProcessorSeconds(pid_) - processorBefore;
  EXPECT_EQ(hiddenCommits, 0u) << "commits while hidden";
  EXPECT_LE(processor, 0.06) << "processor seconds in 3 s while hidden (2% of a core is 0.06)";

  ASSERT_TRUE(SwayCommand(Criteria() + "scratchpad show"));
  ASSERT_TRUE(WaitForSwayView(kTitle, true, kWindowTimeoutMs, &view));
  EXPECT_GT(CommitsWithin(1000), 10u) << "no drawing after it was shown again" << ProgramOutput();
}

TEST_P(WaylandWindowTest, ClosedByTheCompositorExitsWithZero) {
  if (GetParam() == CompositorKind::kWeston)
    GTEST_SKIP() << "weston has no way to ask a window to close from outside";
  ASSERT_TRUE(SwayCommand(Criteria() + "kill"));
  EXPECT_EQ(WaitForExit(pid_, 5000), 0) << ProgramOutput();
  pid_ = -1;
}

TEST_P(WaylandWindowTest, CompositorKilledEndsWithOneLineAndExitCodeOne) {
  const std::set<std::string> before = FilesIn(compositor_.runtimeDir);
  ASSERT_EQ(kill(compositor_.pid, SIGKILL), 0);
  EXPECT_EQ(WaitForExit(pid_, 5000), 1) << ProgramOutput();
  pid_ = -1;
  const std::string error = ReadWholeFile(errorPath_);
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
  // The compositor's files (socket, lock) stay where the kill left them;
  // the client leaves none of its own.
  for (const std::string& name : FilesIn(compositor_.runtimeDir))
    EXPECT_EQ(before.count(name), 1u) << "left in the runtime directory: " << name;
}

INSTANTIATE_TEST_SUITE_P(Compositors, WaylandWindowTest,
                         ::testing::Values(CompositorKind::kWeston, CompositorKind::kSway),
                         [](const ::testing::TestParamInfo<CompositorKind>& info) {
                           return std::string(CompositorName(info.param));
                         });

}  // namespace
