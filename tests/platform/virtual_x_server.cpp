#include "tests/platform/virtual_x_server.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/platform/starter_output.h"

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
  const bool read = server->pid > 0 && ReadStarterOutput(pipeEnds[0], &line);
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
