// The output of a starter script (the X server's, a compositor's): the one
// line it prints once what it started answers, read until it closes it.
#pragma once

#include <string>

// Reads from `from` until the writer closes it, at most 30 s; false on a
// timeout, an error, or nothing read.
bool ReadStarterOutput(int from, std::string* text);
