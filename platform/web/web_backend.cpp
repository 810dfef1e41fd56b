// What the rest of layer_backend.h asks of the page, beside its windows
// (web_windows.cpp), presents (web_present.cpp) and events (web_events.cpp).
// The page is the one window system of this build, so the web backend
// defines the layer's backend functions itself, each in the file of its
// part: the calls are direct, and so are those down to the page's wait, so
// that Asyncify finds from them alone the few functions that are on the
// stack when the program waits, and leaves every other one as it is.
#include "platform/include/layer_live_objects.h"
#include "platform/web/web_backend_state.h"

// The page shares no memory with anyone: the canvas copies each present.
int LayerBackendSharedMemorySegments() { return 0; }

// The tests' switches between kinds of shared memory: the page has none.
void LayerAllowSharedMemory(bool) {}
void LayerAllowSharedMemoryFiles(bool) {}
