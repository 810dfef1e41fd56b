// libFuzzer entry point for ParseDouble. The input is copied into a heap
// block of exactly its size plus the terminator, with the text at the very
// end of the block, so that the address sanitizer reports any read past the
// terminator. The stop position must lie within the text, terminator
// included, and a result must be written unless the text is empty after its
// sign.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <velmoran/decimal.h>

using namespace velmoran;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The text ends at the first zero byte of the input, as ParseDouble sees it.
  const void* zero = std::memchr(data, 0, size);
  const size_t length = zero != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - data) : size;
  char* text = static_cast<char*>(std::malloc(length + 1));
  std::memcpy(text, data, length);
  text[length] = '\0';

  constexpr uint64_t kUnwritten = 0x7FF4DEAD0000BEEFu;  // a NaN no parse produces
  double result;
  std::memcpy(&result, &kUnwritten, sizeof result);
  const char* stop = ParseDouble(text, &result);
  if (stop < text || stop > text + length) std::abort();

  uint64_t bits;
  std::memcpy(&bits, &result, sizeof bits);
  const size_t signLength = (length > 0 && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
  const bool emptyAfterSign = length == signLength;
  if (emptyAfterSign != (bits == kUnwritten)) std::abort();
  if (emptyAfterSign && stop != text + length) std::abort();
  if (!emptyAfterSign && result != result) std::abort();  // never NaN

  std::free(text);
  return 0;
}
