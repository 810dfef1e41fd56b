#include "tests/platform/starter_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>

namespace {

constexpr auto kStartTimeout = std::chrono::seconds(30);

// Reads from `from` until the writer closes it; false on a timeout, an
// error, or nothing read.
bool ReadUntilClosed(int from, std::string* text) {
  const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  char buffer[512];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) return false;
    pollfd readable = {from, POLLIN, 0};
    if (poll(&readable, 1, static_cast<int>(left)) <= 0) return false;
    const ssize_t got = read(from, buffer, sizeof buffer);
    if (got < 0) return false;
    if (got == 0) return !text->empty();
    text->append(buffer, static_cast<size_t>(got));
  }
}

}  // namespace

bool RunStarter(const std::vector<std::string>& arguments, pid_t* starterPid, std::string* line) {
  *starterPid = -1;
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return false;
  // The argument vector is made before the fork: the child only execs.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>("bash"));
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    // The starter, and through it what it starts, ends with the test, even
    // when the test dies.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    dup2(pipeEnds[1], 1);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    execvp("bash", argv.data());
    _exit(127);
  }
  close(pipeEnds[1]);
  *starterPid = pid;
  const bool read = pid > 0 && ReadUntilClosed(pipeEnds[0], line);
  close(pipeEnds[0]);
  return read;
}
