// Writes a PNG of a fixed pattern (red = x mod 256, green = y mod 256,
// blue = x * y mod 256) for check_png_encoder.py to decode with zlib.
//   png_encoder_sample <width> <height> <out.png>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tests/support/png_encoder.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: png_encoder_sample <width> <height> <out.png>\n");
    return 2;
  }
  const int width = std::atoi(argv[1]);
  const int height = std::atoi(argv[2]);
  std::vector<uint8_t> rgb;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      rgb.insert(rgb.end(), {static_cast<uint8_t>(x), static_cast<uint8_t>(y),
                             static_cast<uint8_t>(x * y)});
    }
  }
  const std::vector<uint8_t> png = EncodePng(width, height, rgb.data());
  std::FILE* file = std::fopen(argv[3], "wb");
  if (file == nullptr || std::fwrite(png.data(), 1, png.size(), file) != png.size() ||
      std::fclose(file) != 0) {
    std::fprintf(stderr, "png_encoder_sample: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
