// Programs that a test runs: started with fork and exec (no shell), waited
// for with a time limit, ended by their process id.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct CommandResult {
  int exitCode = -1;  // -1 when it did not exit normally in time
  std::string output;  // standard output
};

// Runs a command to its end (at most timeoutMs) and collects its output.
CommandResult RunCommand(const std::vector<std::string>& arguments, int timeoutMs);
// Starts a program in the background, its standard error into errorPath;
// with addressSpaceBytes, under that limit of its address space
// (RLIMIT_AS).
pid_t StartProgram(const std::vector<std::string>& arguments, const std::string& errorPath,
                   size_t addressSpaceBytes = 0);
// Waits up to timeoutMs for the program to exit; its exit code, or -1 when it
// did not exit normally in time (it is then left running).
int WaitForExit(pid_t pid, int timeoutMs);
// Ends the program if it still runs and reaps it.
void EndProgram(pid_t pid);
// Processor time the process has used so far (user and system), in seconds.
double ProcessorSeconds(pid_t pid);
