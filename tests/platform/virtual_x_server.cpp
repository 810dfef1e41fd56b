/*
 * Turns the starter's line into a display name and a process id, and exports the display to this
 * process's environment, which later children inherit.
 */
#include "tests/platform/virtual_x_server.h"

#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/platform/starter_process.h"

bool StartVirtualXServer(VirtualXServer* server) {
  std::vector<std::string> arguments = {VELMORAN_VIRTUAL_X_SERVER_SCRIPT, "serve", server->screen};
  if (server->tcp) arguments.push_back("tcp");
  std::string line;
  const bool read = RunStarter(arguments, &server->pid, &line);
  const size_t space = line.find(' ');
  // ":5 1234" has its colon at 0 and its space at 2, giving display ":5" and serverPid 1234.
  // Without a space, a colon anywhere is enough and serverPid becomes -1.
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
  // Reaps the starter; the -1 set next makes a second stop return at once.
  waitpid(server->pid, &status, 0);
  server->pid = -1;
  server->serverPid = -1;
}
