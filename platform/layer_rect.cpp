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

LayerRect LayerRectClip(int64_t left, int64_t top, int64_t right, int64_t bottom,
                        const LayerRect& within) {
  // Each bound brought into within's range fits in an int (also for an
  // empty `within`, whose result is empty too).
  const auto clamp = [](int64_t value, int low, int high) {
    return static_cast<int>(std::min<int64_t>(std::max<int64_t>(value, low), high));
  };
  return {clamp(left, within.left, within.right), clamp(top, within.top, within.bottom),
          clamp(right, within.left, within.right), clamp(bottom, within.top, within.bottom)};
}
