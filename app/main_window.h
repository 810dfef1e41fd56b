// The main window: its class, its creation, its window procedure and the
// message loop that drives the frames.
#pragma once

#include <windows.h>

// Registers the class, creates and shows the window, and runs the message
// loop until WM_QUIT; returns the loop's exit code.
int RunMainWindow(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine,
                  int showCommand);
LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
