// The 128-bit steps as a build for the MSVC ABI compiles them (clang
// --target=x86_64-pc-windows-msvc, as clang-cl does): msvc_abi_check.sh
// compiles this file and requires that the object calls no runtime routine,
// since MSVC's runtime has no __udivti3 for a 128-bit division.
#include "decimal/wide_arithmetic.h"

using namespace velmoran;

Wide128 Multiply(uint64_t a, uint64_t b) { return MultiplyWide(a, b); }

uint64_t Divide(uint64_t high, uint64_t low, uint64_t divisor, uint64_t* remainder) {
  return DivideWide(high, low, divisor, remainder);
}

int Zeros(uint64_t value) { return LeadingZeroBits(value); }
