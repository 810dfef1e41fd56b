// The process entry point: keeps the module handle and command line, runs the
// main window and ends the process with its exit code. It never returns.
#pragma once

extern "C" void ProgramEntry();
