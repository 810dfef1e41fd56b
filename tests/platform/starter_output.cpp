/*
 * Gathers what a descriptor yields until end of file, under one deadline for the whole read. Text
 * that arrived before a failure stays in the caller's string.
 */
#include "tests/platform/starter_output.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>

namespace {

constexpr auto kStartTimeout = std::chrono::seconds(30);

}  // namespace

bool ReadStarterOutput(int from, std::string* text) {
  const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
  char buffer[512];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) return false;
    pollfd readable = {from, POLLIN, 0};
    // Waiting only for the time left keeps a slow trickle of output from extending the limit.
    if (poll(&readable, 1, static_cast<int>(left)) <= 0) return false;
    const ssize_t got = read(from, buffer, sizeof buffer);
    if (got < 0) return false;
    // Text the string held before the call counts as well.
    if (got == 0) return !text->empty();
    text->append(buffer, static_cast<size_t>(got));
  }
}
