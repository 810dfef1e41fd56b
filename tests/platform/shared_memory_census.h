// What shared memory of the layer's staging areas a process holds, read from
// /proc as any other process on the machine could read it.
#pragma once

#include <sys/types.h>

// System V shared-memory segments that the process `pid` created and that
// still exist (attached by anyone, or not yet removed).
int SystemVSegmentsCreatedBy(pid_t pid);
// Waits up to timeoutMs for the segments of `pid` to go (the server frees its
// side when it sees the connection close); returns how many are left.
int SystemVSegmentsLeftBy(pid_t pid, int timeoutMs);

// Mappings of the layer's staging memory files in process `pid` (the
// program's, or the X server's own mappings of them).
int StagingFileMappings(pid_t pid);
// Waits up to timeoutMs for the process to have no such mapping; returns
// how many are left.
int StagingFileMappingsLeft(pid_t pid, int timeoutMs);
// Open descriptors of process `pid` that refer to a staging memory file.
int StagingFileDescriptors(pid_t pid);
