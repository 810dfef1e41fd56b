// GDI32: device contexts, 32-bit DIB sections, text in the layer's own
// 8 x 16 font, and the block transfer from a memory DC to a window.
//
// A DIB section's pixels lie in ordinary memory that the program may write
// through the pointer CreateDIBSection hands out, at any time and by any
// means (its own stores, a read() from a file, another library). Each DIB
// therefore has a change tracker (dib_change_tracker.h) that finds what
// changed since its last transfer, and BitBlt has the backend present just
// the rectangle that holds every change. Anything that may have spoilt the
// window's content (an expose, a map, a resize, another bitmap) makes it
// send the whole area.
//
// Memory that cannot be had fails the call as on Windows: no DC, no DIB
// section, or a transfer that returns FALSE having drawn nothing. The
// pixels and the copy of what was sent are mapped pages of their own, which
// go back to the system with the DIB.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/dib_write_watch.h"
#include "platform/include/layer_live_objects.h"
#include "platform/layer_font_8x16.h"
#include "platform/layer_memory.h"
#include "platform/layer_objects.h"
#include "platform/layer_pixels.h"

enum class LayerDcKind { kWindow, kMemory };

struct LayerDc {
  LayerDcKind kind;
  LayerWindow* window;  // window DCs: null once the window is destroyed
  LayerBitmap* bitmap;  // memory DCs: the selected DIB section, or null
  COLORREF textColour;
  COLORREF backgroundColour;
};

static std::vector<LayerDc*> Dcs;
static std::vector<LayerBitmap*> Bitmaps;
static uint64_t NextBitmapSerial = 1;
static bool WriteWatchAllowed = true;

void LayerAllowDibWriteWatch(bool allow) { WriteWatchAllowed = allow; }

// A new memory DC holds a 1 x 1 stock bitmap; SelectObject hands this
// handle out for it, and takes it back to deselect a DIB section.
static char DefaultBitmapAnchor;
static HGDIOBJ const kDefaultBitmap = &DefaultBitmapAnchor;

// ---- Lookups and counts.

static LayerDc* LayerFindDc(HDC hdc) {
  for (LayerDc* dc : Dcs)
    if (reinterpret_cast<HDC>(dc) == hdc) return dc;
  return nullptr;
}

static LayerBitmap* LayerFindBitmap(HGDIOBJ object) {
  for (LayerBitmap* bitmap : Bitmaps)
    if (static_cast<HGDIOBJ>(bitmap) == object) return bitmap;
  return nullptr;
}

LayerLiveObjects LayerCountLiveObjects() {
  int watched = 0;
  for (const LayerBitmap* bitmap : Bitmaps) watched += bitmap->changes.Watched();
  return {LayerLiveWindowCount(), static_cast<int>(Dcs.size()), static_cast<int>(Bitmaps.size()),
          watched, LayerBackendSharedMemorySegments()};
}

// Says once per kind of call what the layer does not provide, rather than
// doing nothing in silence.
static void LayerReportUnsupported(const char* what, bool* reported) {
  if (*reported) return;
  *reported = true;
  std::fprintf(stderr, "%s: %s is not provided by this layer\n", LayerProgramName(), what);
}

// ---- Device contexts.

static HDC LayerAddDc(LayerDcKind kind, LayerWindow* window) {
  // The defaults of a new DC: black text on a white background.
  LayerDc* dc = LayerNew<LayerDc>(kind, window, nullptr, RGB(0, 0, 0), RGB(255, 255, 255));
  if (dc == nullptr || !LayerAppend(Dcs, dc)) {
    delete dc;
    return NULL;
  }
  return reinterpret_cast<HDC>(dc);
}

static void LayerRemoveDc(LayerDc* dc) {
  if (dc->bitmap != nullptr) --dc->bitmap->selectedCount;
  std::erase(Dcs, dc);
  delete dc;
}

HDC LayerCreateWindowDc(LayerWindow* window) { return LayerAddDc(LayerDcKind::kWindow, window); }

bool LayerReleaseWindowDc(LayerWindow* window, HDC hdc) {
  LayerDc* dc = LayerFindDc(hdc);
  if (dc == nullptr || dc->kind != LayerDcKind::kWindow) return false;
  // A DC whose window is gone can still be released, whatever window is named.
  if (dc->window != nullptr && dc->window != window) return false;
  LayerRemoveDc(dc);
  return true;
}

void LayerForgetWindowDcs(LayerWindow* window) {
  for (LayerDc* dc : Dcs)
    if (dc->window == window) dc->window = nullptr;
}

HDC WINAPI CreateCompatibleDC(HDC hdc) {
  // Null means compatible with the screen; every DC here is.
  if (hdc != NULL && LayerFindDc(hdc) == nullptr) return NULL;
  return LayerAddDc(LayerDcKind::kMemory, nullptr);
}

BOOL WINAPI DeleteDC(HDC hdc) {
  LayerDc* dc = LayerFindDc(hdc);
  if (dc == nullptr || dc->kind != LayerDcKind::kMemory) return FALSE;  // window DCs: ReleaseDC
  LayerRemoveDc(dc);
  return TRUE;
}

COLORREF WINAPI SetTextColor(HDC hdc, COLORREF color) {
  LayerDc* dc = LayerFindDc(hdc);
  if (dc == nullptr) return CLR_INVALID;
  const COLORREF previous = dc->textColour;
  dc->textColour = color & 0x00FFFFFF;
  return previous;
}

COLORREF WINAPI SetBkColor(HDC hdc, COLORREF color) {
  LayerDc* dc = LayerFindDc(hdc);
  if (dc == nullptr) return CLR_INVALID;
  const COLORREF previous = dc->backgroundColour;
  dc->backgroundColour = color & 0x00FFFFFF;
  return previous;
}

HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ h) {
  LayerDc* dc = LayerFindDc(hdc);
  if (dc == nullptr || dc->kind != LayerDcKind::kMemory) return NULL;
  LayerBitmap* bitmap = nullptr;
  if (h != kDefaultBitmap) {
    bitmap = LayerFindBitmap(h);
    // Brushes, pens and fonts are not provided; and a bitmap can be selected
    // into one DC at a time.
    if (bitmap == nullptr || (bitmap->selectedCount > 0 && dc->bitmap != bitmap)) return NULL;
  }
  HGDIOBJ previous = dc->bitmap != nullptr ? static_cast<HGDIOBJ>(dc->bitmap) : kDefaultBitmap;
  if (dc->bitmap != nullptr) --dc->bitmap->selectedCount;
  dc->bitmap = bitmap;
  if (bitmap != nullptr) ++bitmap->selectedCount;
  return previous;
}

// ---- DIB sections.

// Only what the program asks for is provided: uncompressed 32-bit DIBs
// without a colour table, in memory the layer allocates. Any size whose
// pixels can be had is accepted, as on Windows: a window shows the part of a
// bitmap that falls within it, however large the bitmap.
HBITMAP WINAPI CreateDIBSection(HDC hdc, const BITMAPINFO* pbmi, UINT usage, void** ppvBits,
                                HANDLE hSection, DWORD) {
  if (ppvBits != NULL) *ppvBits = NULL;
  static bool reportedFormat = false;
  if (pbmi == NULL || (hdc != NULL && LayerFindDc(hdc) == nullptr)) return NULL;
  const BITMAPINFOHEADER& header = pbmi->bmiHeader;
  // A zero width or height makes no DIB, as on Windows (a minimised window);
  // nor does a negative width, which no DIB has: an invalid argument, not
  // a kind of DIB that the layer lacks.
  if (header.biWidth <= 0 || header.biHeight == 0) return NULL;
  if (usage != DIB_RGB_COLORS || hSection != NULL || header.biSize < sizeof(BITMAPINFOHEADER) ||
      header.biPlanes != 1 || header.biBitCount != 32 || header.biCompression != BI_RGB) {
    LayerReportUnsupported("CreateDIBSection other than 32-bit BI_RGB", &reportedFormat);
    return NULL;
  }
  // A height of INT_MIN names no size that an int holds.
  if (header.biHeight == INT32_MIN) return NULL;
  const uint64_t width = static_cast<uint64_t>(header.biWidth);
  const uint64_t height =
      static_cast<uint64_t>(header.biHeight < 0 ? -header.biHeight : header.biHeight);
  // Both below 2^31, so the product of 4 x width x height fits in 64 bits.
  const uint64_t bytes = 4 * width * height;
  if (bytes > SIZE_MAX) return NULL;

  // A new DIB section starts all zero (black). Memory that cannot be had
  // makes no DIB, as on Windows.
  uint8_t* bits = LayerAllocateDibMemory(static_cast<size_t>(bytes));
  if (bits == nullptr) return NULL;
  LayerBitmap* bitmap = LayerNew<LayerBitmap>();
  if (bitmap == nullptr || !LayerAppend(Bitmaps, bitmap)) {
    delete bitmap;
    LayerFreeDibMemory(bits, static_cast<size_t>(bytes));
    return NULL;
  }
  bitmap->width = static_cast<int>(width);
  bitmap->height = static_cast<int>(height);
  bitmap->bottomUp = header.biHeight > 0;
  bitmap->bits = bits;
  bitmap->bytes = static_cast<size_t>(bytes);
  bitmap->changes.Track(bits, bitmap->bytes, bitmap->width, bitmap->height, bitmap->bottomUp,
                        WriteWatchAllowed);
  bitmap->serial = NextBitmapSerial++;
  if (ppvBits != NULL) *ppvBits = bitmap->bits;
  return reinterpret_cast<HBITMAP>(bitmap);
}

BOOL WINAPI DeleteObject(HGDIOBJ ho) {
  LayerBitmap* bitmap = LayerFindBitmap(ho);
  if (bitmap == nullptr || bitmap->selectedCount > 0) return FALSE;
  LayerFreeDibMemory(bitmap->bits, bitmap->bytes);
  std::erase(Bitmaps, bitmap);
  delete bitmap;  // and with it the tracker's copy of what was sent
  return TRUE;
}

// ---- Text.

// A COLORREF is 0x00BBGGRR; the DIB's (and the server's) pixel is 0x00RRGGBB.
static uint32_t LayerPixelOf(COLORREF colour) {
  return (static_cast<uint32_t>(GetRValue(colour)) << 16) |
         (static_cast<uint32_t>(GetGValue(colour)) << 8) | GetBValue(colour);
}

static uint32_t* LayerPictureRow(LayerBitmap* bitmap, int y) {
  return reinterpret_cast<uint32_t*>(bitmap->bits) +
         LayerPictureRowOffset(bitmap->width, bitmap->height, bitmap->bottomUp, y);
}

// For each half of a glyph row (four bits, the most significant leftmost):
// each of its four pixels all ones where its bit is set, else zero.
struct LayerHalfRowMasks {
  uint32_t pixels[16][4];
};
static constexpr LayerHalfRowMasks kLayerHalfRowMasks = [] {
  LayerHalfRowMasks masks = {};
  for (unsigned half = 0; half < 16; ++half)
    for (unsigned column = 0; column < 4; ++column)
      masks.pixels[half][column] = ((half >> (3 - column)) & 1u) != 0 ? ~0u : 0u;
  return masks;
}();

// Draws one opaque character cell with its top-left corner at (left, top).
// Each pixel is the background with the colours' difference laid over it
// where the glyph's bit is set, through the masks of the row's two halves:
// no branch per pixel, and a whole row of eight pixels put together and
// stored at once.
static void LayerDrawGlyph(LayerBitmap* bitmap, int left, int top, unsigned char character,
                           uint32_t foreground, uint32_t background) {
  static_assert(kLayerFontWidth == 8, "a glyph row is two halves of four pixels");
  const uint8_t* glyph = LayerFontGlyph(character);
  const uint32_t difference = foreground ^ background;
  const int firstColumn = std::max(0, -left);
  const int endColumn = std::min(kLayerFontWidth, bitmap->width - left);
  const bool wholeRow = firstColumn == 0 && endColumn == kLayerFontWidth;
  for (int row = std::max(0, -top); row < kLayerFontHeight && top + row < bitmap->height; ++row) {
    uint32_t* pixels = LayerPictureRow(bitmap, top + row) + left;
    const uint32_t* leftHalf = kLayerHalfRowMasks.pixels[glyph[row] >> 4];
    const uint32_t* rightHalf = kLayerHalfRowMasks.pixels[glyph[row] & 15u];
    uint32_t cell[kLayerFontWidth];
    for (int column = 0; column < 4; ++column) {
      cell[column] = background ^ (difference & leftHalf[column]);
      cell[4 + column] = background ^ (difference & rightHalf[column]);
    }
    if (wholeRow) {
      std::memcpy(pixels, cell, sizeof cell);
    } else {
      for (int column = firstColumn; column < endColumn; ++column) pixels[column] = cell[column];
    }
  }
}

// Opaque cells in the DC's text and background colours, the reference point
// being the top-left corner of the first cell (TA_TOP | TA_LEFT).
BOOL WINAPI TextOutA(HDC hdc, int x, int y, LPCSTR lpString, int c) {
  static bool reportedWindowText = false;
  LayerDc* dc = LayerFindDc(hdc);
  if (dc == nullptr || c < 0 || (c > 0 && lpString == NULL)) return FALSE;
  if (dc->kind != LayerDcKind::kMemory) {
    LayerReportUnsupported("TextOutA on a window DC", &reportedWindowText);
    return FALSE;
  }
  LayerBitmap* bitmap = dc->bitmap;
  if (bitmap == nullptr) return TRUE;  // the 1 x 1 stock bitmap: nothing to see
  const int64_t right = static_cast<int64_t>(x) + static_cast<int64_t>(c) * kLayerFontWidth;
  const LayerRect area = LayerRectClip(x, y, right, static_cast<int64_t>(y) + kLayerFontHeight,
                                       {0, 0, bitmap->width, bitmap->height});
  if (LayerRectIsEmpty(area)) return TRUE;
  const uint32_t foreground = LayerPixelOf(dc->textColour);
  const uint32_t background = LayerPixelOf(dc->backgroundColour);
  // The cells wholly left of the bitmap are passed over at once.
  const int64_t firstCell = x < 0 ? -static_cast<int64_t>(x) / kLayerFontWidth : 0;
  for (int64_t i = firstCell; i < c; ++i) {
    const int64_t left = static_cast<int64_t>(x) + i * kLayerFontWidth;
    if (left >= bitmap->width) break;
    if (left + kLayerFontWidth <= 0) continue;
    LayerDrawGlyph(bitmap, static_cast<int>(left), y, static_cast<unsigned char>(lpString[i]),
                   foreground, background);
  }
  return TRUE;
}

// ---- Block transfer.

// Whether the window still shows what the bitmap's last transfer sent it,
// filling `area` (window coordinates) from the same place of the bitmap:
// then only what changed in the bitmap since needs sending.
static bool LayerWindowShowsLastTransfer(const LayerWindow* window, const LayerBitmap* bitmap,
                                         const LayerRect& area, int dx, int dy) {
  return !window->contentLost && window->shownBitmapSerial == bitmap->serial &&
         bitmap->lastUploadWindow == window && window->shownOffsetX == dx &&
         window->shownOffsetY == dy && LayerRectEqual(window->shownArea, area);
}

// Notes that the window shows `area` (window coordinates) of the bitmap,
// taken from the bitmap (dx, dy) further on.
static void LayerNoteShown(LayerWindow* window, LayerBitmap* bitmap, const LayerRect& area, int dx,
                           int dy) {
  bitmap->lastUploadWindow = window;
  window->shownBitmapSerial = bitmap->serial;
  window->shownArea = area;
  window->shownOffsetX = dx;
  window->shownOffsetY = dy;
  // What an unmapped window is sent is lost; the map will ask for all of it.
  if (window->mapped) window->contentLost = false;
}

// Only what the program asks for is provided: SRCCOPY from a memory DC's DIB
// section to a window.
BOOL WINAPI BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop) {
  static bool reportedKind = false;
  LayerDc* destination = LayerFindDc(hdc);
  LayerDc* source = LayerFindDc(hdcSrc);
  if (destination == nullptr || source == nullptr) return FALSE;
  if (destination->kind != LayerDcKind::kWindow || source->kind != LayerDcKind::kMemory ||
      rop != SRCCOPY) {
    LayerReportUnsupported("BitBlt other than SRCCOPY from a memory DC to a window",
                           &reportedKind);
    return FALSE;
  }
  LayerWindow* window = destination->window;
  LayerBitmap* bitmap = source->bitmap;
  if (window == nullptr) return FALSE;
  if (bitmap == nullptr) return TRUE;  // the 1 x 1 stock bitmap is not drawn

  // 1. Clip. Bitmap coordinates are window coordinates plus (dx, dy). The
  // window area to fill: the one asked for, within the window and within
  // the bitmap; every sum in 64 bits, as the arguments may be anything.
  const int64_t dx64 = static_cast<int64_t>(x1) - x;
  const int64_t dy64 = static_cast<int64_t>(y1) - y;
  LayerRect area =
      LayerRectClip(x, y, static_cast<int64_t>(x) + cx, static_cast<int64_t>(y) + cy,
                    {0, 0, window->width, window->height});
  area = LayerRectClip(-dx64, -dy64, bitmap->width - dx64, bitmap->height - dy64, area);
  if (LayerRectIsEmpty(area)) return TRUE;
  // A point lies in both the window and the bitmap, so the offsets lie
  // between minus the window's size and the bitmap's: they fit in an int.
  const int dx = static_cast<int>(dx64);
  const int dy = static_cast<int>(dy64);

  // 2. Ask what changed since the last transfer: all of the area, unless
  // the window still shows that transfer.
  LayerDibChange change;
  if (!bitmap->changes.TakeChanges(LayerRectOffset(area, dx, dy),
                                   LayerWindowShowsLastTransfer(window, bitmap, area, dx, dy),
                                   &change))
    return FALSE;  // no memory for the copy of what was sent

  // 3. Present it.
  if (!LayerRectIsEmpty(change.area) &&
      !LayerBackendPresent(window->backend, change.pixels, LayerRectOffset(change.area, -dx, -dy),
                           dx, dy)) {
    // Its staging memory could not be had: nothing was drawn, and what the
    // window shows is no longer known, so the next transfer sends it all
    // (and until then the copy is not written: a window too big for the
    // memory costs little per frame).
    window->contentLost = true;
    return FALSE;
  }

  // 4. Remember: the tracker what was sent, the window what it shows.
  bitmap->changes.Presented();
  LayerNoteShown(window, bitmap, area, dx, dy);
  return TRUE;
}
