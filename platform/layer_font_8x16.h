// The layer's 8 x 16 bitmap font for printable ASCII, drawn by TextOutA. Each
// glyph is 16 rows of one byte, top row first, the most significant bit the
// leftmost pixel. The table comes from scripts/generate_font_8x16.py.
#pragma once

#include <cstdint>

inline constexpr int kLayerFontWidth = 8;
inline constexpr int kLayerFontHeight = 16;
inline constexpr int kLayerFontFirstCharacter = 32;  // ' '
inline constexpr int kLayerFontLastCharacter = 126;  // '~'
// The printable characters and, last, one glyph for every other character.
inline constexpr int kLayerFontGlyphCount = kLayerFontLastCharacter - kLayerFontFirstCharacter + 2;

extern const uint8_t LayerFont8x16[kLayerFontGlyphCount][kLayerFontHeight];

inline const uint8_t* LayerFontGlyph(unsigned char character) {
  if (character < kLayerFontFirstCharacter || character > kLayerFontLastCharacter)
    return LayerFont8x16[kLayerFontGlyphCount - 1];
  return LayerFont8x16[character - kLayerFontFirstCharacter];
}
