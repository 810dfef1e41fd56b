// GDI32: device contexts, 32-bit DIB sections, text in the layer's own
// 8 x 16 font, and the block transfer from a memory DC to a window.
//
// A DIB section is a ZPixmap XImage over the DIB's own memory: in a MIT-SHM
// segment attached to the server when it can be, else in ordinary memory.
// Its bytes (blue, green, red, reserved) are the server's native 32-bit
// pixels, so nothing is converted. Only this file writes the pixels, so it
// keeps the area written since the last upload, and BitBlt sends just that
// while the window still shows the rest; anything that may have spoilt the
// window's content (Expose, a map, a resize) makes it send everything.
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/include/layer_live_objects.h"
#include "platform/layer_font_8x16.h"
#include "platform/layer_objects.h"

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
static int SharedMemorySegments = 0;
static uint64_t NextBitmapSerial = 1;

// A new memory DC holds a 1 x 1 stock bitmap; SelectObject hands this
// handle out for it, and takes it back to deselect a DIB section.
static char DefaultBitmapAnchor;
static HGDIOBJ const kDefaultBitmap = &DefaultBitmapAnchor;

// ---- Rectangles.

LayerRect LayerRectUnion(const LayerRect& a, const LayerRect& b) {
  if (LayerRectIsEmpty(a)) return b;
  if (LayerRectIsEmpty(b)) return a;
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
          std::max(a.bottom, b.bottom)};
}

LayerRect LayerRectIntersection(const LayerRect& a, const LayerRect& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
          std::min(a.bottom, b.bottom)};
}

static bool LayerRectEqual(const LayerRect& a, const LayerRect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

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
  return {LayerLiveWindowCount(), static_cast<int>(Dcs.size()), static_cast<int>(Bitmaps.size()),
          SharedMemorySegments};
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
  LayerDc* dc = new LayerDc{kind, window, nullptr, RGB(0, 0, 0), RGB(255, 255, 255)};
  Dcs.push_back(dc);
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

// Puts the image in a new shared-memory segment attached to the server.
static bool LayerMakeSharedImage(const LayerX11Connection& x, LayerBitmap* bitmap) {
  XImage* image = XShmCreateImage(x.display, x.visual, static_cast<unsigned>(x.depth), ZPixmap,
                                  nullptr, &bitmap->segment, static_cast<unsigned>(bitmap->width),
                                  static_cast<unsigned>(bitmap->height));
  if (image == nullptr) return false;
  // A DIB row of 32-bit pixels is width x 4 bytes with no gap; the image
  // must lie the same way over the same bytes.
  if (image->bits_per_pixel != 32 || image->bytes_per_line != bitmap->width * 4) {
    XDestroyImage(image);
    return false;
  }
  const size_t bytes = static_cast<size_t>(image->bytes_per_line) * bitmap->height;
  bitmap->segment.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (bitmap->segment.shmid < 0) {
    XDestroyImage(image);
    return false;
  }
  void* address = shmat(bitmap->segment.shmid, nullptr, 0);
  if (address == reinterpret_cast<void*>(-1)) {
    shmctl(bitmap->segment.shmid, IPC_RMID, nullptr);
    XDestroyImage(image);
    return false;
  }
  bitmap->segment.shmaddr = static_cast<char*>(address);
  image->data = bitmap->segment.shmaddr;
  if (!LayerX11AttachSharedMemory(&bitmap->segment)) {  // marks the segment for removal
    shmdt(address);
    image->data = nullptr;
    XDestroyImage(image);
    return false;
  }
  // A new segment is zero-filled by the kernel: the DIB starts black.
  bitmap->image = image;
  bitmap->bits = static_cast<uint8_t*>(address);
  bitmap->usesSharedMemory = true;
  ++SharedMemorySegments;
  return true;
}

// The fallback: the pixels in ordinary memory, sent with XPutImage.
static bool LayerMakePlainImage(const LayerX11Connection& x, LayerBitmap* bitmap) {
  const size_t bytes = static_cast<size_t>(bitmap->width) * 4 * bitmap->height;
  uint8_t* bits = static_cast<uint8_t*>(std::calloc(bytes, 1));
  if (bits == nullptr) return false;
  XImage* image = XCreateImage(x.display, x.visual, static_cast<unsigned>(x.depth), ZPixmap, 0,
                               reinterpret_cast<char*>(bits), static_cast<unsigned>(bitmap->width),
                               static_cast<unsigned>(bitmap->height), 32, bitmap->width * 4);
  if (image == nullptr) {
    std::free(bits);
    return false;
  }
  image->byte_order = LSBFirst;  // the DIB's order, which the server shares
  bitmap->image = image;
  bitmap->bits = bits;
  bitmap->usesSharedMemory = false;
  return true;
}

// Only what the program asks for is provided: uncompressed 32-bit DIBs
// without a colour table, in memory the layer allocates.
HBITMAP WINAPI CreateDIBSection(HDC hdc, const BITMAPINFO* pbmi, UINT usage, void** ppvBits,
                                HANDLE hSection, DWORD) {
  if (ppvBits != NULL) *ppvBits = NULL;
  static bool reportedFormat = false;
  if (pbmi == NULL || (hdc != NULL && LayerFindDc(hdc) == nullptr)) return NULL;
  const BITMAPINFOHEADER& header = pbmi->bmiHeader;
  // A zero width or height makes no DIB, as on Windows (a minimised window).
  if (header.biWidth == 0 || header.biHeight == 0) return NULL;
  if (usage != DIB_RGB_COLORS || hSection != NULL || header.biSize < sizeof(BITMAPINFOHEADER) ||
      header.biPlanes != 1 || header.biBitCount != 32 || header.biCompression != BI_RGB ||
      header.biWidth < 0) {
    LayerReportUnsupported("CreateDIBSection other than 32-bit BI_RGB", &reportedFormat);
    return NULL;
  }
  const int64_t width = header.biWidth;
  const int64_t height = header.biHeight < 0 ? -static_cast<int64_t>(header.biHeight)
                                             : header.biHeight;
  // X images are at most 65535 pixels a side and Xlib computes in int.
  if (width > 32767 || height > 32767) return NULL;

  const LayerX11Connection& x = LayerX11Connect();
  LayerBitmap* bitmap = new LayerBitmap{};
  bitmap->width = static_cast<int>(width);
  bitmap->height = static_cast<int>(height);
  bitmap->bottomUp = header.biHeight > 0;
  bitmap->serial = NextBitmapSerial++;
  const bool made = (x.sharedMemory && LayerMakeSharedImage(x, bitmap)) ||
                    LayerMakePlainImage(x, bitmap);
  if (!made) {
    delete bitmap;
    return NULL;
  }
  Bitmaps.push_back(bitmap);
  if (ppvBits != NULL) *ppvBits = bitmap->bits;
  return reinterpret_cast<HBITMAP>(bitmap);
}

// Waits until the server has read the last shared-memory upload, so that a
// write to the pixels cannot change a frame on its way to the screen. The
// server reads the segment while it executes the request, so a round trip
// after it is enough.
static void LayerWaitForUpload(LayerBitmap* bitmap) {
  if (!bitmap->uploadPending) return;
  XSync(LayerX11ConnectionIfOpen()->display, False);
  bitmap->uploadPending = false;
}

BOOL WINAPI DeleteObject(HGDIOBJ ho) {
  LayerBitmap* bitmap = LayerFindBitmap(ho);
  if (bitmap == nullptr || bitmap->selectedCount > 0) return FALSE;
  Display* display = LayerX11ConnectionIfOpen()->display;
  if (bitmap->usesSharedMemory) {
    // The server keeps its own mapping until it detaches, so a pending
    // upload still reads valid pixels after our shmdt.
    XShmDetach(display, &bitmap->segment);
    shmdt(bitmap->segment.shmaddr);
    --SharedMemorySegments;
  } else {
    std::free(bitmap->bits);
  }
  bitmap->image->data = nullptr;  // freed above; XDestroyImage must not free it again
  XDestroyImage(bitmap->image);
  std::erase(Bitmaps, bitmap);
  delete bitmap;
  return TRUE;
}

// ---- Text.

// A COLORREF is 0x00BBGGRR; the DIB's (and the server's) pixel is 0x00RRGGBB.
static uint32_t LayerPixelOf(COLORREF colour) {
  return (static_cast<uint32_t>(GetRValue(colour)) << 16) |
         (static_cast<uint32_t>(GetGValue(colour)) << 8) | GetBValue(colour);
}

static uint32_t* LayerPictureRow(LayerBitmap* bitmap, int y) {
  const int memoryRow = bitmap->bottomUp ? bitmap->height - 1 - y : y;
  return reinterpret_cast<uint32_t*>(bitmap->bits) + static_cast<size_t>(memoryRow) * bitmap->width;
}

// Draws one opaque character cell with its top-left corner at (left, top).
static void LayerDrawGlyph(LayerBitmap* bitmap, int left, int top, unsigned char character,
                           uint32_t foreground, uint32_t background) {
  const uint8_t* glyph = LayerFontGlyph(character);
  const int firstColumn = std::max(0, -left);
  const int endColumn = std::min(kLayerFontWidth, bitmap->width - left);
  for (int row = std::max(0, -top); row < kLayerFontHeight && top + row < bitmap->height; ++row) {
    uint32_t* pixels = LayerPictureRow(bitmap, top + row) + left;
    const unsigned bits = glyph[row];
    for (int column = firstColumn; column < endColumn; ++column)
      pixels[column] = (bits & (0x80u >> column)) != 0 ? foreground : background;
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
  const LayerRect area = LayerRectIntersection(
      {x, y, static_cast<int>(std::min<int64_t>(right, bitmap->width)), y + kLayerFontHeight},
      {0, 0, bitmap->width, bitmap->height});
  if (LayerRectIsEmpty(area)) return TRUE;
  LayerWaitForUpload(bitmap);
  const uint32_t foreground = LayerPixelOf(dc->textColour);
  const uint32_t background = LayerPixelOf(dc->backgroundColour);
  for (int i = 0; i < c; ++i) {
    const int64_t left = static_cast<int64_t>(x) + static_cast<int64_t>(i) * kLayerFontWidth;
    if (left >= bitmap->width) break;
    if (left + kLayerFontWidth <= 0) continue;
    LayerDrawGlyph(bitmap, static_cast<int>(left), y, static_cast<unsigned char>(lpString[i]),
                   foreground, background);
  }
  bitmap->dirty = LayerRectUnion(bitmap->dirty, area);
  return TRUE;
}

// ---- Block transfer.

// Sends the window area `area` from the bitmap (bitmap x = window x + dx).
// The rows of a bottom-up DIB lie in memory in the reverse of the picture's
// order, so each picture row is its own request; a top-down DIB goes in one.
static void LayerPutArea(Display* display, const LayerWindow* window, LayerBitmap* bitmap,
                         const LayerRect& area, int dx, int dy) {
  const unsigned width = static_cast<unsigned>(area.right - area.left);
  const int sourceX = area.left + dx;
  const int rowsPerRequest = bitmap->bottomUp ? 1 : area.bottom - area.top;
  for (int y = area.top; y < area.bottom; y += rowsPerRequest) {
    const int pictureRow = y + dy;
    const int imageRow = bitmap->bottomUp ? bitmap->height - 1 - pictureRow : pictureRow;
    if (bitmap->usesSharedMemory) {
      XShmPutImage(display, window->xWindow, window->gc, bitmap->image, sourceX, imageRow,
                   area.left, y, width, static_cast<unsigned>(rowsPerRequest), False);
    } else {
      XPutImage(display, window->xWindow, window->gc, bitmap->image, sourceX, imageRow, area.left,
                y, width, static_cast<unsigned>(rowsPerRequest));
    }
  }
  bitmap->uploadPending = bitmap->usesSharedMemory;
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
  const int dx = x1 - x;
  const int dy = y1 - y;
  // The window area to fill: the one asked for, within the window and within
  // the bitmap.
  LayerRect area = LayerRectIntersection({x, y, x + cx, y + cy}, {0, 0, window->width, window->height});
  area = LayerRectIntersection(area, {-dx, -dy, bitmap->width - dx, bitmap->height - dy});
  if (LayerRectIsEmpty(area)) return TRUE;

  const bool windowShowsBitmap = !window->contentLost && window->shownBitmapSerial == bitmap->serial &&
                                 bitmap->lastUploadWindow == window && window->shownOffsetX == dx &&
                                 window->shownOffsetY == dy && LayerRectEqual(window->shownArea, area);
  LayerRect send = area;
  if (windowShowsBitmap) {
    const LayerRect& dirty = bitmap->dirty;
    send = LayerRectIntersection(area, {dirty.left - dx, dirty.top - dy, dirty.right - dx,
                                        dirty.bottom - dy});
  }
  if (!LayerRectIsEmpty(send)) LayerPutArea(LayerX11ConnectionIfOpen()->display, window, bitmap, send, dx, dy);

  bitmap->dirty = {0, 0, 0, 0};
  bitmap->lastUploadWindow = window;
  window->shownBitmapSerial = bitmap->serial;
  window->shownArea = area;
  window->shownOffsetX = dx;
  window->shownOffsetY = dy;
  // What an unmapped window is sent is lost; the map will ask for all of it.
  if (window->mapped) window->contentLost = false;
  return TRUE;
}
