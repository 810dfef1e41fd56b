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

}  // namespace

uint8_t* LayerAllocateDibMemory(size_t bytes) {
  void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return memory == MAP_FAILED ? nullptr : static_cast<uint8_t*>(memory);
}

void LayerFreeDibMemory(uint8_t* memory, size_t bytes) {
  // Unmapping ends the registration with the userfaultfd too.
  if (memory != nullptr) munmap(memory, bytes);
}

bool LayerWatchDibWrites(uint8_t* memory, size_t bytes) {
  if (!OpenWatch()) return false;
  const uint64_t length = (bytes + static_cast<size_t>(getpagesize()) - 1) &
                          ~static_cast<uint64_t>(getpagesize() - 1);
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
  return true;
}

void LayerArmDibWrites(uint8_t* memory, size_t bytes) {
  uffdio_writeprotect arm = {};
  arm.range = {reinterpret_cast<uint64_t>(memory), (bytes + static_cast<size_t>(getpagesize()) - 1) &
                                                       ~static_cast<uint64_t>(getpagesize() - 1)};
  arm.mode = UFFDIO_WRITEPROTECT_MODE_WP;
  ioctl(FaultFile, UFFDIO_WRITEPROTECT, &arm);
}

int LayerTakeDibWrites(uint8_t* memory, size_t bytes, LayerWrittenRun* runs, int maxRuns) {
  constexpr int kRegions = 64;
  PageRegion regions[kRegions];
  const uint64_t start = reinterpret_cast<uint64_t>(memory);
  const uint64_t length = (bytes + static_cast<size_t>(getpagesize()) - 1) &
                          ~static_cast<uint64_t>(getpagesize() - 1);
  PageScan scan = {};
  scan.size = sizeof scan;
  scan.flags = kScanWriteProtectMatching | kScanCheckAsync;
  scan.start = start;
  scan.end = start + length;
  scan.vec = reinterpret_cast<uint64_t>(regions);
  scan.vecLength = static_cast<uint64_t>(maxRuns < kRegions ? maxRuns : kRegions);
  scan.categoryMask = kPageIsWritten;
  scan.returnMask = kPageIsWritten;
  const long found = ioctl(PagemapFile, kPagemapScan, &scan);
  if (found < 0) {
    // Nothing is known: everything may have been written.
    runs[0] = {0, bytes};
    return 1;
  }
  int count = 0;
  for (long i = 0; i < found; ++i) {
    runs[count].begin = static_cast<size_t>(regions[i].start - start);
    runs[count].end = static_cast<size_t>(regions[i].end - start);
    if (runs[count].end > bytes) runs[count].end = bytes;
    ++count;
  }
  // Out of room before the end: what was not looked at counts as written,
  // and stays noted as written until a scan reaches it.
  if (scan.walkEnd < start + length && count > 0) {
    runs[count - 1].end = bytes;
  }
  return count;
}
