// Memory for pixels in the browser (dib_write_watch.h): blocks of the
// program's WebAssembly memory, which grows as they are needed up to the
// build's cap. Nothing watches pages for writes here, so transfers compare.
//
// The blocks of all DIBs, their copies and the staging areas together stay
// a reserve short of the cap, so that when a huge DIB is refused (a NULL
// from CreateDIBSection) the small records the layer and the program still
// allocate, and the runtime's own, find memory.
#include <emscripten/heap.h>

#include <cstdlib>
#include <cstring>

#include "platform/dib_write_watch.h"

namespace {

constexpr size_t kReserveBytes = 64u << 20;
size_t BytesInUse = 0;

}  // namespace

uint8_t* LayerAllocateDibMemory(size_t bytes) {
  const size_t cap = emscripten_get_heap_max();
  if (bytes == 0 || cap < kReserveBytes + BytesInUse || bytes > cap - kReserveBytes - BytesInUse)
    return nullptr;
  void* memory = std::calloc(bytes, 1);
  if (memory == nullptr) return nullptr;
  BytesInUse += bytes;
  return static_cast<uint8_t*>(memory);
}

void LayerFreeDibMemory(uint8_t* memory, size_t bytes) {
  if (memory == nullptr) return;
  std::free(memory);
  BytesInUse -= bytes;
}

bool LayerWatchDibWrites(uint8_t*, size_t) { return false; }

void LayerArmDibWrites(uint8_t*, size_t) {}

int LayerTakeDibWrites(uint8_t*, size_t bytes, LayerWrittenRun* runs, int) {
  runs[0] = {0, bytes};
  return 1;
}
