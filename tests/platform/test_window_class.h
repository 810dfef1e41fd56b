// The window class a test program of the layer makes its windows of.
#pragma once

#include <windows.h>

// Registers the class `name` with `procedure` and no other member set;
// false when the layer refuses it. A program calls it once for each class,
// from a static's initialiser.
inline bool RegisterTestWindowClass(const char* name, WNDPROC procedure) {
  WNDCLASSEXA windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = procedure;
  windowClass.lpszClassName = name;
  return RegisterClassExA(&windowClass) != 0;
}
