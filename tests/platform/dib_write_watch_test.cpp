// The kernel's watch of a DIB's pages on its own: every look reports every
// page written since the last one, whoever wrote it, at every look of a long
// run of frames like the program's, which write the same few pages (the
// label) every frame, so that those pages are left unarmed, and now and then
// others; frames that leave the label alone, a read() into its pages, and a
// run longer than an unarmed run lasts are among them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <random>
#include <vector>

#include "platform/dib_write_watch.h"

namespace {

constexpr size_t kPage = 4096;
constexpr size_t kPages = 96;
constexpr size_t kBytes = kPages * kPage - 100;  // the last page not whole
constexpr int kMaxRuns = 8;

// The pages that the runs of one look call written.
std::vector<bool> PagesReported(const LayerWrittenRun* runs, int count) {
  std::vector<bool> reported(kPages, false);
  size_t last = 0;
  for (int i = 0; i < count; ++i) {
    EXPECT_LT(runs[i].begin, runs[i].end);
    EXPECT_LE(runs[i].end, kBytes);
    EXPECT_GE(runs[i].begin, last) << "runs out of order";
    last = runs[i].end;
    for (size_t page = runs[i].begin / kPage; page * kPage < runs[i].end; ++page) reported[page] = true;
  }
  return reported;
}

TEST(DibWriteWatchTest, EveryLookReportsEveryPageWrittenSinceTheLast) {
  uint8_t* memory = LayerAllocateDibMemory(kBytes);
  ASSERT_NE(memory, nullptr);
  if (!LayerWatchDibWrites(memory, kBytes)) {
    LayerFreeDibMemory(memory, kBytes);
    GTEST_SKIP() << "the kernel here offers no watch of pages for writes (userfaultfd's "
                    "asynchronous write protection and PAGEMAP_SCAN, Linux 6.7)";
  }
  int pipes[2];
  ASSERT_EQ(pipe(pipes), 0);
  std::mt19937 random(20270102);
  // Labels at the start, the middle and the end of the memory, each for a
  // stretch of frames longer than an unarmed run lasts.
  const size_t labels[] = {0, 40, kPages - 8};
  for (int frame = 0; frame < 3 * 150; ++frame) {
    SCOPED_TRACE(::testing::Message() << "frame " << frame);
    std::vector<bool> written(kPages, false);
    const auto store = [&](size_t page, size_t offset) {
      memory[page * kPage + offset] = static_cast<uint8_t>(random());
      written[page] = true;
    };
    const size_t label = labels[frame / 150];
    const unsigned kind = random() % 8;
    if (kind != 0) {  // the label, its eight pages, as TextOutA draws it
      for (size_t page = label; page < label + 8; ++page) store(page, page == kPages - 1 ? 7 : 900);
    }
    if (kind == 1) {  // a read() into a page of the label
      const size_t page = label + random() % 8;
      const uint8_t byte = 0x5A;
      ASSERT_EQ(write(pipes[1], &byte, 1), 1);
      ASSERT_EQ(read(pipes[0], memory + page * kPage + 3, 1), 1);
      written[page] = true;
    }
    if (kind == 2 || kind == 3) {  // a few pages elsewhere, by the program and by read()
      for (unsigned n = 1 + random() % 3; n-- > 0;) store(random() % kPages, 11);
      const size_t page = random() % kPages;
      const uint8_t byte = 0xA5;
      ASSERT_EQ(write(pipes[1], &byte, 1), 1);
      ASSERT_EQ(read(pipes[0], memory + page * kPage, 1), 1);
      written[page] = true;
    }
    if (kind == 4) {  // more runs than a look takes
      for (size_t page = 1; page < kPages; page += 5) store(page, 0);
    }
    LayerWrittenRun runs[kMaxRuns];
    const int count = LayerTakeDibWrites(memory, kBytes, runs, kMaxRuns);
    ASSERT_GE(count, 0);
    ASSERT_LE(count, kMaxRuns);
    const std::vector<bool> reported = PagesReported(runs, count);
    for (size_t page = 0; page < kPages; ++page)
      ASSERT_TRUE(reported[page] || !written[page]) << "page " << page << " written, not reported";
  }
  close(pipes[0]);
  close(pipes[1]);
  LayerFreeDibMemory(memory, kBytes);
}

}  // namespace
