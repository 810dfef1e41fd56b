/*
 * Checks the program's arguments in one pass, then either lets the program run or prints a single
 * text and gives the exit code to end with. Refusals send a message and the usage text to `err`.
 * Answers go to `out` through WriteAnswer, whose result becomes the exit code. No state is kept
 * between calls.
 */
#include "platform/linux_command_line.h"

#include <cerrno>
#include <cstring>

#ifndef VELMORAN_VERSION
#error "VELMORAN_VERSION must be defined (the project's version)"
#endif

// Printed for --help and after a refused argument alike; its exit statuses 0, 1 and 2 must stay in
// step with the values returned below.
static const char kUsage[] =
    "Usage: velmoran [--help | --version]\n"
    "Opens the window \"Velmoran\", which draws frames as fast as the system\n"
    "asks it to paint and shows the frames per second in its top-left corner.\n"
    "Close the window to end it; Ctrl+C in the terminal (SIGINT), or SIGTERM,\n"
    "ends it at once.\n"
    "\n"
    "  --help     print this help and exit\n"
    "  --version  print the version and exit\n"
    "\n"
    "Environment:\n"
    "  VELMORAN_WINDOW_SYSTEM  wayland or x11: the window system to open the\n"
    "                          window on; without it, Wayland where a Wayland\n"
    "                          display is named, X11 otherwise\n"
    "  WAYLAND_DISPLAY         the Wayland compositor's socket, by name in\n"
    "                          XDG_RUNTIME_DIR or by path\n"
    "  WAYLAND_SOCKET          a connection to a compositor already open, as\n"
    "                          the number of its file descriptor\n"
    "  XDG_RUNTIME_DIR         where the Wayland sockets are; wayland-0 there\n"
    "                          names a Wayland display when WAYLAND_DISPLAY is\n"
    "                          not set\n"
    "  DISPLAY                 the X server's display\n"
    "  XAUTHORITY              the X server's authorization file (read by Xlib)\n"
    "\n"
    "Exit status:\n"
    "  0    the window was closed, or --help or --version answered\n"
    "  1    the window system could not be reached or went away, or the answer\n"
    "       to --help or --version could not be written\n"
    "  2    an unknown option or argument\n"
    "  130  (from the shell) ended by Ctrl+C; 143 by SIGTERM\n";

// Writes an answer and makes sure it got out: a full disk or a closed pipe
// is an error, as GNU programs treat it, not a silent success.
static int WriteAnswer(const char* text, std::FILE* out, std::FILE* err) {
  // Cleared so that a value left by an earlier call is not reported as the cause.
  errno = 0;
  // fputs may only fill the stream's buffer, so a full disk can first show at the fflush. ferror
  // also catches an error already marked on the stream, in which case errno can still be 0.
  const bool written = std::fputs(text, out) >= 0 && std::fflush(out) == 0 && !std::ferror(out);
  if (written) return 0;
  const int error = errno;
  std::fprintf(err, "velmoran: write error: %s\n", error != 0 ? std::strerror(error) : "output failed");
  return 1;
}

int ReadLinuxCommandLine(int argc, char** argv, std::FILE* out, std::FILE* err) {
  // Every argument must be known before any is acted on; then the first one
  // answers, as GNU programs do with "--help --version".
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "--version") == 0) continue;
    // An empty argument has '\0' here and is refused as unexpected; a lone "-" counts as an
    // unknown option.
    if (argument[0] == '-')
      std::fprintf(err, "velmoran: unknown option '%s'\n", argument);
    else
      std::fprintf(err, "velmoran: unexpected argument '%s'\n", argument);
    std::fputs(kUsage, err);
    return 2;
  }
  // Also covers an argc of 0, where argv[1] must not be read.
  if (argc < 2) return kCommandLineRun;
  if (std::strcmp(argv[1], "--help") == 0) return WriteAnswer(kUsage, out, err);
  // The loop let only two spellings through, so argv[1] is --version here. VELMORAN_VERSION has to
  // be a string literal for the pieces to join.
  return WriteAnswer("velmoran " VELMORAN_VERSION "\n", out, err);
}
