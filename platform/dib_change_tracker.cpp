#include "platform/dib_change_tracker.h"

#include <algorithm>
#include <cstring>

namespace {

// After this many presents in a row that each found at least three quarters
// of the area changed, presents stop comparing and send the whole area,
// comparing again once in kCheckInterval presents.
constexpr int kWholeChangeStreak = 4;
constexpr int kCheckInterval = 32;

uint32_t* MemoryRow(uint8_t* bits, int width, int height, bool bottomUp, int pictureRow) {
  const int memoryRow = bottomUp ? height - 1 - pictureRow : pictureRow;
  return reinterpret_cast<uint32_t*>(bits) + static_cast<size_t>(memoryRow) * width;
}

int64_t RectPixels(const LayerRect& r) {
  return static_cast<int64_t>(r.right - r.left) * (r.bottom - r.top);
}

}  // namespace

LayerDibChangeTracker::~LayerDibChangeTracker() { LayerFreeDibMemory(sent_, bytes_); }

void LayerDibChangeTracker::Track(uint8_t* bits, size_t bytes, int width, int height, bool bottomUp,
                                  bool watchWrites) {
  bits_ = bits;
  bytes_ = bytes;
  width_ = width;
  height_ = height;
  bottomUp_ = bottomUp;
  watched_ = watchWrites && LayerWatchDibWrites(bits, bytes);
  pristine_ = watched_;
}

bool LayerDibChangeTracker::TakeChanges(const LayerRect& area, bool windowShowsLastPresent,
                                        LayerDibChange* change) {
  // The copy is made at the first present, so that a DIB never presented
  // costs none.
  if (sent_ == nullptr) {
    sent_ = LayerAllocateDibMemory(bytes_);
    if (sent_ == nullptr) return false;
    sentValid_ = false;
  }
  LayerRect send = area;
  keptRuns_ = -1;
  if (wholeChangeStreak_ >= kWholeChangeStreak) {
    // Pixels (nearly) all rewritten for every present gain nothing from the
    // comparison, which costs as much as a copy: the area goes whole, and
    // only every kCheckInterval-th present keeps a copy, so that the next
    // one compares and sees whether that still holds.
    keepPending_ = ++presentsSinceCheck_ >= kCheckInterval;
    if (keepPending_) {
      presentsSinceCheck_ = 0;
      wholeChangeStreak_ = kWholeChangeStreak - 1;
      ForgetWrittenPages();
    }
    sentValid_ = keepPending_;
  } else {
    if (windowShowsLastPresent && sentValid_) {
      send = watched_ ? ChangedAreaOfWrittenPages(area) : ChangedArea(area);
      const int64_t changed = LayerRectIsEmpty(send) ? 0 : RectPixels(send);
      wholeChangeStreak_ = changed * 4 >= RectPixels(area) * 3 ? wholeChangeStreak_ + 1 : 0;
    } else if (pristine_) {
      // The first present of a new DIB: the copy is all zero, and so is
      // every page that nothing has written yet, so only the rows of the
      // written pages are copied (and the present is told so). A window far
      // larger than what is drawn in it (a program that draws a label)
      // then costs no copy of all of it.
      keptRuns_ = LayerTakeDibWrites(bits_, bytes_, runs_, kMaxWrittenRuns);
    } else {
      ForgetWrittenPages();
    }
    keepPending_ = !LayerRectIsEmpty(send);
    sentValid_ = true;
  }
  pristine_ = false;

  pending_.area = LayerRectIsEmpty(send) ? LayerRect{0, 0, 0, 0} : send;
  pending_.pixels = {bits_, width_, height_, bottomUp_, false, 0, 0};
  if (keptRuns_ >= 0) {
    // Only the rows of the written pages can be other than zero.
    const LayerRect all = {0, 0, width_, height_};
    LayerRect written = {0, 0, 0, 0};
    for (int i = 0; i < keptRuns_; ++i) written = LayerRectUnion(written, RowsOfRun(runs_[i], all));
    pending_.pixels.zeroOutside = true;
    pending_.pixels.nonZeroTop = written.top;
    pending_.pixels.nonZeroBottom = LayerRectIsEmpty(written) ? written.top : written.bottom;
  }
  *change = pending_;
  return true;
}

void LayerDibChangeTracker::Presented() {
  if (!keepPending_) return;
  keepPending_ = false;
  // Nothing writes the pixels between the present and this copy.
  if (keptRuns_ < 0) {
    KeepSent(pending_.area);
    return;
  }
  for (int i = 0; i < keptRuns_; ++i) {
    const LayerRect rows = RowsOfRun(runs_[i], pending_.area);
    if (!LayerRectIsEmpty(rows)) KeepSent(rows);
  }
}

LayerRect LayerDibChangeTracker::RowsOfRun(const LayerWrittenRun& run,
                                           const LayerRect& within) const {
  const size_t rowBytes = static_cast<size_t>(width_) * 4;
  // Memory rows [first, end), as picture rows.
  const int first = static_cast<int>(run.begin / rowBytes);
  const int end = static_cast<int>((run.end + rowBytes - 1) / rowBytes);
  const int top = bottomUp_ ? height_ - end : first;
  const int bottom = bottomUp_ ? height_ - first : end;
  return LayerRectIntersection(within, {within.left, top, within.right, bottom});
}

// Rows that are equal cost one memcmp; in a row that differs only its ends
// are looked at, and only as far as they can still widen the rectangle.
LayerRect LayerDibChangeTracker::ChangedArea(const LayerRect& within) const {
  LayerRect changed = {within.right, within.bottom, within.left, within.top};
  const size_t rowBytes = static_cast<size_t>(within.right - within.left) * 4;
  for (int y = within.top; y < within.bottom; ++y) {
    const uint32_t* now = MemoryRow(bits_, width_, height_, bottomUp_, y);
    const uint32_t* sent = MemoryRow(sent_, width_, height_, bottomUp_, y);
    if (std::memcmp(now + within.left, sent + within.left, rowBytes) == 0) continue;
    if (changed.top > y) changed.top = y;
    changed.bottom = y + 1;
    int left = within.left;
    while (left < changed.left && now[left] == sent[left]) ++left;
    changed.left = std::min(changed.left, left);
    int right = within.right;
    while (right > changed.right && now[right - 1] == sent[right - 1]) --right;
    changed.right = std::max(changed.right, right);
  }
  return changed;
}

LayerRect LayerDibChangeTracker::ChangedAreaOfWrittenPages(const LayerRect& within) {
  LayerWrittenRun runs[kMaxWrittenRuns];
  const int count = LayerTakeDibWrites(bits_, bytes_, runs, kMaxWrittenRuns);
  LayerRect changed = {0, 0, 0, 0};
  for (int i = 0; i < count; ++i) {
    const LayerRect rows = RowsOfRun(runs[i], within);
    if (!LayerRectIsEmpty(rows)) changed = LayerRectUnion(changed, ChangedArea(rows));
  }
  return changed;
}

void LayerDibChangeTracker::ForgetWrittenPages() {
  if (watched_) LayerArmDibWrites(bits_, bytes_);
}

void LayerDibChangeTracker::KeepSent(const LayerRect& area) {
  const size_t rowBytes = static_cast<size_t>(area.right - area.left) * 4;
  for (int y = area.top; y < area.bottom; ++y)
    std::memcpy(MemoryRow(sent_, width_, height_, bottomUp_, y) + area.left,
                MemoryRow(bits_, width_, height_, bottomUp_, y) + area.left, rowBytes);
}
