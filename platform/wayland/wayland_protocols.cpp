// The protocols' interface tables, as wayland-scanner makes them from the
// XML files at build time. The code is C; each table gets external C
// linkage from its declaration in the client header, included first; the
// code's hidden-visibility mark then comes too late for C++ and is dropped
// without a word (the tables stay inside the program either way).
#include <stdint.h>
#include <stdlib.h>
#include <wayland-util.h>

#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
extern "C" {
#include "xdg-shell-protocol.c"
#include "xdg-decoration-unstable-v1-protocol.c"
}
#pragma GCC diagnostic pop
