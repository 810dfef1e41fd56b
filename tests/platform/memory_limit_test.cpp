// The program and the DIB-pattern program under a limit of their address
// space, their window resized from outside far beyond what the limit holds
// and back: where memory runs out, the layer's calls fail as Win32 calls do
// (no DIB, a transfer that draws nothing) and the program goes on; once the
// window is small again it draws again, its memory back within a few MiB of
// where it was within a second, and closing it ends it with exit code 0.
//
// Address-sanitizer builds cannot run under an address-space limit, so this
// test is built only without the sanitizers.
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/platform/child_process.h"
#include "tests/platform/x_server_environment.h"
#include "tests/platform/x_test_client.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kMiB = 1024 * 1024;
// The programs need about 15 MiB of address space at 512 x 512.
constexpr size_t kAddressSpaceLimit = 512 * kMiB;

struct Subject {
  const char* name;
  std::vector<std::string> command;
  const char* title;
};

void PrintTo(const Subject& subject, std::ostream* out) { *out << subject.name; }

// Whether the child still runs (it is not reaped here while it does).
bool StillRuns(pid_t pid) {
  int status;
  return waitpid(pid, &status, WNOHANG) == 0;
}

std::string ErrorText(const std::string& path) {
  std::ifstream error(path);
  std::stringstream text;
  text << error.rdbuf();
  return text.str();
}

// Resident memory of the process (VmRSS), in bytes; 0 when it is gone.
size_t ResidentBytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  return 0;
}

// The window's top-left corner, where both programs change pixels every frame.
std::vector<uint32_t> Corner(Display* display, Window window) {
  const WindowPixels pixels = ReadWindowPixels(display, window);
  std::vector<uint32_t> corner;
  for (int y = 0; y < std::min(16, pixels.height); ++y)
    for (int x = 0; x < std::min(160, pixels.width); ++x) corner.push_back(pixels.At(x, y));
  return corner;
}

// Whether the window shows new frames: its corner changes twice within
// a few seconds.
bool FramesFollow(Display* display, Window window) {
  std::vector<uint32_t> last = Corner(display, window);
  int changes = 0;
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (changes < 2 && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::vector<uint32_t> now = Corner(display, window);
    if (now != last) ++changes;
    last = std::move(now);
  }
  return changes >= 2;
}

// A window that went with its program makes the observer's requests fail;
// the test says what happened instead.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

class MemoryLimitTest : public ::testing::TestWithParam<Subject> {};

TEST_P(MemoryLimitTest, ResizedBeyondTheLimitAndBackItDrawsAgainAndExitsWithZero) {
  const Subject& subject = GetParam();
  const std::string errorPath = ::testing::TempDir() + "memory_limit_" + std::to_string(getpid());
  const pid_t pid = StartProgram(subject.command, errorPath, kAddressSpaceLimit);
  ASSERT_GT(pid, 0);
  Display* observer = XOpenDisplay(nullptr);
  ASSERT_NE(observer, nullptr);
  const Window window = FindWindowByName(observer, subject.title, 10000);
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(WaitForMapState(observer, window, true, 5000));
  XResizeWindow(observer, window, 512, 512);
  XSync(observer, False);
  ASSERT_TRUE(FramesFollow(observer, window));
  const size_t before = ResidentBytes(pid);

  // Sizes whose DIB (4 GiB), comparison copy (350 MiB beside the DIB) or
  // staging area (200 MiB beside those two) the limit does not hold, one
  // that it does (61 MiB each), and back.
  const std::pair<int, int> sizes[] = {{32768, 32768}, {9580, 9580}, {7240, 7240}, {4000, 4000}};
  for (const auto& [width, height] : sizes) {
    SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
    XResizeWindow(observer, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(observer, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(StillRuns(pid)) << "it ended; its standard error: " << ErrorText(errorPath);
    ASSERT_TRUE(WaitForSize(observer, window, width, height, 5000));
  }
  XResizeWindow(observer, window, 512, 512);
  XSync(observer, False);
  ASSERT_TRUE(WaitForSize(observer, window, 512, 512, 5000));
  // The memory goes back once the program has drawn a frame or two at the
  // new size (within a second on an idle machine); the test allows a
  // machine busy with other tests five, and says how long it took.
  const auto back = Clock::now();
  size_t after = ResidentBytes(pid);
  while (after > before + 4 * kMiB && Clock::now() - back < std::chrono::seconds(5)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    after = ResidentBytes(pid);
  }
  const auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - back).count();
  EXPECT_LE(after, before + 4 * kMiB) << "resident " << after / kMiB << " MiB " << tookMs << " ms after, "
                                      << before / kMiB << " MiB before";
  RecordProperty("resident_memory_back_ms", static_cast<int>(tookMs));
  EXPECT_TRUE(FramesFollow(observer, window));

  SendCloseRequest(observer, window);
  const int exitCode = WaitForExit(pid, 5000);
  if (exitCode < 0) EndProgram(pid);
  EXPECT_EQ(exitCode, 0) << "standard error: " << ErrorText(errorPath);
  XCloseDisplay(observer);
  std::remove(errorPath.c_str());
}

INSTANTIATE_TEST_SUITE_P(Programs, MemoryLimitTest,
                         ::testing::Values(Subject{"Velmoran", {VELMORAN_PROGRAM_PATH}, "Velmoran"},
                                           Subject{"DibPatternFill", {DIB_PATTERN_PATH, "fill"}, "DibPattern"}),
                         [](const ::testing::TestParamInfo<Subject>& info) { return info.param.name; });

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  signal(SIGPIPE, SIG_IGN);
  XSetErrorHandler(IgnoreXError);
  ::testing::AddGlobalTestEnvironment(new XServerEnvironment);
  return RUN_ALL_TESTS();
}
