// libFuzzer entry point holding ParseDouble against the x87 reference
// (tests/x87/x87_reference.h, x86 only): for every text within the model's
// bounds both must stop at the same character and store the same bits, or
// both leave the result untouched. The input is copied into a heap block of
// exactly its size plus the terminator, so that the address sanitizer
// reports any read past the terminator.
//
// Within the bounds means: fewer than 4933 significant mantissa digits (the
// fuzzer's inputs are shorter), an exponent whose digits stay below 2^31
// (the reference's 32-bit exponent does not wrap), and a decimal exponent of
// magnitude at most 4932 after the point correction. Other texts are only
// parsed, for the sanitizers.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <velmoran/decimal.h>
#include "tests/x87/x87_reference.h"

using namespace velmoran;

namespace {

constexpr int64_t kModelExponentBound = 4932;
constexpr int64_t kExponentDigitsBound = int64_t{1} << 31;
constexpr size_t kMaxLength = 4000;

// Whether the text's corrected decimal exponent, read by the grammar
// (sign, digits and points, "e" or "E", sign, digits), is within the bounds.
bool WithinModelBounds(const char* c) {
  if (*c == '+' || *c == '-') ++c;
  int64_t digits = 0, digitsAtPoint = -1;
  for (;; ++c) {
    if (*c >= '0' && *c <= '9') {
      ++digits;
    } else if (*c == '.') {
      digitsAtPoint = digits;
    } else {
      break;
    }
  }
  int64_t exponent = 0;
  if (*c == 'e' || *c == 'E') {
    ++c;
    const bool negative = *c == '-';
    if (*c == '-' || *c == '+') ++c;
    for (; *c >= '0' && *c <= '9'; ++c) {
      exponent = exponent * 10 + (*c - '0');
      if (exponent >= kExponentDigitsBound) return false;
    }
    if (negative) exponent = -exponent;
  }
  const int64_t corrected = exponent - (digitsAtPoint >= 0 ? digits - digitsAtPoint : 0);
  return corrected >= -kModelExponentBound && corrected <= kModelExponentBound;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const void* zero = std::memchr(data, 0, size);
  size_t length = zero != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - data) : size;
  if (length > kMaxLength) length = kMaxLength;
  char* text = static_cast<char*>(std::malloc(length + 1));
  std::memcpy(text, data, length);
  text[length] = '\0';

  // A quiet NaN neither parser produces, so that it keeps its bits through
  // the reference's x87 registers.
  constexpr uint64_t kUntouched = 0x7FF8DEADBEEF5EEDu;
  double value = std::bit_cast<double>(kUntouched);
  double reference = value;
  const char* stop = ParseDouble(text, &value);
  if (WithinModelBounds(text)) {
    const char* referenceStop = X87ParseDouble(text, &reference);
    if (stop != referenceStop) std::abort();
    if (std::bit_cast<uint64_t>(value) != std::bit_cast<uint64_t>(reference)) std::abort();
  }
  std::free(text);
  return 0;
}
