/*
 * Reads the arguments in two steps: a loop that stops at the first unknown one with a message and
 * the usage text on err, then an answer on out chosen by argv[1] alone.
 */
#include "platform/linux_command_line.h"

#include <cstring>

#ifndef VELMORAN_VERSION
#error "VELMORAN_VERSION must be defined (the project's version)"
#endif

static const char kUsage[] =
    "Usage: velmoran [--help | --version]\n"
    "Opens the window \"Velmoran\", which draws frames as fast as the system\n"
    "asks it to paint and shows the frames per second in its top-left corner.\n"
    "Close the window (or press Ctrl+C in the terminal) to end it.\n"
    "\n"
    "  --help     print this help and exit\n"
    "  --version  print the version and exit\n";

int ReadLinuxCommandLine(int argc, char** argv, std::FILE* out, std::FILE* err) {
  // Every argument must be known before any is acted on; then the first one
  // answers, as GNU programs do with "--help --version".
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "--version") == 0) continue;
    // A lone "-" is reported as an option, an empty argument as unexpected.
    if (argument[0] == '-')
      std::fprintf(err, "velmoran: unknown option '%s'\n", argument);
    else
      std::fprintf(err, "velmoran: unexpected argument '%s'\n", argument);
    std::fputs(kUsage, err);
    return 2;
  }
  // argc may be 0 or 1 here; past this line argv[1] exists and is one of the two options.
  if (argc < 2) return kCommandLineRun;
  if (std::strcmp(argv[1], "--help") == 0)
    std::fputs(kUsage, out);
  else
    std::fputs("velmoran " VELMORAN_VERSION "\n", out);
  return 0;
}
