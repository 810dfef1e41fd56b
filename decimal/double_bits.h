// The bits of a double, as the conversions read them.
#pragma once

#include <bit>
#include <cstdint>

namespace velmoran {

// The 64 bits that store `value`. std::bit_cast where the standard library
// has it; the compiler's own builtin (which std::bit_cast is built on) where
// it does not, as in the C++ library of Emscripten 3.1.
constexpr uint64_t DoubleBits(double value) {
#if defined(__cpp_lib_bit_cast)
  return std::bit_cast<uint64_t>(value);
#else
  return __builtin_bit_cast(uint64_t, value);
#endif
}

}  // namespace velmoran
