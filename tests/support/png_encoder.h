// A PNG encoder without compression: 8-bit RGB, stored deflate blocks. Big
// files, but small code with nothing to link.
#pragma once

#include <cstdint>
#include <vector>

// The PNG file of a width x height picture whose pixels are given as red,
// green, blue bytes, rows top to bottom with no gap.
std::vector<uint8_t> EncodePng(int width, int height, const uint8_t* rgb);
