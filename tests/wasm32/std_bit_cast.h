// std::bit_cast for the tests' sources where the C++ library lacks it (the
// libc++ of Emscripten 3.1): the compiler's builtin, which the standard one
// is built on. Included before every source of the tests in such a build.
#pragma once

#include <bit>

#if !defined(__cpp_lib_bit_cast)
namespace std {
template <class To, class From>
constexpr To bit_cast(const From& from) noexcept {
  static_assert(sizeof(To) == sizeof(From), "bit_cast between types of different sizes");
  return __builtin_bit_cast(To, from);
}
}  // namespace std
#endif
