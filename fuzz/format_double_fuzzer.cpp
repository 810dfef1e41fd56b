// libFuzzer entry point for FormatDouble: the first 8 bytes of the input are
// the double's bits. The text goes into a heap block of exactly
// kFormatDoubleBufferSize (34) bytes, so that the address sanitizer reports
// a write past it. The text must end within the block, and ParseDouble must
// read all of it, stopping at the terminator (infinities and NaNs, written as
// "inf", "-inf" and "nan", are outside the grammar and must be just that).
// On x86 the text must also be the x87 reference's, byte for byte.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <velmoran/decimal.h>
#include "tests/x87/x87_reference.h"

using namespace velmoran;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < sizeof(uint64_t)) return 0;
  uint64_t bits = 0;
  std::memcpy(&bits, data, sizeof bits);
  double value = 0.0;
  std::memcpy(&value, &bits, sizeof value);

  char* text = static_cast<char*>(std::malloc(kFormatDoubleBufferSize));
  FormatDouble(value, text);
  const void* terminator = std::memchr(text, 0, kFormatDoubleBufferSize);
  if (terminator == nullptr) std::abort();
  const size_t length = static_cast<size_t>(static_cast<const char*>(terminator) - text);

  if ((bits >> 52 & 0x7FF) == 0x7FF) {
    const char* expected = (bits << 12) != 0 ? "nan" : (bits >> 63) != 0 ? "-inf" : "inf";
    if (std::strcmp(text, expected) != 0) std::abort();
  } else {
    double readBack = 0.0;
    if (ParseDouble(text, &readBack) != text + length) std::abort();
    // The sign survives the trip, -0.0 included.
    if (std::signbit(readBack) != std::signbit(value)) std::abort();
  }
  if constexpr (kHaveX87Reference) {
    char reference[kFormatDoubleBufferSize];
    X87FormatDouble(value, reference);
    if (std::strcmp(text, reference) != 0) std::abort();
  }
  std::free(text);
  return 0;
}
