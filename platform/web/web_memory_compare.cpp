// memcmp for the program in the browser. Every transfer of a DIB compares
// its rows with the copy of what was last sent (dib_change_tracker.cpp:
// the rows that the copy does not hold as all zero), since nothing here can
// watch the pages for writes: that comparison is much of a frame's work
// when a program redraws little, and the C library's memcmp goes four
// bytes at a time. This one takes 64 bytes a step with 128-bit SIMD while
// the blocks are equal, then finds the first byte that differs; the result
// is memcmp's (the sign of the difference of the first unequal bytes, read
// as unsigned char).
#include <wasm_simd128.h>

#include <cstddef>

static inline bool LayerWebBlocksEqual(const unsigned char* a, const unsigned char* b) {
  const v128_t equal = wasm_i8x16_eq(wasm_v128_load(a), wasm_v128_load(b));
  return wasm_i8x16_all_true(equal);
}

extern "C" int memcmp(const void* left, const void* right, size_t count) {
  const unsigned char* a = static_cast<const unsigned char*>(left);
  const unsigned char* b = static_cast<const unsigned char*>(right);
  while (count >= 64) {
    const v128_t equal = wasm_v128_and(
        wasm_v128_and(wasm_i8x16_eq(wasm_v128_load(a), wasm_v128_load(b)),
                      wasm_i8x16_eq(wasm_v128_load(a + 16), wasm_v128_load(b + 16))),
        wasm_v128_and(wasm_i8x16_eq(wasm_v128_load(a + 32), wasm_v128_load(b + 32)),
                      wasm_i8x16_eq(wasm_v128_load(a + 48), wasm_v128_load(b + 48))));
    if (!wasm_i8x16_all_true(equal)) break;
    a += 64;
    b += 64;
    count -= 64;
  }
  while (count >= 16 && LayerWebBlocksEqual(a, b)) {
    a += 16;
    b += 16;
    count -= 16;
  }
  for (; count > 0; --count, ++a, ++b)
    if (*a != *b) return *a - *b;
  return 0;
}
