/*
 * Starts the program without a C runtime, ending it explicitly through ExitProcess.
 */
#include <windows.h>

#include "app/app_state.h"
#include "app/main_window.h"
#include "app/program_entry.h"

extern "C" void ProgramEntry() {
  // Must precede RunMainWindow, whose class registration reads it from App.
  App.moduleHandle = GetModuleHandleA(NULL);
  App.commandLine = GetCommandLineA();
  ExitProcess(static_cast<UINT>(
      RunMainWindow(App.moduleHandle, NULL, App.commandLine, SW_SHOWDEFAULT)));
}
