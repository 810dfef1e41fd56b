#include "tests/platform/virtual_x_server.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

// Reads the display number that Xvfb writes to its -displayfd descriptor
// once it takes connections, waiting at most 15 s; -1 if it exits first or
// says nothing in time.
static int ReadDisplayNumber(int descriptor) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  std::string text;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) return -1;
    pollfd readable = {descriptor, POLLIN, 0};
    if (poll(&readable, 1, static_cast<int>(left)) <= 0) return -1;
    char buffer[32];
    const ssize_t got = read(descriptor, buffer, sizeof buffer);
    if (got <= 0) return -1;  // the server exited without a display
    text.append(buffer, static_cast<size_t>(got));
    if (text.find('\n') != std::string::npos) return std::atoi(text.c_str());
  }
}

bool StartVirtualXServer(VirtualXServer* server) {
  int pipeEnds[2];
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) return false;
  server->pid = fork();
  if (server->pid == 0) {
    // The server ends with the test, even when the test dies.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    const int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, 1);
    dup2(devNull, 2);
    dup2(pipeEnds[1], 3);  // without O_CLOEXEC: Xvfb writes its display here
    // -displayfd: the server picks a display that no other server holds, so
    // parallel tests and other people's servers never collide. -noreset: an
    // X server that sees its last client go resets itself and refuses
    // connections meanwhile.
    execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
           "-noreset", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipeEnds[1]);
  const int number = server->pid > 0 ? ReadDisplayNumber(pipeEnds[0]) : -1;
  close(pipeEnds[0]);
  if (number < 0) {
    StopVirtualXServer(server);
    std::fprintf(stderr, "could not start Xvfb\n");
    return false;
  }
  char name[16];
  std::snprintf(name, sizeof name, ":%d", number);
  server->display = name;
  setenv("DISPLAY", server->display.c_str(), 1);
  return true;
}

void StopVirtualXServer(VirtualXServer* server) {
  if (server->pid <= 0) return;
  kill(server->pid, SIGTERM);
  int status;
  waitpid(server->pid, &status, 0);
  server->pid = -1;
}
