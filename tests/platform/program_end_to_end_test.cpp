// The velmoran program itself on a private Xvfb, looked at from outside: by
// x_window_probe (finding, checking, closing the window), xdotool (resizing
// it) and by
// reading the label back glyph by glyph with the layer's font.
#include <gtest/gtest.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef VELMORAN_READ_LABEL_WITH_PARSE_DOUBLE
#include <velmoran/decimal.h>
#endif
#include "tests/platform/child_process.h"
#include "tests/platform/shared_memory_census.h"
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
  const char* stop = velmoran::ParseDouble(number.c_str(), &rate);
  return stop == number.c_str() + number.size() && rate > 0.0;
#else
  return number.find_first_not_of("0.") != std::string::npos;  // positive
#endif
}

std::string ReadFile(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The whole test program's server.
XServerEnvironment* SharedServer = nullptr;

// A child process that resizes the window without pause until it is ended
// (or its server goes), so that the program keeps making back buffers.
pid_t StartResizeStorm(Window window) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) _exit(1);
  for (unsigned i = 0;; ++i) {
    XResizeWindow(display, window, 200 + (i * 97) % 900, 150 + (i * 61) % 700);
    XSync(display, False);
  }
}

std::vector<long> ReadLongProperty(Display* display, Window window, const char* name, Atom type) {
  Atom actualType;
  int format;
  unsigned long count;
  unsigned long after;
  unsigned char* data = nullptr;
  std::vector<long> values;
  if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 64, False, type,
                         &actualType, &format, &count, &after, &data) == Success &&
      data != nullptr) {
    if (actualType == type && format == 32)
      values.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + count);
    XFree(data);
  }
  return values;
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

TEST_F(ProgramTest, WindowShowsTheLabelOnBlack) { ExpectOnlyLabelOnBlack(512, 512); }

// What window managers and desktops read, as they read it of any normal
// application window.
TEST_F(ProgramTest, WindowDescribesItselfAsANormalApplicationWindow) {
  XClassHint classHint;
  ASSERT_TRUE(XGetClassHint(observer_, window_, &classHint));
  // What desktops match the program by: its name, and that name capitalised.
  EXPECT_STREQ(classHint.res_name, "velmoran");
  EXPECT_STREQ(classHint.res_class, "Velmoran");
  XFree(classHint.res_name);
  XFree(classHint.res_class);

  XWMHints* hints = XGetWMHints(observer_, window_);
  ASSERT_NE(hints, nullptr);
  EXPECT_TRUE((hints->flags & InputHint) != 0 && hints->input == True);
  EXPECT_TRUE((hints->flags & StateHint) != 0 && hints->initial_state == NormalState);
  XFree(hints);

  const Atom normal = XInternAtom(observer_, "_NET_WM_WINDOW_TYPE_NORMAL", False);
  EXPECT_EQ(ReadLongProperty(observer_, window_, "_NET_WM_WINDOW_TYPE", XA_ATOM),
            std::vector<long>{static_cast<long>(normal)});
  const Atom ping = XInternAtom(observer_, "_NET_WM_PING", False);
  const Atom deleteWindow = XInternAtom(observer_, "WM_DELETE_WINDOW", False);
  const std::vector<long> protocols = ReadLongProperty(observer_, window_, "WM_PROTOCOLS", XA_ATOM);
  EXPECT_NE(std::find(protocols.begin(), protocols.end(), static_cast<long>(ping)), protocols.end());
  EXPECT_NE(std::find(protocols.begin(), protocols.end(), static_cast<long>(deleteWindow)),
            protocols.end());

  // A ping, as a window manager sends it; the answer goes to the root window.
  const Window root = DefaultRootWindow(observer_);
  XSelectInput(observer_, root, SubstructureNotifyMask);
  XEvent event = {};
  event.xclient.type = ClientMessage;
  event.xclient.window = window_;
  event.xclient.message_type = XInternAtom(observer_, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(ping);
  event.xclient.data.l[1] = 424242;  // the timestamp, which the answer carries back
  event.xclient.data.l[2] = static_cast<long>(window_);
  XSendEvent(observer_, window_, False, NoEventMask, &event);
  XFlush(observer_);
  bool answered = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!answered && std::chrono::steady_clock::now() < deadline) {
    while (!answered && XPending(observer_) > 0) {
      XEvent reply;
      XNextEvent(observer_, &reply);
      answered = reply.type == ClientMessage && reply.xclient.window == root &&
                 static_cast<Atom>(reply.xclient.data.l[0]) == ping &&
                 reply.xclient.data.l[1] == 424242 &&
                 static_cast<Window>(reply.xclient.data.l[2]) == window_;
    }
    pollfd connection = {ConnectionNumber(observer_), POLLIN, 0};
    if (!answered) poll(&connection, 1, 50);
  }
  EXPECT_TRUE(answered);
}

// Each frame reaches the server as one update of the area that changed: the
// damage it causes comes as one rectangle around the changed characters, not
// as a row at a time, so no one sees half of one frame over half of another.
TEST_F(ProgramTest, EachFrameReachesTheServerAsOneRectangle) {
  int eventBase;
  int errorBase;
  ASSERT_TRUE(XDamageQueryExtension(observer_, &eventBase, &errorBase));
  int major = 1;
  int minor = 1;
  ASSERT_TRUE(XDamageQueryVersion(observer_, &major, &minor));
  XDamageCreate(observer_, window_, XDamageReportRawRectangles);  // freed with the connection
  std::vector<XRectangle> rectangles;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (rectangles.size() < 300 && std::chrono::steady_clock::now() < deadline) {
    XEvent event;
    XNextEvent(observer_, &event);
    if (event.type == eventBase + XDamageNotify)
      rectangles.push_back(reinterpret_cast<XDamageNotifyEvent&>(event).area);
  }
  ASSERT_EQ(rectangles.size(), 300u);
  int singleRows = 0;
  for (const XRectangle& r : rectangles) {
    if (r.width == 512 && r.height == 512) continue;  // a frame sent whole, after an expose
    EXPECT_LE(r.x + r.width, kLabelRight);
    EXPECT_LE(r.y + r.height, kLabelBottom);
    singleRows += r.height == 1;
  }
  // Two labels that differ in one pixel row only are rare; row-by-row
  // uploads would make every rectangle one row high.
  EXPECT_LE(singleRows, 3);
}

// Destroyed by another client, the window is gone as it is on Windows: the
// program gets WM_DESTROY and ends as after a close, quietly.
TEST_F(ProgramTest, WindowDestroyedByAnotherClientEndsItWithExitCodeZero) {
  XDestroyWindow(observer_, window_);
  XSync(observer_, False);
  EXPECT_EQ(WaitForExit(pid_, 10000), 0);
  pid_ = -1;
  EXPECT_EQ(ReadFile(errorPath_), "");
}

// On a server that takes memory files (Xvfb does), the staging areas are
// memory files only: no System V segment of the program exists, the program
// and the server each map the files, and no descriptor of them stays open,
// so the mappings are all that hold them.
TEST_F(ProgramTest, StagingAreasAreMemoryFilesHeldOnlyByTheirMappings) {
  ExpectOnlyLabelOnBlack(512, 512);  // frames have gone out
  EXPECT_EQ(SystemVSegmentsCreatedBy(pid_), 0);
  EXPECT_GT(StagingFileMappings(pid_), 0);
  EXPECT_GT(StagingFileMappings(SharedServer->server().serverPid), 0);
  EXPECT_EQ(StagingFileDescriptors(pid_), 0);
}

TEST_F(ProgramTest, ResizedWindowIsBlackButForTheLabel) {
  for (const auto& [width, height] : {std::pair{700, 600}, std::pair{200, 120}}) {
    const std::vector<std::string> resize = {XDOTOOL_PATH, "windowsize", windowId_,
                                             std::to_string(width), std::to_string(height)};
    ASSERT_EQ(RunCommand(resize, 10000).exitCode, 0);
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

// A server of its own, so that ending it leaves the other tests' server
// alone. The server may close the connection while the program is writing
// to it: that too must end in the message and exit code 1, not in SIGPIPE.
// Its shared memory goes with it.
TEST(ProgramWithoutServerTest, LostServerEndsItPromptlyWithAMessage) {
  const std::string sharedDisplay = getenv("DISPLAY");
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    VirtualXServer server;
    ASSERT_TRUE(StartVirtualXServer(&server));
    const std::string errorPath = ::testing::TempDir() + "velmoran_lost_" + std::to_string(getpid());
    const pid_t pid = StartProgram({VELMORAN_PROGRAM_PATH}, errorPath);
    const std::vector<std::string> wait = {X_WINDOW_PROBE_PATH, "wait-window", "Velmoran", "10000"};
    const CommandResult found = RunCommand(wait, 15000);
    ASSERT_EQ(found.exitCode, 0);
    // Resizing, so that the server may go while the program is making a
    // back buffer or writing a frame.
    const pid_t storm =
        StartResizeStorm(static_cast<Window>(std::stoul(found.output.substr(0, found.output.find(' ')), nullptr, 16)));
    std::this_thread::sleep_for(std::chrono::milliseconds(150 + 50 * run));
    StopVirtualXServer(&server);
    EndProgram(storm);
    setenv("DISPLAY", sharedDisplay.c_str(), 1);
    const int code = WaitForExit(pid, 5000);
    EndProgram(pid);
    EXPECT_EQ(code, 1);
    EXPECT_NE(ReadFile(errorPath).find("lost the connection to the X server"), std::string::npos)
        << ReadFile(errorPath);
    EXPECT_EQ(SystemVSegmentsLeftBy(pid, 2000), 0);
    std::remove(errorPath.c_str());
  }
}

// However the program ends, killed in the middle of resizes, while it makes
// and drops shared memory for new sizes, none of its memory stays behind:
// not in the system (it never makes a System V segment, at no moment of the
// storm), and not in the server, which drops its mappings of the program's
// memory files when the connection closes.
TEST(ProgramKilledTest, KilledDuringAResizeStormItLeavesNoSharedMemory) {
  const pid_t server = SharedServer->server().serverPid;
  ASSERT_GT(server, 0);
  // No program of an earlier test holds memory in the server any more.
  ASSERT_EQ(StagingFileMappingsLeft(server, 2000), 0);
  int run = 0;
  for (const int signalNumber : {SIGKILL, SIGTERM, SIGKILL, SIGTERM, SIGKILL, SIGKILL}) {
    SCOPED_TRACE(strsignal(signalNumber));
    const std::string errorPath = ::testing::TempDir() + "velmoran_killed_" + std::to_string(getpid());
    const pid_t pid = StartProgram({VELMORAN_PROGRAM_PATH}, errorPath);
    Display* observer = XOpenDisplay(nullptr);
    ASSERT_NE(observer, nullptr);
    const Window window = FindWindowByName(observer, "Velmoran", 10000);
    ASSERT_NE(window, 0u);
    const pid_t storm = StartResizeStorm(window);
    // Until the kill, the table of segments is read again and again.
    const auto killAt =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(150 + 37 * run++);
    int mostSegments = 0;
    while (std::chrono::steady_clock::now() < killAt)
      mostSegments = std::max(mostSegments, SystemVSegmentsCreatedBy(pid));
    EXPECT_GT(StagingFileMappings(server), 0);  // the storm's memory, as the server maps it
    kill(pid, signalNumber);
    EXPECT_NE(WaitForExit(pid, 5000), 0);
    EndProgram(pid);
    EndProgram(storm);
    EXPECT_EQ(mostSegments, 0);
    EXPECT_EQ(SystemVSegmentsLeftBy(pid, 2000), 0);
    EXPECT_EQ(StagingFileMappingsLeft(server, 2000), 0);
    XCloseDisplay(observer);
    std::remove(errorPath.c_str());
  }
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
  SharedServer = new XServerEnvironment;
  ::testing::AddGlobalTestEnvironment(SharedServer);
  return RUN_ALL_TESTS();
}
