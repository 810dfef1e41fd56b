// KERNEL32: the module handle, the command line, the tick count and the end
// of the process.
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/layer_objects.h"

// A module handle only has to be a stable, non-null value that nobody
// dereferences; the address of this object is one.
static char ModuleAnchor;
static std::string CommandLine;
static char ProgramName[64] = "velmoran";
static char DesktopId[64] = "";

void LayerSetProgramArguments(int argc, char** argv) {
  if (argc < 1 || argv[0] == nullptr) return;
  const char* slash = std::strrchr(argv[0], '/');
  std::snprintf(ProgramName, sizeof ProgramName, "%s", slash ? slash + 1 : argv[0]);
}

const char* LayerProgramName() { return ProgramName; }

void LayerSetDesktopId(const char* id) { std::snprintf(DesktopId, sizeof DesktopId, "%s", id); }

const char* LayerDesktopId() { return DesktopId[0] != '\0' ? DesktopId : ProgramName; }

HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName) {
  // Only the process's own module is known; named modules are not.
  if (lpModuleName != NULL) return NULL;
  return reinterpret_cast<HMODULE>(&ModuleAnchor);
}

// The arguments joined as one Windows command line: an argument with a space
// or tab, or an empty one, is put in double quotes.
static void AppendCommandLineArgument(const char* argument) {
  if (!CommandLine.empty()) CommandLine += ' ';
  const bool quote = argument[0] == '\0' || std::strpbrk(argument, " \t") != nullptr;
  if (quote) CommandLine += '"';
  CommandLine += argument;
  if (quote) CommandLine += '"';
}

void LayerSetCommandLine(int argc, char** argv) {
  CommandLine.clear();
  for (int i = 0; i < argc; ++i) AppendCommandLineArgument(argv[i]);
}

LPSTR WINAPI GetCommandLineA() { return CommandLine.data(); }

void WINAPI ExitProcess(UINT uExitCode) {
  std::fflush(stdout);
  LayerBackendShutdown();
  std::exit(static_cast<int>(uExitCode));
}

// Milliseconds of the monotonic clock, which never steps back; truncating to
// 32 bits makes it wrap at 2^32 ms (about 49.7 days) as GetTickCount does.
DWORD WINAPI GetTickCount() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  const uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u +
                      static_cast<uint64_t>(now.tv_nsec) / 1000000u;
  return static_cast<DWORD>(ms);
}
