// The layer's own query, beside the Win32 names: how many of the objects that
// stand behind Win32 handles are alive right now. Tests read it to show that
// nothing leaks.
#pragma once

struct LayerLiveObjects {
  int windows;                // created and not yet destroyed
  int deviceContexts;         // from GetDC or CreateCompatibleDC, not yet released or deleted
  int bitmaps;                // DIB sections not yet deleted
  int watchedBitmaps;         // of those, the ones whose pages the kernel watches for writes
  int sharedMemorySegments;   // MIT-SHM segments (of either kind) attached to the X server,
                              // or on Wayland the memory files of windows' buffers
};

LayerLiveObjects LayerCountLiveObjects();

// With false, later DIB sections use plain XPutImage uploads, as on a remote
// display; with true, MIT-SHM again where the server offers it. Tests use it
// to run the fallback path on a local server.
void LayerAllowSharedMemory(bool allow);

// With false, later staging areas of the presents are System V segments even
// where the server takes memory files, as on a server older than MIT-SHM
// 1.2; with true, memory files again where it does. Tests use it to run the
// older path on a newer server.
void LayerAllowSharedMemoryFiles(bool allow);

// With false, later DIB sections are not watched for writes by the kernel
// and every transfer compares all of the area with what was last sent, as
// where the kernel offers no watch; with true, they are watched where it
// does. Tests use it to run both ways.
void LayerAllowDibWriteWatch(bool allow);
