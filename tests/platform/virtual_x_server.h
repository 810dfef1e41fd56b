// A private Xvfb for one test process: started on a display number that the
// server itself finds free (-displayfd), DISPLAY pointed at it, stopped by
// its process id.
#pragma once

#include <sys/types.h>

#include <string>

struct VirtualXServer {
  pid_t pid = -1;
  std::string display;  // ":N"
};

// Starts the server and waits until it takes connections; sets DISPLAY.
// Returns false (with the reason on stderr) when no server could be started.
bool StartVirtualXServer(VirtualXServer* server);
void StopVirtualXServer(VirtualXServer* server);
