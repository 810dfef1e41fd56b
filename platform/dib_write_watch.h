// The pages of a DIB section watched for writes by the kernel, as Windows
// watches a DIB section's memory: after the pages are armed, the first write
// to each one goes through at once, whether the program or the kernel (a
// read() into the pixels) makes it, and the kernel notes the page as
// written. Reading the notes arms the written pages again. Where the kernel
// offers no such watch (before Linux 6.7, or where userfaultfd is not
// allowed), LayerWatchDibWrites says so and the caller compares instead.
#pragma once

#include <cstddef>
#include <cstdint>

// Memory for pixels: page-aligned, zero-filled, or null. Freed with
// LayerFreeDibMemory, which also ends any watch on it.
uint8_t* LayerAllocateDibMemory(size_t bytes);
void LayerFreeDibMemory(uint8_t* memory, size_t bytes);

// Starts watching memory from LayerAllocateDibMemory, all pages armed.
// False when the kernel cannot watch it.
bool LayerWatchDibWrites(uint8_t* memory, size_t bytes);

// Arms every page again, forgetting which were written.
void LayerArmDibWrites(uint8_t* memory, size_t bytes);

// A run of written bytes, [begin, end), in whole pages from the memory's
// start.
struct LayerWrittenRun {
  size_t begin;
  size_t end;
};

// Fills `runs` (at most maxRuns) with the pages written since the pages were
// last armed, in order, and arms them again. Returns the number of runs;
// when there are more than maxRuns, the last run reaches to the end of the
// memory. A few pages found written at every look of late are left unarmed
// for a while, and reported as written at every look meanwhile, written or
// not: their faults and arming would cost more than comparing them.
int LayerTakeDibWrites(uint8_t* memory, size_t bytes, LayerWrittenRun* runs, int maxRuns);
