// The process entry on Linux: the layer keeps the arguments for
// GetCommandLineA and the program's name, then hands over to the program,
// which ends the process through ExitProcess.
#include "app/program_entry.h"
#include "platform/layer_objects.h"

int main(int argc, char** argv) {
  LayerSetProgramArguments(argc, argv);
  LayerSetCommandLine(argc, argv);
  ProgramEntry();
  return 0;  // not reached: ProgramEntry ends with ExitProcess
}
