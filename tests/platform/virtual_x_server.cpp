#include "tests/platform/virtual_x_server.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

static bool LockFileExists(int number) {
  struct stat info;
  char path[64];
  std::snprintf(path, sizeof path, "/tmp/.X%d-lock", number);
  return stat(path, &info) == 0;
}

// The process id in the display's lock file, or -1.
static pid_t LockFileOwner(int number) {
  char path[64];
  std::snprintf(path, sizeof path, "/tmp/.X%d-lock", number);
  FILE* file = std::fopen(path, "r");
  if (file == nullptr) return -1;
  long pid = -1;
  if (std::fscanf(file, "%ld", &pid) != 1) pid = -1;
  std::fclose(file);
  return static_cast<pid_t>(pid);
}

// Waits for the new server to own the display and answer, or for it to exit
// (a display number taken by another server between our look and its start:
// that one may answer too, so the lock file's owner decides).
static bool WaitUntilServing(VirtualXServer* server, int number) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < deadline) {
    int status;
    if (waitpid(server->pid, &status, WNOHANG) == server->pid) {
      server->pid = -1;
      return false;
    }
    if (LockFileOwner(number) != server->pid) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    if (Display* display = XOpenDisplay(server->display.c_str())) {
      XCloseDisplay(display);
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

bool StartVirtualXServer(VirtualXServer* server) {
  // Numbers from 600 on stay clear of desktops and of the servers that the
  // other tests and scripts start (below 300); the process id spreads
  // parallel tests over them.
  const int first = 600 + static_cast<int>(getpid() % 300);
  for (int attempt = 0; attempt < 50; ++attempt) {
    const int number = first + attempt;
    if (LockFileExists(number)) continue;
    char name[16];
    std::snprintf(name, sizeof name, ":%d", number);
    server->display = name;
    server->pid = fork();
    if (server->pid == 0) {
      // The server ends with the test, even when the test dies.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      const int devNull = open("/dev/null", 1);
      dup2(devNull, 1);
      dup2(devNull, 2);
      // -noreset: an X server that sees its last client go resets itself and
      // refuses connections meanwhile, which our check of it would set off.
      execlp("Xvfb", "Xvfb", server->display.c_str(), "-screen", "0", "1280x1024x24",
             "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
      _exit(127);
    }
    if (server->pid < 0) break;
    if (WaitUntilServing(server, number)) {
      setenv("DISPLAY", server->display.c_str(), 1);
      return true;
    }
    StopVirtualXServer(server);
  }
  std::fprintf(stderr, "could not start Xvfb\n");
  return false;
}

void StopVirtualXServer(VirtualXServer* server) {
  if (server->pid <= 0) return;
  kill(server->pid, SIGTERM);
  int status;
  waitpid(server->pid, &status, 0);
  server->pid = -1;
}
