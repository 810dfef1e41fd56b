#include "tests/platform/virtual_x_server.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr auto kStartTimeout = std::chrono::seconds(30);

// The starter's one line, "<display> <server pid>", read until it closes its
// output.
bool ReadStarterLine(int from, std::string* line) {
  const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  char buffer[128];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) return false;
    pollfd readable = {from, POLLIN, 0};
    if (poll(&readable, 1, static_cast<int>(left)) <= 0) return false;
    const ssize_t got = read(from, buffer, sizeof buffer);
    if (got < 0) return false;
    if (got == 0) return !line->empty();
    line->append(buffer, static_cast<size_t>(got));
  }
}

}  // namespace

bool StartVirtualXServer(VirtualXServer* server) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return false;
  server->pid = fork();
  if (server->pid == 0) {
    // The starter, and through it the server, ends with the test, even when
    // the test dies.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    dup2(pipeEnds[1], 1);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    execlp("bash", "bash", VELMORAN_VIRTUAL_X_SERVER_SCRIPT, "serve", server->screen.c_str(),
           server->tcp ? "tcp" : "", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipeEnds[1]);
  std::string line;
  const bool read = server->pid > 0 && ReadStarterLine(pipeEnds[0], &line);
  close(pipeEnds[0]);
  const size_t space = line.find(' ');
  if (read && line.find(':') < space) {
    server->display = line.substr(0, space);
    server->serverPid = space == std::string::npos ? -1 : std::atoi(line.c_str() + space + 1);
    setenv("DISPLAY", server->display.c_str(), 1);
    // The layer draws there even where a Wayland display is named too.
    setenv("VELMORAN_WINDOW_SYSTEM", "x11", 1);
    return true;
  }
  StopVirtualXServer(server);
  std::fprintf(stderr, "could not start Xvfb through %s\n", VELMORAN_VIRTUAL_X_SERVER_SCRIPT);
  return false;
}

void StopVirtualXServer(VirtualXServer* server) {
  if (server->pid <= 0) return;
  kill(server->pid, SIGTERM);
  int status;
  waitpid(server->pid, &status, 0);
  server->pid = -1;
  server->serverPid = -1;
}
