// The Linux program's command line: --help and --version answer and end the
// process before any window opens; anything else is refused. (The Windows
// program ignores its command line.)
#pragma once

#include <cstdio>

// What the program does after reading its arguments.
inline constexpr int kCommandLineRun = -1;  // no arguments: open the window

// Reads argv; prints help, version or an error to `out` / `err`. Returns
// kCommandLineRun, or the exit code to end with: 0 after --help and
// --version, 1 when their answer could not be written (a message on `err`),
// 2 after an argument it does not know.
int ReadLinuxCommandLine(int argc, char** argv, std::FILE* out, std::FILE* err);
