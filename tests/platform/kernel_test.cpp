// The layer's KERNEL32: the process ends with ExitProcess's code, the
// command line is the arguments as Windows would show them, the tick count
// follows the monotonic clock.
#include <gtest/gtest.h>
#include <time.h>
#include <windows.h>

#include "platform/layer_objects.h"

namespace {

TEST(KernelTest, ExitProcessEndsTheProcessWithItsCode) {
  for (UINT code : {0u, 7u, 255u})
    EXPECT_EXIT(ExitProcess(code), ::testing::ExitedWithCode(static_cast<int>(code)), "");
}

TEST(KernelTest, CommandLineQuotesArgumentsWithSpaces) {
  char program[] = "/usr/bin/velmoran";
  char plain[] = "-x";
  char spaced[] = "two words";
  char empty[] = "";
  char* argv[] = {program, plain, spaced, empty};
  LayerSetCommandLine(4, argv);
  EXPECT_STREQ(GetCommandLineA(), "/usr/bin/velmoran -x \"two words\" \"\"");
}

TEST(KernelTest, TickCountIsTheMonotonicClockInMillisecondsModulo2To32) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  const uint64_t before = static_cast<uint64_t>(now.tv_sec) * 1000u + now.tv_nsec / 1000000u;
  const DWORD tick = GetTickCount();
  clock_gettime(CLOCK_MONOTONIC, &now);
  const uint64_t after = static_cast<uint64_t>(now.tv_sec) * 1000u + now.tv_nsec / 1000000u;
  // Differences modulo 2^32, as the program takes them.
  EXPECT_LE(static_cast<DWORD>(tick - static_cast<DWORD>(before)),
            static_cast<DWORD>(after - before));
}

TEST(KernelTest, ModuleHandleIsKnownOnlyForTheProcessItself) {
  EXPECT_NE(GetModuleHandleA(NULL), nullptr);
  EXPECT_EQ(GetModuleHandleA(NULL), GetModuleHandleA(NULL));
  EXPECT_EQ(GetModuleHandleA("user32.dll"), nullptr);
}

}  // namespace
