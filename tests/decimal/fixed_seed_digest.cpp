// Prints a digest of what FormatDouble and ParseDouble give for fixed-seed
// inputs: texts of random finite doubles and of frame rates, and the stop
// positions and stored bits for random texts of every shape the grammar
// allows (within the model's bounds). The inputs depend on the seed alone
// (std::mt19937_64 is the same everywhere), so every target must print the
// same digest, whichever build of FormatDouble it links; the test command
// compares it with the one recorded (fixed_seed_digest.cmake).
//   velmoran_fixed_seed_digest_fast, velmoran_fixed_seed_digest_compact,
//   velmoran_fixed_seed_digest.exe (the Windows build, under Wine)
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include <velmoran/decimal.h>

using namespace velmoran;

namespace {

// 64-bit FNV-1a over bytes.
struct Digest {
  uint64_t state = 0xCBF29CE484222325u;

  void Bytes(const void* data, size_t size) {
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) state = (state ^ bytes[i]) * 0x100000001B3u;
  }
  // Integers byte by byte from the lowest, whatever the machine's byte order.
  void Integer(uint64_t value) {
    for (int i = 0; i < 8; ++i) {
      const unsigned char byte = static_cast<unsigned char>(value >> (8 * i));
      Bytes(&byte, 1);
    }
  }
};

constexpr int kFormattedCount = 1000000;
constexpr int kParsedCount = 1000000;
constexpr uint64_t kUntouchedBits = 0x7FF8DEADBEEF5EEDu;

uint64_t FormatDigest() {
  std::mt19937_64 random(0xD16E57F0);
  Digest digest;
  char text[kFormatDoubleBufferSize];
  for (int i = 0; i < kFormattedCount; ++i) {
    uint64_t bits = random();
    // Every other value from binary exponents -54 to 56, the fixed and
    // integer layouts.
    if (i % 2 == 1) bits = (bits & ~(uint64_t{0x7FF} << 52)) | (969 + random() % 111) << 52;
    if ((bits >> 52 & 0x7FF) == 0x7FF) bits &= ~(uint64_t{1} << 62);  // finite
    FormatDouble(std::bit_cast<double>(bits), text);
    digest.Bytes(text, std::strlen(text) + 1);
  }
  return digest.state;
}

uint64_t ParseDigest() {
  std::mt19937_64 random(0xD16E57F1);
  auto below = [&random](uint64_t bound) { return random() % bound; };
  static const char kSigns[][2] = {"", "+", "-"};
  static const char kStray[] = "x eE+-.\t#0";
  Digest digest;
  std::string text;
  for (int i = 0; i < kParsedCount; ++i) {
    text = kSigns[below(3)];
    // 0 to 40 digits, sometimes up to 1000, with up to three points; with an
    // exponent below 3900 the corrected exponent stays within the model.
    const uint64_t digits = below(500) == 0 ? below(1001) : below(41);
    for (uint64_t d = 0; d < digits; ++d) text += static_cast<char>('0' + below(10));
    for (uint64_t points = below(8) < 5 ? 0 : 1 + below(3); points > 0; --points) {
      text.insert(text.begin() + static_cast<std::ptrdiff_t>(below(text.size() + 1)), '.');
    }
    if (below(2) == 0) {
      text += below(2) == 0 ? 'e' : 'E';
      text += kSigns[below(3)];
      text += std::to_string(below(2) == 0 ? below(400) : below(3900));
    }
    if (below(5) == 0) text += kStray[below(sizeof kStray - 1)];
    double value = std::bit_cast<double>(kUntouchedBits);
    const char* stop = ParseDouble(text.c_str(), &value);
    digest.Integer(static_cast<uint64_t>(stop - text.c_str()));
    digest.Integer(std::bit_cast<uint64_t>(value));
  }
  return digest.state;
}

}  // namespace

int main() {
  const uint64_t format = FormatDigest();
  const uint64_t parse = ParseDigest();
  std::printf("FormatDouble %016llx ParseDouble %016llx\n", static_cast<unsigned long long>(format),
              static_cast<unsigned long long>(parse));
  return 0;
}
