// A starter script (the X server's, a compositor's) run as `bash script
// serve ...`: it starts what the tests need, prints one line once that
// answers, closes its output and stays until it is stopped.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// Runs `bash` with `arguments` (the script first), which ends with the test
// even when the test dies, and reads the starter's line into *line, at most
// 30 s. The starter's process id, or -1 when it could not be started; false
// on a timeout or when it printed nothing (the caller stops it).
bool RunStarter(const std::vector<std::string>& arguments, pid_t* starterPid, std::string* line);
