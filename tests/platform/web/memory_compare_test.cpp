// The web build's memcmp (platform/web/web_memory_compare.cpp) against a
// plain byte loop: every length up to a few of its 64-byte steps, every
// start offset within a 16-byte block (the loads are unaligned), and a
// difference at every position, of both signs and with bytes above 127
// (memcmp compares them as unsigned char). Prints each disagreement and
// ends with exit code 1 if there was one.
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace {

int ReferenceCompare(const unsigned char* a, const unsigned char* b, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  return 0;
}

int Sign(int value) { return (value > 0) - (value < 0); }

constexpr size_t kMaxLength = 3 * 64 + 17;
unsigned char Left[kMaxLength + 16];
unsigned char Right[kMaxLength + 16];

int failures = 0;

void Check(size_t offset, size_t length, const char* what) {
  // Through a volatile pointer, so that the compiler calls the memcmp of
  // the program rather than working the answer out itself.
  int (*volatile compare)(const void*, const void*, size_t) = std::memcmp;
  const int got = Sign(compare(Left + offset, Right + offset, length));
  const int expected = ReferenceCompare(Left + offset, Right + offset, length);
  if (got != expected && ++failures <= 20)
    std::printf("memcmp, %s, offset %zu length %zu: %d, expected %d\n", what, offset, length, got,
                expected);
}

}  // namespace

int main() {
  for (size_t offset = 0; offset < 16; ++offset) {
    for (size_t length = 0; length <= kMaxLength; ++length) {
      for (size_t i = 0; i < sizeof Left; ++i) Left[i] = Right[i] = static_cast<unsigned char>(i * 37 + 200);
      Check(offset, length, "equal");
      for (size_t at = 0; at < length; ++at) {
        const unsigned char kept = Right[offset + at];
        Right[offset + at] = static_cast<unsigned char>(kept + 1);  // 255 + 1 wraps to 0
        Check(offset, length, "one byte differs");
        Right[offset + at] = static_cast<unsigned char>(kept ^ 0x80);
        Check(offset, length, "one byte differs in its top bit");
        Right[offset + at] = kept;
      }
      // Beyond the length, differences count for nothing.
      Right[offset + length] ^= 0xFF;
      Check(offset, length, "a difference just past the end");
    }
  }
  std::printf("%s\n", failures == 0 ? "memcmp agrees with the byte loop" : "memcmp disagrees");
  return failures == 0 ? 0 : 1;
}
