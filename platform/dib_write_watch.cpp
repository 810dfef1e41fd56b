// DIB write watching over userfaultfd in its asynchronous write-protect mode
// and the pagemap file's PAGEMAP_SCAN, as the Linux manual pages
// userfaultfd(2), UFFDIO_API(2const), UFFDIO_REGISTER(2const),
// UFFDIO_WRITEPROTECT(2const) and PAGEMAP_SCAN(2const) describe them. In that
// mode a write to a protected page takes no signal and no helper: the kernel
// lifts the protection and notes the page, for the program's own stores and
// for its own copies into user memory alike. The build machine's kernel
// headers may predate these interfaces, so the few values they need are
// spelt out here as the manual pages give them.
#include "platform/dib_write_watch.h"

#include <fcntl.h>
#include <linux/userfaultfd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "platform/layer_memory.h"

namespace {

constexpr uint64_t kFeatureWriteProtectUnpopulated = 1u << 13;  // UFFD_FEATURE_WP_UNPOPULATED
constexpr uint64_t kFeatureWriteProtectAsync = 1u << 15;        // UFFD_FEATURE_WP_ASYNC
constexpr uint64_t kScanWriteProtectMatching = 1u << 0;         // PM_SCAN_WP_MATCHING
constexpr uint64_t kScanCheckAsync = 1u << 1;                   // PM_SCAN_CHECK_WPASYNC
constexpr uint64_t kPageIsWritten = 1u << 1;                    // PAGE_IS_WRITTEN

struct PageRegion {  // struct page_region
  uint64_t start;
  uint64_t end;
  uint64_t categories;
};

struct PageScan {  // struct pm_scan_arg
  uint64_t size;
  uint64_t flags;
  uint64_t start;
  uint64_t end;
  uint64_t walkEnd;
  uint64_t vec;
  uint64_t vecLength;
  uint64_t maxPages;
  uint64_t categoryInverted;
  uint64_t categoryMask;
  uint64_t categoryAnyOfMask;
  uint64_t returnMask;
};

const unsigned long kPagemapScan = _IOWR('f', 16, PageScan);

// The process's one userfaultfd and its pagemap file, opened at the first
// watch; -2 until then, -1 when the kernel offers no watch.
int FaultFile = -2;
int PagemapFile = -1;

bool OpenWatch() {
  if (FaultFile != -2) return FaultFile >= 0;
  FaultFile = -1;
  // User-mode faults only: allowed without privileges. The asynchronous
  // mode resolves kernel-mode writes by itself all the same.
  const int fault = static_cast<int>(syscall(SYS_userfaultfd, O_CLOEXEC | O_NONBLOCK | UFFD_USER_MODE_ONLY));
  if (fault < 0) return false;
  uffdio_api api = {};
  api.api = UFFD_API;
  api.features = kFeatureWriteProtectAsync | kFeatureWriteProtectUnpopulated;
  const int pagemap = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
  if (ioctl(fault, UFFDIO_API, &api) != 0 || pagemap < 0) {
    close(fault);
    if (pagemap >= 0) close(pagemap);
    return false;
  }
  FaultFile = fault;
  PagemapFile = pagemap;
  return true;
}

uint64_t PageRounded(size_t bytes) {
  return (bytes + static_cast<size_t>(getpagesize()) - 1) & ~static_cast<uint64_t>(getpagesize() - 1);
}

// A run of pages written at every look of late (the label a program draws
// each frame) costs a write fault per page and its arming again at every
// look, more than comparing those few pages with the copy does. Such a run
// is left unarmed: no look scans or arms it, and every look reports it as
// written, which is true or errs on the safe side, so that the caller
// compares it. After kHotLooks looks it is scanned again with the rest,
// which arms it, and it must earn its place anew.
constexpr uint64_t kMaxHotBytes = 16 * 4096;  // at most this much is compared in vain
constexpr int kLooksToHot = 4;                 // looks in a row that found the same run written
constexpr int kHotLooks = 64;

struct WatchedMemory {
  uint8_t* memory;
  // The run left unarmed, [hotBegin, hotEnd) from the memory's start; empty
  // when equal.
  uint64_t hotBegin = 0;
  uint64_t hotEnd = 0;
  int hotLooks = 0;
  // The run of at most kMaxHotBytes found written at the last looks, and at
  // how many in a row.
  uint64_t candidateBegin = 0;
  uint64_t candidateEnd = 0;
  int candidateLooks = 0;

  void Forget() {
    hotBegin = hotEnd = candidateBegin = candidateEnd = 0;
    hotLooks = candidateLooks = 0;
  }
};

// The watched memories; one missing for want of memory is watched all the
// same, only never with an unarmed run.
std::vector<WatchedMemory> Watched;

WatchedMemory* FindWatched(const uint8_t* memory) {
  for (WatchedMemory& watched : Watched)
    if (watched.memory == memory) return &watched;
  return nullptr;
}

// Scans [begin, end) of the memory at `start` for written pages, arming them
// again, into at most `room` regions. The number found, or -1; *walkEnd is
// where the scan stopped.
long ScanWritten(uint64_t start, uint64_t begin, uint64_t end, PageRegion* regions, int room,
                 uint64_t* walkEnd) {
  PageScan scan = {};
  scan.size = sizeof scan;
  scan.flags = kScanWriteProtectMatching | kScanCheckAsync;
  scan.start = start + begin;
  scan.end = start + end;
  scan.vec = reinterpret_cast<uint64_t>(regions);
  scan.vecLength = static_cast<uint64_t>(room);
  scan.categoryMask = kPageIsWritten;
  scan.returnMask = kPageIsWritten;
  const long found = ioctl(PagemapFile, kPagemapScan, &scan);
  *walkEnd = scan.walkEnd - start;
  return found;
}

// After a look that scanned all of the memory: the run that may be left
// unarmed from the next look on.
void NoteWrittenRuns(WatchedMemory* watched, const LayerWrittenRun* runs, int count) {
  const LayerWrittenRun* small = nullptr;
  for (int i = 0; i < count && small == nullptr; ++i)
    if (runs[i].end - runs[i].begin <= kMaxHotBytes) small = &runs[i];
  if (small == nullptr) {
    watched->Forget();
    return;
  }
  // Whole pages: the last run may end with the memory, short of a page.
  const uint64_t begin = small->begin;
  const uint64_t end = PageRounded(small->end);
  if (begin == watched->candidateBegin && end == watched->candidateEnd) {
    ++watched->candidateLooks;
  } else {
    watched->candidateBegin = begin;
    watched->candidateEnd = end;
    watched->candidateLooks = 1;
  }
  if (watched->candidateLooks >= kLooksToHot) {
    // Just armed by this look: the next write to each page faults once more,
    // and from then on none does.
    watched->hotBegin = begin;
    watched->hotEnd = end;
    watched->hotLooks = 0;
  }
}

}  // namespace

uint8_t* LayerAllocateDibMemory(size_t bytes) {
  void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return memory == MAP_FAILED ? nullptr : static_cast<uint8_t*>(memory);
}

void LayerFreeDibMemory(uint8_t* memory, size_t bytes) {
  // Unmapping ends the registration with the userfaultfd too.
  if (memory == nullptr) return;
  munmap(memory, bytes);
  std::erase_if(Watched, [memory](const WatchedMemory& watched) { return watched.memory == memory; });
}

bool LayerWatchDibWrites(uint8_t* memory, size_t bytes) {
  if (!OpenWatch()) return false;
  const uint64_t length = PageRounded(bytes);
  uffdio_register watch = {};
  watch.range = {reinterpret_cast<uint64_t>(memory), length};
  watch.mode = UFFDIO_REGISTER_MODE_WP;
  if (ioctl(FaultFile, UFFDIO_REGISTER, &watch) != 0) return false;
  uffdio_writeprotect arm = {};
  arm.range = watch.range;
  arm.mode = UFFDIO_WRITEPROTECT_MODE_WP;
  if (ioctl(FaultFile, UFFDIO_WRITEPROTECT, &arm) != 0) {
    uffdio_range range = watch.range;
    ioctl(FaultFile, UFFDIO_UNREGISTER, &range);
    return false;
  }
  LayerAppend(Watched, WatchedMemory{memory});
  return true;
}

void LayerArmDibWrites(uint8_t* memory, size_t bytes) {
  uffdio_writeprotect arm = {};
  arm.range = {reinterpret_cast<uint64_t>(memory), PageRounded(bytes)};
  arm.mode = UFFDIO_WRITEPROTECT_MODE_WP;
  ioctl(FaultFile, UFFDIO_WRITEPROTECT, &arm);
  // The unarmed run too.
  if (WatchedMemory* watched = FindWatched(memory)) watched->Forget();
}

int LayerTakeDibWrites(uint8_t* memory, size_t bytes, LayerWrittenRun* runs, int maxRuns) {
  constexpr int kRegions = 64;
  PageRegion regions[kRegions];
  const uint64_t start = reinterpret_cast<uint64_t>(memory);
  const uint64_t length = PageRounded(bytes);
  WatchedMemory* watched = FindWatched(memory);
  if (watched != nullptr && watched->hotEnd > watched->hotBegin && ++watched->hotLooks > kHotLooks)
    watched->Forget();  // this look scans the run too, and so arms it
  const uint64_t hotBegin = watched != nullptr ? watched->hotBegin : 0;
  const uint64_t hotEnd = watched != nullptr ? watched->hotEnd : 0;
  const bool hot = hotEnd > hotBegin;

  // The runs in order: those written before the unarmed run, the unarmed
  // run, those written after it; runs that meet are one.
  int count = 0;
  const auto add = [&](uint64_t begin, uint64_t end) {
    if (count > 0 && runs[count - 1].end == begin) {
      runs[count - 1].end = end;
    } else {
      runs[count++] = {static_cast<size_t>(begin), static_cast<size_t>(end)};
    }
  };
  const uint64_t parts[2][2] = {{0, hot ? hotBegin : length}, {hot ? hotEnd : length, length}};
  for (int part = 0; part < 2; ++part) {
    const uint64_t begin = parts[part][0];
    const uint64_t end = parts[part][1];
    if (begin < end) {
      // Room is kept for the unarmed run after the first part.
      const int room = std::min(kRegions, maxRuns - count - (part == 0 && hot ? 1 : 0));
      uint64_t walkEnd = begin;
      const long found = room > 0 ? ScanWritten(start, begin, end, regions, room, &walkEnd) : 0;
      if (found < 0 || (walkEnd < end && count + found == 0)) {
        // Nothing is known: everything may have been written.
        if (watched != nullptr) watched->Forget();
        runs[0] = {0, bytes};
        return 1;
      }
      for (long i = 0; i < found; ++i) add(regions[i].start - start, regions[i].end - start);
      // Out of room before the end: what was not looked at counts as
      // written, and stays noted as written until a scan reaches it.
      if (walkEnd < end) {
        runs[count - 1].end = bytes;
        return count;
      }
    }
    if (part == 0 && hot) add(hotBegin, hotEnd);
  }
  if (count > 0 && runs[count - 1].end > bytes) runs[count - 1].end = bytes;
  if (watched != nullptr && !hot) NoteWrittenRuns(watched, runs, count);
  return count;
}
