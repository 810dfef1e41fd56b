// A test's look at windows from the compositor's side, the way the
// compositor itself or any other client sees them: sway's tree (swaymsg),
// weston's scene graph (weston-debug), KWin's windows (its scripting, over
// D-Bus), the screen's pixels (grim, under sway), and the commits that reach
// the compositor; and the desktop's own hand on them: KWin's scripts, keys
// pressed on mutter's keyboard through its remote-desktop interface.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/platform/x_test_client.h"
#include "tests/wayland/wayland_compositor.h"

// ---- sway.

struct SwayView {
  std::string title;
  std::string appId;
  std::string shell;   // "xdg_shell" or "xwayland"
  std::string border;  // "csd" when the client draws its own decorations
  int pid = 0;
  bool visible = false;
  bool inScratchpad = false;
  // The content area, in output coordinates.
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  // What sway's border and title bar add to the content area: a "resize
  // set" sizes the whole container.
  int frameWidth = 0;
  int frameHeight = 0;
};

// The views whose title is `title`.
std::vector<SwayView> SwayViewsTitled(const std::string& title);
// Waits up to timeoutMs for a view titled so that is shown (`visible`) or
// hidden; false when none came.
bool WaitForSwayView(const std::string& title, bool visible, int timeoutMs, SwayView* view);
// Runs a sway command ("[title=...] move scratchpad"); false when sway
// refused it.
bool SwayCommand(const std::string& command);

// The screen's pixels in the rectangle, read by grim (0xRRGGBB); empty when
// it could not read them.
WindowPixels CaptureScreen(int x, int y, int width, int height);

// ---- weston.

struct WestonView {
  std::string role;  // "xdg_toplevel", "(null)", ...
  std::string description;
  int pid = 0;
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

// Every view of weston's scene graph now.
std::vector<WestonView> WestonViews();

// ---- KWin.

struct KwinWindow {
  std::string caption;
  std::string resourceClass;  // the app_id, or WM_CLASS's class
  int pid = 0;
  bool x11 = false;  // through XWayland
  bool minimized = false;
  bool noBorder = false;  // KWin draws no decorations around it
  // The whole window with KWin's decorations, and the client's buffer, in
  // output coordinates.
  int frameX = 0, frameY = 0, frameWidth = 0, frameHeight = 0;
  int bufferX = 0, bufferY = 0, bufferWidth = 0, bufferHeight = 0;
};

// Runs a script in KWin (loaded over D-Bus, then unloaded); the lines it
// printed (print()), read from the compositor's log. False when KWin did
// not run it.
bool RunKwinScript(const WaylandCompositor& compositor, const std::string& script,
                   std::vector<std::string>* printed);
// KWin's windows now, as its scripting lists them.
std::vector<KwinWindow> KwinWindows(const WaylandCompositor& compositor);
// Waits up to timeoutMs for a window of process pid; false when none came.
bool WaitForKwinWindow(const WaylandCompositor& compositor, int pid, int timeoutMs, KwinWindow* window);
// Runs `statement` in KWin on each window of process pid, named `window`
// there ("window.closeWindow();"); false when KWin did not run it or there
// was no such window.
bool KwinOnWindowsOf(const WaylandCompositor& compositor, int pid, const std::string& statement);

// ---- mutter.

// Input on mutter's seat through its remote-desktop interface
// (tests/wayland/mutter_remote_input.py); false when mutter did not take it.
// Keys pressed together: "0xffe9+0xffc1" is Alt+F4.
bool PressMutterKeys(const std::string& keysyms);
// The pointer moved to (x, y) of the screen.
bool PointMutterPointer(int x, int y);
// The pointer moved to (x, y) and its left button clicked there.
bool ClickMutterPointer(int x, int y);

// ---- Commits.

// The wl_surface.commit requests in a protocol log's text.
uint64_t CountCommits(const std::string& log);

// Counts wl_surface.commit requests from the compositor's side: in sway's log
// of every request (libwayland's WAYLAND_DEBUG=server), which names no
// client, all of them (the test's client is sway's only one); in weston's
// protocol stream, read by weston-debug proto, which this starts (before the
// client, whose first requests it must see), those of the client that gave
// a toplevel `appId` (weston's own clients, the desktop shell's background,
// commit too).
class CommitCounter {
 public:
  bool Start(const WaylandCompositor& compositor, const std::string& appId);
  ~CommitCounter();
  // Commits logged so far.
  uint64_t Count();

 private:
  std::string path_;
  pid_t reader_ = -1;
  size_t offset_ = 0;
  uint64_t count_ = 0;
  std::string partial_;
  std::string appId_;
  std::string client_;  // weston's name of the client, once it set appId_
};
