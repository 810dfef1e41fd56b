#include "platform/layer_rect.h"

#include <algorithm>

LayerRect LayerRectUnion(const LayerRect& a, const LayerRect& b) {
  if (LayerRectIsEmpty(a)) return b;
  if (LayerRectIsEmpty(b)) return a;
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
          std::max(a.bottom, b.bottom)};
}

LayerRect LayerRectIntersection(const LayerRect& a, const LayerRect& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
          std::min(a.bottom, b.bottom)};
}
