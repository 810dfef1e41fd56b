// Small helpers the Wayland tests share: the clock their deadlines are on, a
// pause, and a whole file (a program's standard error, a compositor's log)
// as text.
#pragma once

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

using Clock = std::chrono::steady_clock;

inline void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The file's text; empty when it cannot be read.
inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}
