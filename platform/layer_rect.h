// Rectangles in picture coordinates (y downwards, right and bottom exclusive),
// shared by the layer's Win32 side and its backends.
#pragma once

#include <cstdint>

struct LayerRect {
  int left;
  int top;
  int right;
  int bottom;
};

inline bool LayerRectIsEmpty(const LayerRect& r) { return r.left >= r.right || r.top >= r.bottom; }
inline bool LayerRectEqual(const LayerRect& a, const LayerRect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
// `r` moved by (dx, dy), which the caller knows to keep it within int.
inline LayerRect LayerRectOffset(const LayerRect& r, int dx, int dy) {
  return {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}
LayerRect LayerRectUnion(const LayerRect& a, const LayerRect& b);
LayerRect LayerRectIntersection(const LayerRect& a, const LayerRect& b);
// The part of `within` that lies in [left, right) x [top, bottom), whose
// bounds may lie anywhere, also beyond the range of int: a rectangle given
// by a corner and an extent, or shifted by an offset, is made in 64 bits and
// clipped here, so that no sum of two coordinates can overflow.
LayerRect LayerRectClip(int64_t left, int64_t top, int64_t right, int64_t bottom,
                        const LayerRect& within);
