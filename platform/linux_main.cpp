// The process entry on Linux: --help and --version answer without a window;
// otherwise the layer keeps the arguments for GetCommandLineA and the
// program's name, then hands over to the program, which ends the process
// through ExitProcess.
#include <cstdio>

#include "app/program_entry.h"
#include "platform/layer_objects.h"
#include "platform/linux_command_line.h"

int main(int argc, char** argv) {
  const int answered = ReadLinuxCommandLine(argc, argv, stdout, stderr);
  if (answered != kCommandLineRun) return answered;
  LayerSetProgramArguments(argc, argv);
  LayerSetCommandLine(argc, argv);
  ProgramEntry();
  return 0;  // not reached: ProgramEntry ends with ExitProcess
}
