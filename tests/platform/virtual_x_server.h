// A private Xvfb for one test process, started through the project's one
// Xvfb starter (scripts/virtual_x_server.sh serve): the server picks a free
// display itself and is checked to answer. DISPLAY is pointed at it; it is
// stopped by the process id of the starter, which stops the server.
#pragma once

#include <sys/types.h>

#include <string>

struct VirtualXServer {
  // Asked for before the start: the screen ("WxHxD", the starter's default
  // when empty), and whether clients reach it over TCP, as a remote display.
  std::string screen;
  bool tcp = false;
  pid_t pid = -1;        // the starter's
  pid_t serverPid = -1;  // the Xvfb's own, to look at it in /proc
  std::string display;   // ":N", or "127.0.0.1:N" over TCP
};

// Starts the server and waits until it takes connections; sets DISPLAY, and
// VELMORAN_WINDOW_SYSTEM=x11 so that the layer draws there.
// Returns false (with the reason on stderr) when no server could be started.
bool StartVirtualXServer(VirtualXServer* server);
void StopVirtualXServer(VirtualXServer* server);
