#include "platform/dib_change_tracker.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/layer_pixels.h"

namespace {

// After this many presents in a row that each found at least three quarters
// of the area changed, presents stop comparing and send the whole area,
// comparing again once in kCheckInterval presents.
constexpr int kWholeChangeStreak = 4;
constexpr int kCheckInterval = 32;

uint32_t* MemoryRow(uint8_t* bits, int width, int height, bool bottomUp, int pictureRow) {
  return reinterpret_cast<uint32_t*>(bits) +
         LayerPictureRowOffset(width, height, bottomUp, pictureRow);
}

int64_t RectPixels(const LayerRect& r) {
  return static_cast<int64_t>(r.right - r.left) * (r.bottom - r.top);
}

// Pixels compared a block of 64 bytes at a time, in 16-byte vectors (the
// compilers' vector extension: SSE2 on x86, WebAssembly's SIMD in the web
// build), the loop leaving only at a block that differs.
constexpr int kBlockPixels = 16;
using PixelVector = uint64_t __attribute__((vector_size(16)));
constexpr int kVectorPixels = sizeof(PixelVector) / 4;

PixelVector LoadVector(const uint32_t* pixels) {
  PixelVector vector;
  std::memcpy(&vector, pixels, sizeof vector);
  return vector;
}

// Whether the kBlockPixels pixels from now differ from sent's (sent null:
// from zero).
bool BlockDiffers(const uint32_t* now, const uint32_t* sent) {
  PixelVector differing = {0, 0};
  if (sent == nullptr) {
    for (int i = 0; i < kBlockPixels; i += kVectorPixels) differing |= LoadVector(now + i);
  } else {
    for (int i = 0; i < kBlockPixels; i += kVectorPixels)
      differing |= LoadVector(now + i) ^ LoadVector(sent + i);
  }
  return (differing[0] | differing[1]) != 0;
}

// Whether any of pixels [0, count) is other than zero: all of them read,
// in four vectors at once, with no test on the way (most rows are zero).
bool AnyNonZero(const uint32_t* pixels, int count) {
  PixelVector any[4] = {};
  int x = 0;
  for (; count - x >= 4 * kVectorPixels; x += 4 * kVectorPixels)
    for (int i = 0; i < 4; ++i) any[i] |= LoadVector(pixels + x + i * kVectorPixels);
  uint32_t rest = 0;
  for (; x < count; ++x) rest |= pixels[x];
  const PixelVector all = any[0] | any[1] | any[2] | any[3];
  return (all[0] | all[1] | rest) != 0;
}

bool PixelDiffers(const uint32_t* now, const uint32_t* sent, int x) {
  return now[x] != (sent == nullptr ? 0 : sent[x]);
}

// The first pixel of row `now` in [left, right) that differs from `sent`'s
// (null: from zero), or right if none does.
int FirstDifference(const uint32_t* now, const uint32_t* sent, int left, int right) {
  // Against a copy, most rows are equal: the C library's memcmp (the web
  // build's own, web_memory_compare.cpp) tells that fastest.
  if (sent != nullptr &&
      std::memcmp(now + left, sent + left, static_cast<size_t>(right - left) * 4) == 0)
    return right;
  if (sent == nullptr && !AnyNonZero(now + left, right - left)) return right;
  int x = left;
  while (right - x >= kBlockPixels &&
         !BlockDiffers(now + x, sent == nullptr ? nullptr : sent + x))
    x += kBlockPixels;
  while (x < right && !PixelDiffers(now, sent, x)) ++x;
  return x;
}

// One past the last pixel of row `now` in [left, right) that differs from
// `sent`'s (null: from zero), or left if none does.
int LastDifference(const uint32_t* now, const uint32_t* sent, int left, int right) {
  int x = right;
  while (x - left >= kBlockPixels &&
         !BlockDiffers(now + x - kBlockPixels, sent == nullptr ? nullptr : sent + x - kBlockPixels))
    x -= kBlockPixels;
  while (x > left && !PixelDiffers(now, sent, x - 1)) --x;
  return x;
}

}  // namespace

LayerDibChangeTracker::~LayerDibChangeTracker() {
  LayerFreeDibMemory(sent_, bytes_);
  delete[] sentRowZero_;
}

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
    // The new copy is all zero, every row of it.
    sentRowZero_ = new (std::nothrow) bool[height_];
    if (sentRowZero_ == nullptr) {
      LayerFreeDibMemory(sent_, bytes_);
      sent_ = nullptr;
      return false;
    }
    std::fill(sentRowZero_, sentRowZero_ + height_, true);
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

// The smallest rectangle holding every change is found in three passes,
// each row compared with the copy (a row that the copy holds as all zero is
// only read, for pixels other than zero, which halves what it costs):
// from the top down to the first row that differs, which also gives the
// first guess of the columns; from the bottom up to the last one, which
// widens them; and the rows between, of which only the columns outside the
// ones found so far are looked at, none once they span the whole width.
LayerRect LayerDibChangeTracker::ChangedArea(const LayerRect& within) const {
  LayerRect changed = {within.right, within.bottom, within.left, within.top};
  // Widens changed's columns with the differing pixels of row y within
  // [left, right); whether it has any.
  const auto widen = [&](int y, int left, int right) {
    const uint32_t* now = MemoryRow(bits_, width_, height_, bottomUp_, y);
    const uint32_t* sent = sentRowZero_[y] ? nullptr : MemoryRow(sent_, width_, height_, bottomUp_, y);
    const int first = FirstDifference(now, sent, left, right);
    if (first == right) return false;
    changed.left = std::min(changed.left, first);
    changed.right = std::max(changed.right, LastDifference(now, sent, first, right));
    return true;
  };
  int y = within.top;
  while (y < within.bottom && !widen(y, within.left, within.right)) ++y;
  if (y == within.bottom) return changed;
  changed.top = y;
  int last = within.bottom - 1;
  while (last > y && !widen(last, within.left, within.right)) --last;
  changed.bottom = last + 1;
  for (++y; y < last && (changed.left > within.left || changed.right < within.right); ++y) {
    if (changed.left > within.left) widen(y, within.left, changed.left);
    if (changed.right < within.right) widen(y, changed.right, within.right);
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

// A row of the copy stays known as all zero while what is copied into it
// is zero; one copied whole is known as zero again when it is. (A row
// partly copied while not known as zero stays so, even if it is zero now:
// that only costs its next comparison the copy's half.)
void LayerDibChangeTracker::KeepSent(const LayerRect& area) {
  const int count = area.right - area.left;
  const bool wholeRows = count == width_;
  for (int y = area.top; y < area.bottom; ++y) {
    const uint32_t* now = MemoryRow(bits_, width_, height_, bottomUp_, y) + area.left;
    std::memcpy(MemoryRow(sent_, width_, height_, bottomUp_, y) + area.left, now,
                static_cast<size_t>(count) * 4);
    if (sentRowZero_[y] || wholeRows)
      sentRowZero_[y] = !AnyNonZero(now, count);
  }
}
