// A small compositor of the tests' own, on libwayland-server, that does to
// a client what a real compositor never does: it answers nothing at all, or
// keeps every buffer, or configures a size no buffer can hold, or reports a
// protocol error, or offers neither xdg-decoration nor wl_subcompositor.
// Otherwise it is plain: wl_compositor, wl_shm and xdg_wm_base (with
// xdg-decoration where asked), one configure when a toplevel's surface is
// first committed, and every 10 ms a "repaint" that answers the frame
// callbacks and gives back the buffers no longer shown. It pings every 50 ms.
//
// It runs in a thread of the test's process: the test reads what it has
// seen and asks it to send configures and close requests.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

struct HostileBehaviour {
  bool silent = false;         // takes each connection and never reads or answers it
  bool decorations = true;     // offers zxdg_decoration_manager_v1
  bool releaseBuffers = true;  // gives a buffer back once another is shown
  int configureWidth = 0;      // the first configure's size (0: the client's own)
  int configureHeight = 0;
  int errorOnCommit = 0;  // the n-th commit of a buffer gets a protocol error (0: none)
};

// What the compositor has seen of its clients so far.
struct HostileSeen {
  int clients = 0;      // connections taken
  int configures = 0;   // toplevel configures sent
  int acks = 0;         // configures acked
  int bufferCommits = 0;  // commits with a buffer attached
  int bufferCommitsAtAck = 0;  // as they were when the last configure was acked
  int attachesBeforeAck = 0;
  int lastBufferWidth = 0;  // the last committed buffer's size
  int lastBufferHeight = 0;
  int pongs = 0;
  bool clientGone = false;  // a client's connection was closed
};

class HostileCompositor {
 public:
  // Listens on `socketPath`; with clientEnd, also makes a connection whose
  // other end (*clientEnd) the test hands to the program.
  HostileCompositor(const HostileBehaviour& behaviour, const std::string& socketPath,
                    int* clientEnd = nullptr);
  ~HostileCompositor();
  HostileCompositor(const HostileCompositor&) = delete;
  HostileCompositor& operator=(const HostileCompositor&) = delete;

  // Its records, which only its thread touches (hostile_compositor.cpp).
  struct State;

  HostileSeen Seen();
  // Waits up to timeoutMs for `condition` on what was seen.
  bool WaitFor(const std::function<bool(const HostileSeen&)>& condition, int timeoutMs);
  // Sends every toplevel a configure of this size.
  void Configure(int width, int height);
  // Sends every toplevel xdg_toplevel.close, flushed; returns when it went.
  std::chrono::steady_clock::time_point Close();

 private:
  // Runs `work` in the compositor's thread and waits for it.
  void Run(const std::function<void()>& work);
  void Serve();
  void ServeSilently();

  State* state_;
  std::thread thread_;
};
