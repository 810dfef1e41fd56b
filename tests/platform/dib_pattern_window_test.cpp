// The DIB-pattern program (tests/dib_pattern), which writes its DIB section
// through the pixel pointer, looked at from outside through a real X server:
// every capture of its window is read back pixel by pixel into the frame it
// shows. The window must show whole frames, one after another as the program
// draws them, in every mode (every pixel, single pixels far from the label,
// GDI and pointer writes mixed, GDI alone) and after the server lost or
// changed the window's content (an expose, an unmap and map, a resize).
//
// By default it runs the layer's build on a private Xvfb. Given
//   --wine=<wine> --wine-session=<state-file> --exe=<dib_pattern.exe>
// it runs the same cases against the Windows build under Wine, in the session
// that tests/windows/wine_session.sh started: the reference, whose system
// font draws the label, so that the label's box is left out there.
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/dib_pattern/dib_pattern_reader.h"
#include "tests/platform/child_process.h"
#include "tests/platform/x_server_environment.h"
#include "tests/platform/x_test_client.h"

namespace {

using Clock = std::chrono::steady_clock;

// How the program is run: the layer's build, or the Windows build under Wine.
struct Subject {
  bool underWine = false;
  std::string program = DIB_PATTERN_PATH;
  std::string wine;
};
Subject TheSubject;

// A window appears within this time (Wine starts a program in a booted
// prefix in about a second, sometimes several).
int WindowTimeoutMs() { return TheSubject.underWine ? 60000 : 10000; }
// A whole frame, and then each later one, must show within this time: a
// drawing program shows dozens in it.
constexpr int kFrameTimeoutMs = 3000;
constexpr int kFramesWanted = 3;

// The label's box: exact on the layer, whose font the test knows; with slack
// for the wider and taller system font under Wine, and left out there.
constexpr DibPatternBox kLayerLabelBox = {kDibPatternLabelX, kDibPatternLabelY,
                                          kDibPatternLabelX + kDibPatternLabelLength * 8,
                                          kDibPatternLabelY + 16};
constexpr DibPatternBox kReferenceLabelBox = {0, 0, kDibPatternLabelX + kDibPatternLabelLength * 8 + 48,
                                              kDibPatternLabelY + 24};
constexpr DibPatternBox kNoBox = {0, 0, 0, 0};

int LastXError = 0;
int RecordXError(Display*, XErrorEvent* event) {
  LastXError = event->error_code;
  return 0;
}

enum class Change { kNone, kExpose, kUnmapAndMap, kResize };

struct Case {
  const char* name;
  const char* mode;
  std::vector<std::string> options;
  Change change;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// Top-level windows titled "DibPattern".
std::set<Window> PatternWindows(Display* display) {
  std::set<Window> found;
  Window root;
  Window parent;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return found;
  for (unsigned i = 0; i < count; ++i) {
    char* name = nullptr;
    if (XFetchName(display, children[i], &name) && name != nullptr) {
      if (std::strcmp(name, "DibPattern") == 0) found.insert(children[i]);
      XFree(name);
    }
  }
  if (children != nullptr) XFree(children);
  XSync(display, False);
  return found;
}

class DibPatternWindowTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    const Case& c = GetParam();
    ASSERT_TRUE(DibPatternModeFromWord(c.mode, &mode_));
    for (const std::string& option : c.options)
      if (option == "noshm" && TheSubject.underWine)
        GTEST_SKIP() << "plain uploads are a path of the Linux layer";
    observer_ = XOpenDisplay(nullptr);
    ASSERT_NE(observer_, nullptr);
    const std::set<Window> before = PatternWindows(observer_);

    std::vector<std::string> command;
    if (TheSubject.underWine) command.push_back(TheSubject.wine);
    command.push_back(TheSubject.program);
    command.push_back(c.mode);
    command.insert(command.end(), c.options.begin(), c.options.end());
    errorPath_ = ::testing::TempDir() + "dib_pattern_stderr_" + std::to_string(getpid());
    pid_ = StartProgram(command, errorPath_);
    ASSERT_GT(pid_, 0);
    // Its window is the one that was not there before.
    const auto deadline = Clock::now() + std::chrono::milliseconds(WindowTimeoutMs());
    while (window_ == 0 && Clock::now() < deadline) {
      for (Window w : PatternWindows(observer_))
        if (before.count(w) == 0) window_ = w;
      if (window_ == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_NE(window_, 0u) << "no DibPattern window within " << WindowTimeoutMs() << " ms; "
                           << ProgramOutput();
    ASSERT_TRUE(WaitForMapState(observer_, window_, true, WindowTimeoutMs())) << ProgramOutput();
  }

  void TearDown() override {
    if (pid_ > 0) {
      if (window_ != 0) SendCloseRequest(observer_, window_);
      if (WaitForExit(pid_, 5000) < 0) EndProgram(pid_);
    }
    if (observer_ != nullptr) XCloseDisplay(observer_);
    std::remove(errorPath_.c_str());
  }

  std::string ProgramOutput() {
    std::ifstream error(errorPath_);
    std::stringstream text;
    text << error.rdbuf();
    return text.str().empty() ? "the program wrote nothing to standard error"
                              : "its standard error: " + text.str();
  }

  // Reads the window once: its frame, or why it is not a whole frame.
  DibPatternVerdict Capture(std::string* description) {
    LastXError = 0;
    const WindowPixels pixels = ReadWindowPixels(observer_, window_);
    XSync(observer_, False);
    if (pixels.width == 0 || LastXError != 0) {
      *description = "the window could not be read";
      return {};
    }
    const DibPatternCapture capture = {pixels.width, pixels.height, pixels.rgb.data()};
    const bool labelExact = !TheSubject.underWine && DibPatternModeDrawsLabel(mode_);
    const DibPatternBox ignored =
        !DibPatternModeDrawsLabel(mode_) ? kNoBox : (labelExact ? kLayerLabelBox : kReferenceLabelBox);
    DibPatternVerdict verdict = ReadDibPatternCapture(capture, mode_, ignored);
    *description = DescribeDibPatternVerdict(verdict, capture);
    if (verdict.whole && labelExact) {
      // The label drawn by the layer's GDI must name the same frame.
      char expected[kDibPatternLabelLength + 1] = {};
      DibPatternLabelText(verdict.frame, expected);
      std::string label =
          ReadLabel(pixels, kDibPatternLabelX, kDibPatternLabelY, kDibPatternLabelLength, kDibPatternLabelRgb, 0);
      if (label != expected) {
        std::replace(label.begin(), label.end(), '\x01', '?');  // a cell that is no glyph
        verdict.whole = false;
        *description += ", but the label (drawn with TextOutA) reads \"" + label + "\", not \"" + expected + "\"";
      }
    }
    return verdict;
  }

  // Captures the window until it has shown kFramesWanted whole frames, each
  // later than the one before (the first later than any shown before the
  // last change, which the server may still show, cut to a new size), at
  // most kFrameTimeoutMs for each. A capture
  // that is not a whole frame is passed over here (the frame-rate benchmark's
  // torn-frame count reports those); a window that never shows a whole frame
  // again, or stays on one, fails.
  void ExpectFramesFollowOneAnother(int width, int height, const char* after) {
    std::vector<uint32_t> seen;
    std::string last = "no capture";
    int captures = 0;
    const double processorBefore = ProcessorSeconds(pid_);
    const auto started = Clock::now();
    auto deadline = started + std::chrono::milliseconds(kFrameTimeoutMs);
    while (static_cast<int>(seen.size()) < kFramesWanted && Clock::now() < deadline) {
      const DibPatternVerdict verdict = Capture(&last);
      ++captures;
      XWindowAttributes attributes;
      XGetWindowAttributes(observer_, window_, &attributes);
      const bool sized = attributes.width == width && attributes.height == height;
      const bool later = !shownFrame_ || DibPatternFrameFollows(verdict.frame, lastShownFrame_);
      if (verdict.whole && sized && later) {
        seen.push_back(verdict.frame);
        shownFrame_ = true;
        lastShownFrame_ = verdict.frame;
        deadline = Clock::now() + std::chrono::milliseconds(kFrameTimeoutMs);
      }
    }
    if (static_cast<int>(seen.size()) >= kFramesWanted) return;
    std::string frames;
    for (uint32_t frame : seen) frames += (frames.empty() ? "" : ", ") + std::to_string(frame);
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
    ADD_FAILURE() << after << ": the " << width << "x" << height << " window showed "
                  << (seen.empty() ? std::string("no whole frame") : "whole frames " + frames)
                  << " and then no later one within " << kFrameTimeoutMs << " ms (" << captures
                  << " captures in " << elapsed << " ms, while the program used "
                  << ProcessorSeconds(pid_) - processorBefore
                  << " s of processor time drawing); the last capture: " << last;
  }

  void CoverAndUncover() {
    Window child;
    int x = 0;
    int y = 0;
    XTranslateCoordinates(observer_, window_, DefaultRootWindow(observer_), 0, 0, &x, &y, &child);
    XWindowAttributes attributes;
    XGetWindowAttributes(observer_, window_, &attributes);
    XSetWindowAttributes cover = {};
    cover.override_redirect = True;
    cover.background_pixel = WhitePixel(observer_, DefaultScreen(observer_));
    const Window lid = XCreateWindow(observer_, DefaultRootWindow(observer_), x, y,
                                     static_cast<unsigned>(attributes.width),
                                     static_cast<unsigned>(attributes.height), 0, CopyFromParent,
                                     InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &cover);
    XMapRaised(observer_, lid);
    XSync(observer_, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    XDestroyWindow(observer_, lid);
    XSync(observer_, False);
  }

  DibPatternMode mode_ = DibPatternMode::kFill;
  bool shownFrame_ = false;
  uint32_t lastShownFrame_ = 0;
  Display* observer_ = nullptr;
  pid_t pid_ = -1;
  Window window_ = 0;
  std::string errorPath_;
};

TEST_P(DibPatternWindowTest, ShowsEveryFrameWhole) {
  const Case& c = GetParam();
  XWindowAttributes attributes;
  ASSERT_TRUE(XGetWindowAttributes(observer_, window_, &attributes));
  ExpectFramesFollowOneAnother(attributes.width, attributes.height, "drawing");
  switch (c.change) {
    case Change::kNone:
      break;
    case Change::kExpose:
      CoverAndUncover();
      ExpectFramesFollowOneAnother(attributes.width, attributes.height, "after an expose");
      break;
    case Change::kUnmapAndMap:
      XUnmapWindow(observer_, window_);
      XSync(observer_, False);
      ASSERT_TRUE(WaitForMapState(observer_, window_, false, 5000));
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      XMapWindow(observer_, window_);
      XSync(observer_, False);
      ASSERT_TRUE(WaitForMapState(observer_, window_, true, 5000));
      ExpectFramesFollowOneAnother(attributes.width, attributes.height, "after an unmap and a map");
      break;
    case Change::kResize:
      // Larger, then smaller, to sizes no font cell or page divides.
      for (const auto& [width, height] : {std::pair{701, 597}, std::pair{301, 199}}) {
        XResizeWindow(observer_, window_, static_cast<unsigned>(width), static_cast<unsigned>(height));
        XSync(observer_, False);
        ASSERT_TRUE(WaitForSize(observer_, window_, width, height, 5000));
        ExpectFramesFollowOneAnother(width, height,
                                     ("after a resize to " + std::to_string(width) + "x" + std::to_string(height)).c_str());
      }
      break;
  }
}

const Case kCases[] = {
    // Every pixel through the pointer, both upload paths, both row orders.
    {"Fill", "fill", {}, Change::kNone},
    {"FillPlainUploads", "fill", {"noshm"}, Change::kNone},
    {"FillTopDown", "fill", {"topdown"}, Change::kNone},
    // Single pixels far from the label, which GDI draws.
    {"SinglePixels", "pixels", {}, Change::kNone},
    {"SinglePixelsPlainUploads", "pixels", {"noshm"}, Change::kNone},
    // GDI and pointer writes in the same frame and the same rows.
    {"Mixed", "mixed", {}, Change::kNone},
    {"MixedPlainUploads", "mixed", {"noshm"}, Change::kNone},
    // GDI alone: what the layer's own drawing changed.
    {"TextOnly", "text", {}, Change::kNone},
    {"TextOnlyTopDown", "text", {"topdown"}, Change::kNone},
    // After the server lost or changed the window's content.
    {"FillAfterExpose", "fill", {}, Change::kExpose},
    {"FillAfterUnmapAndMap", "fill", {}, Change::kUnmapAndMap},
    {"FillAfterResize", "fill", {}, Change::kResize},
    {"MixedAfterExpose", "mixed", {}, Change::kExpose},
    {"SinglePixelsAfterResize", "pixels", {}, Change::kResize},
    {"SinglePixelsAfterUnmapAndMap", "pixels", {"noshm"}, Change::kUnmapAndMap},
};

INSTANTIATE_TEST_SUITE_P(Cases, DibPatternWindowTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// The Wine session's settings, from the state file that wine_session.sh wrote:
// its display and prefix, and its own home, XDG and temporary directories
// (scripts/private_environment.sh made them), so that Wine writes nothing
// into the user's home or /tmp.
bool EnterWineSession(const std::string& stateFile) {
  std::ifstream state(stateFile);
  if (!state) return false;
  std::string line;
  std::string sessionDir;
  while (std::getline(state, line)) {
    const size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    const std::string value = line.substr(equals + 1);
    if (key == "display") setenv("DISPLAY", value.c_str(), 1);
    if (key == "session_dir") sessionDir = value;
  }
  if (sessionDir.empty()) return false;
  const char* const privateDirectories[][2] = {
      {"HOME", "/home"},           {"XDG_CONFIG_HOME", "/config"}, {"XDG_DATA_HOME", "/data"},
      {"XDG_CACHE_HOME", "/cache"}, {"XDG_STATE_HOME", "/state"},   {"XDG_RUNTIME_DIR", "/runtime"},
      {"TMPDIR", "/tmp"}};
  for (const auto& [variable, directory] : privateDirectories)
    setenv(variable, (sessionDir + directory).c_str(), 1);
  setenv("WINEPREFIX", (sessionDir + "/prefix").c_str(), 1);
  setenv("WINEDEBUG", "-all", 1);
  setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  signal(SIGPIPE, SIG_IGN);
  std::string wineSession;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    const auto value = [&](const char* prefix) { return argument.substr(std::strlen(prefix)); };
    if (argument.rfind("--wine=", 0) == 0) {
      TheSubject.wine = value("--wine=");
    } else if (argument.rfind("--wine-session=", 0) == 0) {
      wineSession = value("--wine-session=");
    } else if (argument.rfind("--exe=", 0) == 0) {
      TheSubject.program = value("--exe=");
    } else {
      std::fprintf(stderr, "unknown argument %s\n", argv[i]);
      return 2;
    }
  }
  if (!wineSession.empty()) {
    TheSubject.underWine = true;
    if (TheSubject.wine.empty() || !EnterWineSession(wineSession)) {
      std::fprintf(stderr, "no Wine session in %s, or no --wine\n", wineSession.c_str());
      return 2;
    }
  } else {
    ::testing::AddGlobalTestEnvironment(new XServerEnvironment);
  }
  XSetErrorHandler(RecordXError);
  return RUN_ALL_TESTS();
}
