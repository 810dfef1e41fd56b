// The program on compositors that misbehave (hostile_compositor.h), one case
// each: a socket that never answers, a compositor that keeps every buffer,
// sizes no buffer can hold, a protocol error, no decorations of any kind,
// and a connection handed over as WAYLAND_SOCKET. In every case: no signal
// death, no hang, at most one line on standard error (and the one the case
// expects), the right exit code, and where the program runs on, a close
// request honoured within 100 ms.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/platform/child_process.h"
#include "tests/wayland/hostile_compositor.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kSocketName = "hostile-0";
// The buffers the program keeps a window (kLayerWaylandBuffers): a compositor
// that releases none gets this many commits.
constexpr int kWindowBuffers = 4;

// What the test does with the program once it runs on the compositor.
enum class Script {
  kEnds,            // nothing: the program ends by itself
  kHeldBuffers,     // close once it waits with every buffer held
  kSizes,           // drawn, then a size no buffer can hold, then one that can, then close
  kDrawnThenClose,  // close once it has drawn
};

struct Case {
  const char* name;
  HostileBehaviour behaviour;
  Script script;
  bool handOver;     // the connection is handed over as WAYLAND_SOCKET
  int exitCode;
  const char* said;  // a part of its one line on standard error; null: nothing said
  const char* alsoSaid;  // another part of it, or null
  int drawnWidth;    // with kDrawnThenClose, the size of the frame to wait for (0: any)
  int drawnHeight;
  int drawnFrames;   // and how many frames at least
  int closeMs;       // the time a close request may take to end the program
  int runs;          // a race is run again
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

struct Ended {
  int exitCode = -1;  // -1: still running at the time limit
  int signal = 0;     // the signal that ended it, if one did
  Clock::time_point at;
};

// Waits up to timeoutMs for the program to end, looking every millisecond.
Ended WaitForEnd(pid_t pid, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  Ended ended;
  for (;;) {
    int status;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      ended.at = Clock::now();
      if (WIFEXITED(status)) ended.exitCode = WEXITSTATUS(status);
      if (WIFSIGNALED(status)) ended.signal = WTERMSIG(status);
      return ended;
    }
    if (Clock::now() >= deadline) return ended;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

std::vector<std::string> LinesOf(const std::string& path) {
  std::ifstream file(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  return lines;
}

class HostileCompositorTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") +
                          "/velmoran-hostile-wayland.XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    std::filesystem::remove_all(dir_);
  }

  // Starts the program with a private runtime directory, the compositor's
  // socket named by WAYLAND_DISPLAY or `handedOver` as WAYLAND_SOCKET, and
  // nothing else to find a window system by.
  void Start(int handedOver) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
      const std::string variable = *entry;
      const std::string name = variable.substr(0, variable.find('='));
      if (name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "WAYLAND_SOCKET" ||
          name == "XDG_RUNTIME_DIR" || name == "VELMORAN_WINDOW_SYSTEM" || name == "WAYLAND_DEBUG")
        continue;
      environment.push_back(variable);
    }
    environment.push_back("XDG_RUNTIME_DIR=" + dir_);
    if (handedOver >= 0)
      environment.push_back("WAYLAND_SOCKET=" + std::to_string(handedOver));
    else
      environment.push_back(std::string("WAYLAND_DISPLAY=") + kSocketName);
    std::vector<char*> envp;
    for (std::string& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::string program = VELMORAN_PROGRAM_PATH;
    char* argv[] = {program.data(), nullptr};
    const std::string errorPath = ErrorPath();
    pid_ = fork();
    if (pid_ == 0) {
      const int error = open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      const int nothing = open("/dev/null", O_RDWR | O_CLOEXEC);
      if (error < 0 || nothing < 0) _exit(126);
      dup2(nothing, 0);
      dup2(nothing, 1);
      dup2(error, 2);
      if (handedOver >= 0) fcntl(handedOver, F_SETFD, 0);
      execve(argv[0], argv, envp.data());
      _exit(127);
    }
    ASSERT_GT(pid_, 0);
  }

  std::string ErrorPath() const { return dir_ + "/stderr"; }

  // Asks the program to close and checks that it ends with exit code 0
  // within closeMs of the request.
  void CloseAndExpectPromptEnd(HostileCompositor& compositor, int closeMs) {
    const Clock::time_point sent = compositor.Close();
    const Ended ended = WaitForEnd(pid_, 5000);
    pid_ = ended.exitCode >= 0 || ended.signal != 0 ? -1 : pid_;
    ASSERT_EQ(ended.signal, 0) << "ended by signal " << ended.signal;
    ASSERT_EQ(ended.exitCode, 0) << "no end within 5 s of the close request, or not with code 0";
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(ended.at - sent).count();
    EXPECT_LT(ms, closeMs) << "the close request took " << ms << " ms";
  }

  std::string dir_;
  pid_t pid_ = -1;
};

bool Drawn(const HostileSeen& seen) { return seen.bufferCommits >= 1; }

TEST_P(HostileCompositorTest, OneLineRightCodeNoHang) {
  const Case& c = GetParam();
  for (int run = 0; run < c.runs; ++run) {
    SCOPED_TRACE("run " + std::to_string(run + 1));
    int handedOver = -1;
    HostileCompositor compositor(c.behaviour, dir_ + "/" + kSocketName, c.handOver ? &handedOver : nullptr);
    Start(handedOver);
    if (handedOver >= 0) close(handedOver);
    if (HasFatalFailure()) return;

    switch (c.script) {
      case Script::kEnds: {
        // The compositor's silence is bounded by a few seconds.
        const Ended ended = WaitForEnd(pid_, 15000);
        pid_ = ended.exitCode >= 0 || ended.signal != 0 ? -1 : pid_;
        ASSERT_EQ(ended.signal, 0) << "ended by signal " << ended.signal;
        ASSERT_EQ(ended.exitCode, c.exitCode) << "(-1: still running after 15 s)";
        break;
      }
      case Script::kHeldBuffers: {
        ASSERT_TRUE(compositor.WaitFor(
            [](const HostileSeen& seen) { return seen.bufferCommits >= kWindowBuffers; }, 10000))
            << "the program did not draw a frame in each of its buffers";
        // With all of them held it waits for a buffer, answering pings meanwhile.
        const int pongs = compositor.Seen().pongs;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const HostileSeen seen = compositor.Seen();
        EXPECT_EQ(seen.bufferCommits, kWindowBuffers) << "a buffer committed again without its release";
        EXPECT_GT(seen.pongs, pongs) << "no pings answered while waiting for a buffer";
        CloseAndExpectPromptEnd(compositor, c.closeMs);
        break;
      }
      case Script::kSizes: {
        ASSERT_TRUE(compositor.WaitFor(Drawn, 10000)) << "the program drew nothing";
        compositor.Configure(32768, 32768);
        ASSERT_TRUE(compositor.WaitFor([](const HostileSeen& seen) { return seen.acks >= 2; }, 5000))
            << "the size no buffer can hold was not acked";
        // Nothing is committed at that size, and the program settles,
        // using next to no processor time, but answers the next configure
        // and the close.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const double before = ProcessorSeconds(pid_);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const double spent = ProcessorSeconds(pid_) - before;
        EXPECT_LT(spent, 0.1) << "the program kept busy at a size it cannot show";
        HostileSeen seen = compositor.Seen();
        EXPECT_EQ(seen.bufferCommits, seen.bufferCommitsAtAck) << "frames committed at 32768 x 32768";
        compositor.Configure(640, 480);
        EXPECT_TRUE(compositor.WaitFor(
            [](const HostileSeen& seen) { return seen.lastBufferWidth == 640 && seen.lastBufferHeight == 480; },
            10000))
            << "no frame of 640 x 480 after the size that could not be shown";
        CloseAndExpectPromptEnd(compositor, c.closeMs);
        break;
      }
      case Script::kDrawnThenClose: {
        const int width = c.drawnWidth;
        const int height = c.drawnHeight;
        const int frames = c.drawnFrames;
        ASSERT_TRUE(compositor.WaitFor(
            [width, height, frames](const HostileSeen& seen) {
              return seen.bufferCommits >= frames &&
                     (width == 0 || (seen.lastBufferWidth == width && seen.lastBufferHeight == height));
            },
            60000))
            << "the program drew no frame (of the size configured)";
        CloseAndExpectPromptEnd(compositor, c.closeMs);
        break;
      }
    }
    if (HasFatalFailure()) return;
    EXPECT_EQ(compositor.Seen().attachesBeforeAck, 0) << "a buffer attached before the first configure was acked";

    const std::vector<std::string> lines = LinesOf(ErrorPath());
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    if (c.said == nullptr) {
      EXPECT_TRUE(lines.empty()) << "the program said:\n" << all;
    } else {
      ASSERT_EQ(lines.size(), 1u) << "the program said:\n" << all;
      EXPECT_NE(lines[0].find(c.said), std::string::npos) << lines[0];
      if (c.alsoSaid != nullptr) {
        EXPECT_NE(lines[0].find(c.alsoSaid), std::string::npos) << lines[0];
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Compositors, HostileCompositorTest,
    ::testing::Values(
        Case{"NeverAnswers", HostileBehaviour{.silent = true}, Script::kEnds, false, 1, "did not answer within",
             nullptr, 0, 0, 0, 0, 1},
        Case{"KeepsEveryBuffer", HostileBehaviour{.releaseBuffers = false}, Script::kHeldBuffers, false, 0,
             nullptr, nullptr, 0, 0, 0, 100, 1},
        Case{"SizeNoBufferHolds", HostileBehaviour{}, Script::kSizes, false, 0,
             "cannot be shown at 32768 x 32768", nullptr, 0, 0, 0, 100, 1},
        // Three buffers of this size pass the 2 GiB of one wl_shm pool. The
        // first frame in each is all of it; the close waits for the frames
        // after, which are the label's few rows. Its end unmaps 2 GiB of
        // frames written, which takes the kernel about 100 ms by itself.
        Case{"SizeOnlyAPoolEachHolds", HostileBehaviour{.configureWidth = 13400, .configureHeight = 13400},
             Script::kDrawnThenClose, false, 0, nullptr, nullptr, 13400, 13400, 5, 1000, 1},
        // The error is read, not the broken pipe it leads to: a race, run again.
        Case{"ProtocolError", HostileBehaviour{.errorOnCommit = 3}, Script::kEnds, false, 1,
             "protocol error on wl_surface@", "(code 2): velmoran-test: this commit is refused", 0, 0, 0, 0, 8},
        // Neither xdg-decoration nor the wl_subcompositor libdecor needs.
        Case{"NoDecorationsOfAnyKind", HostileBehaviour{.decorations = false}, Script::kDrawnThenClose, false, 0,
             "draws no window decorations", nullptr, 0, 0, 1, 100, 1},
        Case{"HandedOverConnection", HostileBehaviour{}, Script::kDrawnThenClose, true, 0, nullptr, nullptr, 0, 0,
             1, 100, 1}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
