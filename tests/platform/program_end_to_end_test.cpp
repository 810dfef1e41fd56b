// The velmoran program itself on a private Xvfb, looked at from outside: by
// x_window_probe (finding, checking, resizing, closing the window) and by
// reading the label back glyph by glyph with the layer's font.
#include <gtest/gtest.h>
#include <X11/Xutil.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#ifdef VELMORAN_READ_LABEL_WITH_PARSE_DOUBLE
#include "decimal/decimal.h"
#endif
#include "tests/platform/child_process.h"
#include "tests/platform/virtual_x_server.h"
#include "tests/platform/x_server_environment.h"
#include "tests/platform/x_test_client.h"

namespace {

constexpr int kLabelRight = 2 + 16 * 8;  // 16 cells of 8 pixels from x = 2
constexpr int kLabelBottom = 16;

std::string Probe(std::initializer_list<std::string> arguments, int* exitCode) {
  std::vector<std::string> command = {X_WINDOW_PROBE_PATH};
  command.insert(command.end(), arguments);
  const CommandResult result = RunCommand(command, 30000);
  *exitCode = result.exitCode;
  return result.output;
}

// The label's number, as drawn: the digits of FormatDouble's text (at most
// 11 of them shown) and then spaces.
bool LabelShowsPositiveRate(const std::string& label) {
  if (label.rfind("FPS: ", 0) != 0) return false;
  const std::string field = label.substr(5);
  const size_t end = field.find(' ');
  const std::string number = field.substr(0, end);
  if (end != std::string::npos && field.find_first_not_of(' ', end) != std::string::npos)
    return false;  // only spaces after the number
  if (number.empty() || number[0] < '0' || number[0] > '9') return false;
  if (number.find_first_not_of("0123456789.") != std::string::npos) return false;
  if (number.find('.') != number.rfind('.')) return false;
#ifdef VELMORAN_READ_LABEL_WITH_PARSE_DOUBLE
  double rate = 0.0;
  const char* stop = ParseDouble(number.c_str(), &rate);
  return stop == number.c_str() + number.size() && rate > 0.0;
#else
  return number.find_first_not_of("0.") != std::string::npos;  // positive
#endif
}

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    errorPath_ = ::testing::TempDir() + "velmoran_stderr_" + std::to_string(getpid());
    pid_ = StartProgram({VELMORAN_PROGRAM_PATH}, errorPath_);
    ASSERT_GT(pid_, 0);
    int code;
    const std::string found = Probe({"wait-window", "Velmoran", "10000"}, &code);
    ASSERT_EQ(code, 0) << found;
    windowId_ = found.substr(0, found.find(' '));
    window_ = static_cast<Window>(std::stoul(windowId_, nullptr, 16));
    EXPECT_NE(found.find(" 512x512"), std::string::npos) << found;
    observer_ = XOpenDisplay(nullptr);
    ASSERT_NE(observer_, nullptr);
  }
  void TearDown() override {
    EndProgram(pid_);
    if (observer_ != nullptr) XCloseDisplay(observer_);
    std::remove(errorPath_.c_str());
  }
  void ExpectOnlyLabelOnBlack(int width, int height) {
    int code;
    const std::string verdict = Probe({"check-frame", windowId_, "10000", "--exact"}, &code);
    EXPECT_EQ(code, 0) << verdict;
    const WindowPixels pixels = ReadWindowPixels(observer_, window_);
    EXPECT_EQ(pixels.width, width);
    EXPECT_EQ(pixels.height, height);
    EXPECT_EQ(CountStrayPixels(pixels, kLabelRight, kLabelBottom), 0);
    const std::string label = ReadLabel(pixels, 2, 0, 16, kLabelRgb, 0);
    EXPECT_TRUE(LabelShowsPositiveRate(label)) << "read \"" << label << "\"";
  }
  std::string ReadLabelNow() {
    return ReadLabel(ReadWindowPixels(observer_, window_), 2, 0, 16, kLabelRgb, 0);
  }

  pid_t pid_ = -1;
  std::string errorPath_;
  std::string windowId_;
  Window window_ = 0;
  Display* observer_ = nullptr;
};

TEST_F(ProgramTest, WindowShowsTheLabelOnBlack) {
  ExpectOnlyLabelOnBlack(512, 512);
  XClassHint classHint;
  ASSERT_TRUE(XGetClassHint(observer_, window_, &classHint));
  // What desktops match the program by: its name, and that name capitalised.
  EXPECT_STREQ(classHint.res_name, "velmoran");
  EXPECT_STREQ(classHint.res_class, "Velmoran");
  XFree(classHint.res_name);
  XFree(classHint.res_class);
}

TEST_F(ProgramTest, ResizedWindowIsBlackButForTheLabel) {
  for (const auto& [width, height] : {std::pair{700, 600}, std::pair{200, 120}}) {
    int code;
    Probe({"resize", windowId_, std::to_string(width), std::to_string(height)}, &code);
    ASSERT_EQ(code, 0);
    ASSERT_TRUE(WaitForSize(observer_, window_, width, height, 5000));
    ExpectOnlyLabelOnBlack(width, height);
  }
}

TEST_F(ProgramTest, UnmappedItRestsAndMappedAgainItDraws) {
  XUnmapWindow(observer_, window_);
  XSync(observer_, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const double before = ProcessorSeconds(pid_);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const double used = ProcessorSeconds(pid_) - before;
  EXPECT_LE(used, 0.05 * 2.0) << "processor seconds used in 2 s unmapped";

  XMapWindow(observer_, window_);
  XSync(observer_, False);
  ASSERT_TRUE(WaitForMapState(observer_, window_, true, 5000));
  ExpectOnlyLabelOnBlack(512, 512);
  // Frames follow one another: the rate on the label moves.
  const std::string first = ReadLabelNow();
  std::string later = first;
  for (int i = 0; i < 100 && later == first; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    later = ReadLabelNow();
  }
  EXPECT_NE(later, first);
}

TEST_F(ProgramTest, CloseRequestEndsItWithExitCodeZero) {
  int code;
  Probe({"close", windowId_}, &code);
  ASSERT_EQ(code, 0);
  EXPECT_EQ(WaitForExit(pid_, 10000), 0);
  pid_ = -1;
}

// A server of its own, so that ending it leaves the other tests' server alone.
TEST(ProgramWithoutServerTest, LostServerEndsItPromptlyWithAMessage) {
  const std::string sharedDisplay = getenv("DISPLAY");
  VirtualXServer server;
  ASSERT_TRUE(StartVirtualXServer(&server));
  const std::string errorPath = ::testing::TempDir() + "velmoran_lost_" + std::to_string(getpid());
  const pid_t pid = StartProgram({VELMORAN_PROGRAM_PATH}, errorPath);
  int code;
  const std::vector<std::string> wait = {X_WINDOW_PROBE_PATH, "wait-window", "Velmoran", "10000"};
  ASSERT_EQ(RunCommand(wait, 15000).exitCode, 0);
  StopVirtualXServer(&server);
  setenv("DISPLAY", sharedDisplay.c_str(), 1);
  code = WaitForExit(pid, 5000);
  EndProgram(pid);
  EXPECT_GT(code, 0);
  std::ifstream error(errorPath);
  std::stringstream text;
  text << error.rdbuf();
  EXPECT_NE(text.str().find("lost the connection to the X server"), std::string::npos)
      << text.str();
  std::remove(errorPath.c_str());
}

TEST(ProgramWithoutServerTest, NoDisplayEndsItWithAMessage) {
  const std::string sharedDisplay = getenv("DISPLAY");
  setenv("DISPLAY", ":7999", 1);  // nothing listens there
  const std::string errorPath = ::testing::TempDir() + "velmoran_none_" + std::to_string(getpid());
  const pid_t pid = StartProgram({VELMORAN_PROGRAM_PATH}, errorPath);
  setenv("DISPLAY", sharedDisplay.c_str(), 1);
  const int code = WaitForExit(pid, 5000);
  EndProgram(pid);
  EXPECT_EQ(code, 1);
  std::ifstream error(errorPath);
  std::stringstream text;
  text << error.rdbuf();
  EXPECT_NE(text.str().find("cannot open the X display :7999"), std::string::npos) << text.str();
  std::remove(errorPath.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  signal(SIGPIPE, SIG_IGN);
  ::testing::AddGlobalTestEnvironment(new XServerEnvironment);
  return RUN_ALL_TESTS();
}
