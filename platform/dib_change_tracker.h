// What changed in a DIB section's pixels since they were last presented,
// however they were written (the program's stores through the DIB pointer,
// a read() into them, another library): the DIB's change tracker. It keeps a
// copy of what the last present sent and finds the changes by comparing the
// pixels with it; where the kernel watches the DIB's pages for writes
// (dib_write_watch.h), only the rows of the pages written since. A present
// then sends just the rectangle that holds every change, whatever the
// backend.
//
// One present goes: TakeChanges for the area to fill, the backend's present
// of what it names, and Presented once that present succeeded. A present
// that failed is followed by no Presented; the next TakeChanges is then told
// that the window does not show what was last presented.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/dib_write_watch.h"
#include "platform/layer_backend.h"
#include "platform/layer_rect.h"

// What a present must send: `area` of `pixels` (DIB coordinates, the
// picture's, y downwards). Empty when nothing changed: nothing to send.
struct LayerDibChange {
  LayerRect area;
  LayerPixels pixels;
};

class LayerDibChangeTracker {
 public:
  LayerDibChangeTracker() = default;
  ~LayerDibChangeTracker();
  LayerDibChangeTracker(const LayerDibChangeTracker&) = delete;
  LayerDibChangeTracker& operator=(const LayerDibChangeTracker&) = delete;

  // Starts tracking the pixels of a new DIB section: memory from
  // LayerAllocateDibMemory, still all zero, rows width x 4 bytes; bottomUp
  // as in LayerPixels. With watchWrites the kernel is asked to watch its
  // pages, where it can. Once only, before the program has the pixels.
  void Track(uint8_t* bits, size_t bytes, int width, int height, bool bottomUp, bool watchWrites);
  // Whether the kernel watches the pixels' pages for writes.
  bool Watched() const { return watched_; }

  // What a present of `area` (DIB coordinates, within the DIB) must send:
  // a rectangle of it that holds every change, the smallest one unless the
  // pixels were (nearly) all rewritten for several presents in a row, which
  // then go whole without comparing. windowShowsLastPresent: the window
  // still shows what the last present of these pixels sent there, filling
  // this same area from the same place; otherwise all of the area is sent.
  // False, with nothing to send and the tracker as it was, when the memory
  // for the copy cannot be had.
  bool TakeChanges(const LayerRect& area, bool windowShowsLastPresent, LayerDibChange* change);
  // The change last taken reached the window: the copy takes it, so that
  // the next present compares with it.
  void Presented();

 private:
  // The rows of `within` that a run of written bytes touches.
  LayerRect RowsOfRun(const LayerWrittenRun& run, const LayerRect& within) const;
  // The smallest rectangle of `within` that holds every pixel differing
  // from the copy.
  LayerRect ChangedArea(const LayerRect& within) const;
  // The same, looking only at the rows of the pages written since the last
  // look, which also arms them again.
  LayerRect ChangedAreaOfWrittenPages(const LayerRect& within);
  // Forgets the pages written so far, as a present that keeps a copy of the
  // whole area starts afresh.
  void ForgetWrittenPages();
  // Copies `area` of the pixels into the copy.
  void KeepSent(const LayerRect& area);

  // Past this many written runs, the last one reaches to the end.
  static constexpr int kMaxWrittenRuns = 32;

  uint8_t* bits_ = nullptr;  // the DIB's pixels, which the program may write at any time
  size_t bytes_ = 0;
  int width_ = 0;
  int height_ = 0;
  bool bottomUp_ = false;
  bool watched_ = false;  // the kernel notes the pages written
  // Watched, and nothing presented yet: every page not noted as written is
  // still zero, as a new copy is.
  bool pristine_ = false;
  // The pixels as last presented (same layout as bits_), made at the first
  // present: comparing with them finds every change, however it was
  // written; of watched pixels only the rows of written pages.
  uint8_t* sent_ = nullptr;
  // For each row of the picture: the copy's row is all zero, so that
  // comparing with it needs only the pixels' row read (rows the program
  // never draws in, most of a window that shows a label). Made with the
  // copy; false may also mean not known.
  bool* sentRowZero_ = nullptr;
  bool sentValid_ = false;       // sent_ holds the last present's area
  int wholeChangeStreak_ = 0;    // presents in a row that found nearly all of the area changed
  int presentsSinceCheck_ = 0;   // while the streak holds: presents since the last comparison
  // What Presented keeps of the change last taken: nothing, all of it, or
  // (keptRuns_ >= 0) only the rows of these written runs, the others being
  // zero in both the pixels and the copy.
  LayerDibChange pending_ = {};
  bool keepPending_ = false;
  int keptRuns_ = -1;
  LayerWrittenRun runs_[kMaxWrittenRuns] = {};
};
