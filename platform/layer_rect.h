// Rectangles in picture coordinates (y downwards, right and bottom exclusive),
// shared by the layer's Win32 side and its backends.
#pragma once

struct LayerRect {
  int left;
  int top;
  int right;
  int bottom;
};

inline bool LayerRectIsEmpty(const LayerRect& r) { return r.left >= r.right || r.top >= r.bottom; }
LayerRect LayerRectUnion(const LayerRect& a, const LayerRect& b);
LayerRect LayerRectIntersection(const LayerRect& a, const LayerRect& b);
