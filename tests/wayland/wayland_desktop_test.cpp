// The program on the desktops people use: KWin (KDE Plasma's compositor)
// and mutter (GNOME's), each headless and private to one test, looked at
// and handled from the desktop's side:
//   - the window as the compositor reports it: caption, app_id, content of
//     512 x 512 and the decorations (KWin: its own, through xdg-decoration,
//     seen in its scripting's list of windows; mutter: none offered, so
//     libdecor's frame and a window geometry without its shadows, seen in
//     mutter's log of the protocol);
//   - its commits reaching the compositor;
//   - closed by the desktop (KWin: closeWindow() from a script; mutter: Alt+F4
//     on its keyboard through the remote-desktop interface): exit code 0;
//   - minimised (KWin: a script sets `minimized`; mutter: Super+H): no frames
//     and no processor time to speak of, and drawing again once restored
//     (KWin: the script again; mutter: Alt+Tab);
//   - the compositor killed under it: one line and exit code 1 within a
//     second;
//   - the same program on X11 through the compositor's XWayland, where the
//     compositor is the window manager: framed, and closed by the desktop
//     (WM_DELETE_WINDOW) with exit code 0.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "tests/platform/child_process.h"
#include "tests/wayland/compositor_view.h"
#include "tests/wayland/test_helpers.h"
#include "tests/wayland/wayland_compositor.h"

// After GoogleTest, whose names Xlib's macros (None, Bool) would spoil.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

void PrintTo(CompositorKind kind, std::ostream* out) { *out << CompositorName(kind); }

namespace {

constexpr int kWindowTimeoutMs = 15000;
constexpr int kSize = 512;
// Keysyms pressed on mutter's keyboard.
constexpr const char* kAltF4 = "0xffe9+0xffc1";
constexpr const char* kSuperH = "0xffeb+0x68";  // mutter's key to minimise
constexpr const char* kAltTab = "0xffe9+0xff09";

// The last match of `pattern` in the lines of a protocol log that hold
// `needle` (the logs run to megabytes, too much for a regular expression),
// empty when none.
struct LogMatch {
  std::vector<std::string> groups;  // the whole match first
  bool empty() const { return groups.empty(); }
  const std::string& operator[](size_t i) const { return groups[i]; }
};
// The line of `log` around position `at`.
std::string LineAt(const std::string& log, size_t at) {
  const size_t start = log.rfind('\n', at);
  const size_t from = start == std::string::npos ? 0 : start + 1;
  const size_t end = log.find('\n', at);
  return log.substr(from, end == std::string::npos ? std::string::npos : end - from);
}
LogMatch MatchIn(const std::string& line, const std::regex& pattern) {
  LogMatch found;
  std::smatch match;
  if (std::regex_search(line, match, pattern))
    for (const auto& group : match) found.groups.push_back(group.str());
  return found;
}
LogMatch LastMatch(const std::string& log, const std::string& needle, const std::regex& pattern) {
  for (size_t at = log.rfind(needle); at != std::string::npos;
       at = at == 0 ? std::string::npos : log.rfind(needle, at - 1)) {
    LogMatch found = MatchIn(LineAt(log, at), pattern);
    if (!found.empty()) return found;
  }
  return {};
}
LogMatch FirstMatch(const std::string& log, const std::string& needle, const std::regex& pattern) {
  for (size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1)) {
    LogMatch found = MatchIn(LineAt(log, at), pattern);
    if (!found.empty()) return found;
  }
  return {};
}

// ---- The window on X11, as the window manager describes it.

long CardinalAt(Display* display, Window window, const char* property, int index) {
  Atom type;
  int format;
  unsigned long count;
  unsigned long after;
  unsigned char* data = nullptr;
  long value = -1;
  if (XGetWindowProperty(display, window, XInternAtom(display, property, False), 0, 64, False, AnyPropertyType,
                         &type, &format, &count, &after, &data) == Success &&
      data != nullptr && format == 32 && static_cast<int>(count) > index)
    value = reinterpret_cast<long*>(data)[index];
  if (data != nullptr) XFree(data);
  return value;
}

// The client window titled `name` in the window manager's list of the
// windows it manages (_NET_CLIENT_LIST), waiting up to timeoutMs.
Window ManagedWindowNamed(Display* display, const char* name, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  do {
    Atom type;
    int format;
    unsigned long count = 0;
    unsigned long after;
    unsigned char* data = nullptr;
    Window found = 0;
    if (XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_CLIENT_LIST", False), 0,
                           1024, False, XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
        data != nullptr) {
      for (unsigned long i = 0; i < count && found == 0; ++i) {
        const Window window = reinterpret_cast<Window*>(data)[i];
        char* windowName = nullptr;
        if (XFetchName(display, window, &windowName) && windowName != nullptr) {
          if (std::string(windowName) == name) found = window;
          XFree(windowName);
        }
      }
    }
    if (data != nullptr) XFree(data);
    if (found != 0) return found;
    Sleep(100);
  } while (Clock::now() < deadline);
  return 0;
}

class DesktopTest : public ::testing::TestWithParam<CompositorKind> {
 protected:
  void SetUp() override {
    errorPath_ = ::testing::TempDir() + "wayland_desktop_stderr_" + std::to_string(getpid());
    // A sanitized program that ends by itself reports leaks at its end;
    // libdecor's plugins leave some of other libraries' behind.
    setenv("LSAN_OPTIONS", "suppressions=" LIBDECOR_PLUGIN_LEAKS_PATH, 1);
    ASSERT_TRUE(StartWaylandCompositor(GetParam(), false, &compositor_));
  }

  void TearDown() override {
    if (pid_ > 0) EndProgram(pid_);
    StopWaylandCompositor(&compositor_);
    std::remove(errorPath_.c_str());
  }

  bool Kwin() const { return GetParam() == CompositorKind::kKwin; }

  // Starts the program native on Wayland and waits until the compositor
  // knows its window (mutter: its first commit with a buffer is logged).
  void StartNative() {
    setenv("VELMORAN_WINDOW_SYSTEM", "wayland", 1);
    pid_ = StartProgram({WAYLAND_TEST_PROGRAM_PATH}, errorPath_);
    ASSERT_GT(pid_, 0);
    if (Kwin()) {
      ASSERT_TRUE(WaitForKwinWindow(compositor_, pid_, kWindowTimeoutMs, &kwinWindow_)) << ProgramOutput();
      return;
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(kWindowTimeoutMs);
    while (CompositorLog(compositor_).find(".damage_buffer(") == std::string::npos && Clock::now() < deadline)
      Sleep(100);
    ASSERT_LT(Clock::now(), deadline) << "no frame reached mutter" << ProgramOutput();
  }

  std::string ProgramOutput() {
    const std::string text = ReadWholeFile(errorPath_);
    return "; " + (text.empty() ? std::string("the program wrote nothing to standard error")
                                : "its standard error: " + text);
  }

  uint64_t CommitsWithin(CommitCounter* counter, int ms) {
    const uint64_t before = counter->Count();
    Sleep(ms);
    return counter->Count() - before;
  }

  // Closes the window from the desktop's side: KWin's closeWindow(), or
  // Alt+F4 on mutter's keyboard (to the window it focused).
  void CloseFromTheDesktop() {
    if (Kwin()) {
      ASSERT_TRUE(KwinOnWindowsOf(compositor_, pid_, "window.closeWindow();"));
    } else {
      ASSERT_TRUE(PressMutterKeys(kAltF4));
    }
  }

  WaylandCompositor compositor_;
  pid_t pid_ = -1;
  std::string errorPath_;
  KwinWindow kwinWindow_;
};

TEST_P(DesktopTest, WindowWithCaptionAppIdContentAndDecorations) {
  ASSERT_NO_FATAL_FAILURE(StartNative());
  if (Kwin()) {
    const KwinWindow& window = kwinWindow_;
    EXPECT_EQ(window.caption, "Velmoran");
    EXPECT_EQ(window.resourceClass, "velmoran");
    EXPECT_FALSE(window.x11);
    EXPECT_EQ(window.bufferWidth, kSize);
    EXPECT_EQ(window.bufferHeight, kSize);
    // KWin's own decorations: asked for through xdg-decoration and granted
    // (mode 2, server side), drawn around the content by KWin.
    EXPECT_FALSE(window.noBorder);
    EXPECT_GT(window.frameHeight, window.bufferHeight) << "no decorations of KWin's around the content";
    EXPECT_LT(window.frameY, window.bufferY) << "no title bar above the content";
    const std::string log = CompositorLog(compositor_);
    EXPECT_NE(log.find("zxdg_toplevel_decoration_v1@"), std::string::npos);
    EXPECT_FALSE(LastMatch(log, "zxdg_toplevel_decoration_v1@",
                           std::regex(R"(-> zxdg_toplevel_decoration_v1@\d+\.configure\(2\))"))
                     .empty())
        << "KWin did not grant server-side decorations";
    EXPECT_EQ(log.find(".get_subsurface("), std::string::npos) << "libdecor drew decorations as well";
    return;
  }
  // mutter lists its windows to nobody outside gnome-shell; its log of the
  // protocol shows what it was told and what it answered. It sizes the
  // window once libdecor has given it its geometry.
  const std::regex sized(R"(-> xdg_toplevel@\d+\.configure\([1-9]\d*, [1-9]\d*, )");
  std::string log = CompositorLog(compositor_);
  for (const auto deadline = Clock::now() + std::chrono::seconds(5);
       LastMatch(log, ".configure(", sized).empty() && Clock::now() < deadline; log = CompositorLog(compositor_))
    Sleep(100);
  EXPECT_NE(log.find(".set_title(\"Velmoran\")"), std::string::npos);
  EXPECT_NE(log.find(".set_app_id(\"velmoran\")"), std::string::npos);
  EXPECT_EQ(log.find("zxdg_decoration_manager_v1"), std::string::npos) << "mutter offers server-side decorations";
  // libdecor's frame: subsurfaces around the content.
  EXPECT_NE(log.find(".get_subsurface("), std::string::npos) << "no decorations drawn";
  // The content's buffers are 512 x 512.
  EXPECT_FALSE(
      FirstMatch(log, "create_buffer(", std::regex(R"(create_buffer\(new id wl_buffer@\d+, \d+, 512, 512, 2048, 1\))"))
          .empty());
  // The window geometry takes in the title bar above the content and no
  // shadow: 512 wide from the content's left edge, reaching its bottom edge,
  // the size mutter configured the window to.
  const LogMatch geometry = LastMatch(log, "set_window_geometry(",
      std::regex(R"(xdg_surface@\d+\.set_window_geometry\((-?\d+), (-?\d+), (\d+), (\d+)\))"));
  ASSERT_FALSE(geometry.empty()) << "no window geometry set";
  const int x = std::stoi(geometry[1]);
  const int y = std::stoi(geometry[2]);
  const int width = std::stoi(geometry[3]);
  const int height = std::stoi(geometry[4]);
  EXPECT_EQ(x, 0);
  EXPECT_LT(y, 0) << "no title bar in the window geometry";
  EXPECT_EQ(width, kSize);
  EXPECT_EQ(y + height, kSize);
  const LogMatch configure =
      LastMatch(log, ".configure(", std::regex(R"(-> xdg_toplevel@\d+\.configure\((\d+), (\d+), )"));
  ASSERT_FALSE(configure.empty());
  EXPECT_EQ(std::stoi(configure[1]), width);
  EXPECT_EQ(std::stoi(configure[2]), height);
}

TEST_P(DesktopTest, CommitsReachTheCompositor) {
  CommitCounter counter;
  ASSERT_TRUE(counter.Start(compositor_, "velmoran"));
  ASSERT_NO_FATAL_FAILURE(StartNative());
  EXPECT_GT(CommitsWithin(&counter, 1000), 10u) << ProgramOutput();
}

TEST_P(DesktopTest, ClosedFromTheDesktopExitsWithZero) {
  ASSERT_NO_FATAL_FAILURE(StartNative());
  Sleep(500);  // mutter: focused
  ASSERT_NO_FATAL_FAILURE(CloseFromTheDesktop());
  EXPECT_EQ(WaitForExit(pid_, 5000), 0) << ProgramOutput();
  pid_ = -1;
}

// libdecor's close button, clicked with mutter's pointer. Where the content
// lies on the screen is found from the compositor's side: the pointer put on
// a point of the window, mutter tells the program where on its surface the
// pointer entered.
TEST_P(DesktopTest, ClosedByTheFramesCloseButtonExitsWithZero) {
  if (Kwin()) GTEST_SKIP() << "KWin draws the frame itself and offers no input from outside; closeWindow() is checked";
  ASSERT_NO_FATAL_FAILURE(StartNative());
  Sleep(500);
  const std::string before = CompositorLog(compositor_);
  // The program's own surface is the first it makes; libdecor's come after.
  const LogMatch surface =
      FirstMatch(before, "create_surface(", std::regex(R"(create_surface\(new id wl_surface@(\d+)\))"));
  ASSERT_FALSE(surface.empty()) << "no surface made";
  const LogMatch geometry =
      LastMatch(before, "set_window_geometry(", std::regex(R"(set_window_geometry\((-?\d+), (-?\d+), (\d+), (\d+)\))"));
  ASSERT_FALSE(geometry.empty()) << "no window geometry set";
  const int titleHeight = -std::stoi(geometry[2]);
  ASSERT_GT(titleHeight, 0);
  // mutter places a first window in the middle of its 1024 x 768 screen.
  constexpr int kPointX = 512;
  constexpr int kPointY = 384;
  ASSERT_TRUE(PointMutterPointer(kPointX, kPointY));
  const std::regex entered("wl_pointer@\\d+\\.enter\\(\\d+, wl_surface@" + surface[1] +
                           R"(, (-?[\d.]+), (-?[\d.]+)\))");
  LogMatch enter;
  for (int tries = 0; tries < 50 && enter.empty(); ++tries, Sleep(100)) enter = LastMatch(CompositorLog(compositor_), ".enter(", entered);
  ASSERT_FALSE(enter.empty()) << "the pointer at (" << kPointX << ", " << kPointY
                              << ") did not enter the program's surface";
  const int left = kPointX - static_cast<int>(std::stod(enter[1]));
  const int top = kPointY - static_cast<int>(std::stod(enter[2]));
  // libdecor's title bar spans the content's width above it, its close
  // button the rightmost of its buttons (32 pixels wide).
  ASSERT_TRUE(ClickMutterPointer(left + kSize - 16, top - titleHeight / 2));
  EXPECT_EQ(WaitForExit(pid_, 5000), 0) << ProgramOutput();
  pid_ = -1;
}

TEST_P(DesktopTest, MinimisedDrawsNothingAndRestoredDrawsAgain) {
  CommitCounter counter;
  ASSERT_TRUE(counter.Start(compositor_, "velmoran"));
  ASSERT_NO_FATAL_FAILURE(StartNative());
  if (Kwin()) {
    ASSERT_TRUE(KwinOnWindowsOf(compositor_, pid_, "window.minimized = true;"));
    KwinWindow window;
    ASSERT_TRUE(WaitForKwinWindow(compositor_, pid_, kWindowTimeoutMs, &window));
    EXPECT_TRUE(window.minimized) << "KWin did not minimise it";
  } else {
    Sleep(500);  // focused
    ASSERT_TRUE(PressMutterKeys(kSuperH));
  }
  Sleep(500);  // a frame under way when it went, and the frame callback's time
  const double processorBefore = ProcessorSeconds(pid_);
  const uint64_t minimisedCommits = CommitsWithin(&counter, 3000);
  const double processor = ProcessorSeconds(pid_) - processorBefore;
  EXPECT_EQ(minimisedCommits, 0u) << "commits while minimised";
  EXPECT_LE(processor, 0.06) << "processor seconds in 3 s while minimised (2% of a core is 0.06)";
  if (Kwin()) {
    ASSERT_TRUE(KwinOnWindowsOf(compositor_, pid_, "window.minimized = false;"));
  } else {
    // mutter without gnome-shell switches to the next window at once.
    ASSERT_TRUE(PressMutterKeys(kAltTab));
  }
  EXPECT_GT(CommitsWithin(&counter, 1000), 10u) << "no drawing after it was restored" << ProgramOutput();
}

TEST_P(DesktopTest, CompositorKilledEndsWithOneLineAndExitCodeOneWithinASecond) {
  ASSERT_NO_FATAL_FAILURE(StartNative());
  ASSERT_EQ(kill(compositor_.pid, SIGKILL), 0);
  EXPECT_EQ(WaitForExit(pid_, 1000), 1) << ProgramOutput();
  if (WaitForExit(pid_, 5000) >= 0) pid_ = -1;
  const std::string error = ReadWholeFile(errorPath_);
  EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
  EXPECT_NE(error.find("Wayland compositor"), std::string::npos) << error;
}

TEST_P(DesktopTest, ThroughXWaylandFramedAndClosedWithZero) {
#ifndef WAYLAND_TEST_PROGRAM_HAS_X11
  GTEST_SKIP() << "the program is built without X11";
#endif
  StopWaylandCompositor(&compositor_);
  ASSERT_TRUE(StartWaylandCompositor(GetParam(), true, &compositor_));
  ASSERT_FALSE(compositor_.xDisplay.empty());
  setenv("VELMORAN_WINDOW_SYSTEM", "x11", 1);
  setenv("DISPLAY", compositor_.xDisplay.c_str(), 1);
  pid_ = StartProgram({WAYLAND_TEST_PROGRAM_PATH}, errorPath_);
  unsetenv("DISPLAY");
  ASSERT_GT(pid_, 0);
  Display* display = XOpenDisplay(compositor_.xDisplay.c_str());
  ASSERT_NE(display, nullptr) << "cannot open " << compositor_.xDisplay;
  const Window window = ManagedWindowNamed(display, "Velmoran", kWindowTimeoutMs);
  ASSERT_NE(window, 0u) << "the window manager does not list the window" << ProgramOutput();
  // The client area keeps its size; the compositor, as the window manager,
  // frames it with a title bar.
  Window root;
  int x;
  int y;
  unsigned width = 0;
  unsigned height = 0;
  unsigned border;
  unsigned depth;
  XGetGeometry(display, window, &root, &x, &y, &width, &height, &border, &depth);
  EXPECT_EQ(width, static_cast<unsigned>(kSize));
  EXPECT_EQ(height, static_cast<unsigned>(kSize));
  long top = -1;
  for (int tries = 0; tries < 50 && top <= 0; ++tries, Sleep(100))
    top = CardinalAt(display, window, "_NET_FRAME_EXTENTS", 2);
  EXPECT_GT(top, 0) << "no title bar in the frame extents the window manager set";
  if (Kwin()) {
    KwinWindow listed;
    ASSERT_TRUE(WaitForKwinWindow(compositor_, pid_, kWindowTimeoutMs, &listed));
    EXPECT_TRUE(listed.x11);
    EXPECT_EQ(listed.caption, "Velmoran");
    EXPECT_FALSE(listed.noBorder);
    EXPECT_EQ(listed.frameHeight - top, kSize);
  }
  XCloseDisplay(display);
  Sleep(500);  // mutter: focused
  // WM_DELETE_WINDOW, from the window manager.
  ASSERT_NO_FATAL_FAILURE(CloseFromTheDesktop());
  EXPECT_EQ(WaitForExit(pid_, 5000), 0) << ProgramOutput();
  pid_ = -1;
}

INSTANTIATE_TEST_SUITE_P(Desktops, DesktopTest, ::testing::Values(CompositorKind::kKwin, CompositorKind::kMutter),
                         [](const ::testing::TestParamInfo<CompositorKind>& info) {
                           return std::string(CompositorName(info.param));
                         });

}  // namespace
