// The process entry on Linux: the layer keeps the arguments for
// GetCommandLineA and the program's name (and, for the window program, its
// desktop entry's id, by which desktops know its window), then hands over
// to the program, which ends the process through ExitProcess. Built for the
// window program (VELMORAN_PROGRAM_COMMAND_LINE), --help and --version answer
// first without a window; the tests' programs on the same entry read their
// own arguments.
#include "app/program_entry.h"
#include "platform/layer_objects.h"

#if defined(VELMORAN_PROGRAM_COMMAND_LINE)
#include <cstdio>

#include "platform/linux_command_line.h"
#endif

int main(int argc, char** argv) {
#if defined(VELMORAN_PROGRAM_COMMAND_LINE)
  const int answered = ReadLinuxCommandLine(argc, argv, stdout, stderr);
  if (answered != kCommandLineRun) return answered;
#endif
  LayerSetProgramArguments(argc, argv);
#if defined(VELMORAN_DESKTOP_ID)
  LayerSetDesktopId(VELMORAN_DESKTOP_ID);
#endif
  LayerSetCommandLine(argc, argv);
  ProgramEntry();
  return 0;  // not reached: ProgramEntry ends with ExitProcess
}
