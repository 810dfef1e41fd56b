// memset and memcpy for the Windows program, which links no C runtime: the
// compiler may call them on its own, to clear a structure or copy a block.
// The Windows build compiles with -fno-tree-loop-distribute-patterns, so
// neither loop below is turned back into a call of the routine it implements.
using MemorySize = decltype(sizeof 0);

extern "C" void* memset(void* destination, int value, MemorySize count) {
  unsigned char* out = static_cast<unsigned char*>(destination);
  const unsigned char byte = static_cast<unsigned char>(value);
  for (MemorySize i = 0; i < count; ++i) out[i] = byte;
  return destination;
}

extern "C" void* memcpy(void* destination, const void* source, MemorySize count) {
  unsigned char* out = static_cast<unsigned char*>(destination);
  const unsigned char* in = static_cast<const unsigned char*>(source);
  for (MemorySize i = 0; i < count; ++i) out[i] = in[i];
  return destination;
}
