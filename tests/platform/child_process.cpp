/*
 * Runs child programs for the tests with fork and execv, either to completion with captured output
 * or in the background. RunCommand drains the child's standard output through a pipe, then hands
 * the process id to WaitForExit and, on a negative result, to EndProgram. A process id from
 * StartProgram stays with the caller, who has to reap it through one of those two.
 */
#include "tests/platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

// The pointers borrow the strings' own storage, so the arguments must outlive the result. The
// closing null is what execv needs to find the end.
static std::vector<char*> ArgumentVector(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  return argv;
}

CommandResult RunCommand(const std::vector<std::string>& arguments, int timeoutMs) {
  CommandResult result;
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return result;
  std::vector<char*> argv = ArgumentVector(arguments);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeEnds[1], 1);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // With the parent's copy of the write end still open, read would never report end of file after
  // the child exits.
  close(pipeEnds[1]);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  char buffer[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) break;
    pollfd readable = {pipeEnds[0], POLLIN, 0};
    if (poll(&readable, 1, static_cast<int>(left)) <= 0) break;
    const ssize_t got = read(pipeEnds[0], buffer, sizeof buffer);
    if (got <= 0) break;
    result.output.append(buffer, static_cast<size_t>(got));
  }
  close(pipeEnds[0]);
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
  // Output and exit share one deadline. Even with 0 ms left, WaitForExit polls once, so a child
  // that has already exited still yields its code.
  result.exitCode = WaitForExit(pid, static_cast<int>(left > 0 ? left : 0));
  if (result.exitCode < 0) EndProgram(pid);
  return result;
}

pid_t StartProgram(const std::vector<std::string>& arguments, const std::string& errorPath,
                   size_t addressSpaceBytes) {
  std::vector<char*> argv = ArgumentVector(arguments);
  const pid_t pid = fork();
  if (pid == 0) {
    const int error = open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (error >= 0) dup2(error, 2);
    if (addressSpaceBytes != 0) {
      const rlimit limit = {addressSpaceBytes, addressSpaceBytes};
      // 126 tells a refused limit apart from 127, a failed execv.
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

int WaitForExit(pid_t pid, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int status;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    // A child ended by a signal is reaped here too, yet gives -1 just like a timeout.
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (done < 0 || std::chrono::steady_clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void EndProgram(pid_t pid) {
  // kill takes zero and negative ids as process groups, so a failed fork's -1 must not reach it.
  if (pid <= 0) return;
  if (kill(pid, SIGKILL) == 0) {
    int status;
    waitpid(pid, &status, 0);
  }
}

double ProcessorSeconds(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  std::ifstream file(path);
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The command name in parentheses may hold spaces; the fields follow it.
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return -1.0;
  // Skips the parenthesis and the space: "7 (a b) S 1" leaves "S 1".
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long long utime = 0;
  unsigned long long stime = 0;
  // Field 3 (state) is the first after the name; utime and stime are 14 and 15.
  for (int number = 3; number <= 15 && (fields >> field); ++number) {
    if (number == 14) utime = std::stoull(field);
    if (number == 15) stime = std::stoull(field);
  }
  // Clock ticks become seconds: 150 + 50 ticks at 100 per second give 2.0.
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}
