// dib_pattern: a small Win32 program of the tests' own that draws into a
// 32-bit DIB section as real programs do, through the pixel pointer that
// CreateDIBSection hands back, and copies the whole DIB to its window with
// BitBlt on every paint message. The same source builds on the Linux layer
// and as a 32-bit Windows program with no C runtime, which runs under Wine as
// the reference. Every frame names itself in its pixels
// (dib_pattern_picture.h), so that whoever reads the window back can tell
// which frame it shows and whether all of it comes from that frame.
//
//   dib_pattern <mode> [topdown] [noshm]
//
//   fill     every pixel written through the pointer, every one new each frame
//   pixels   a few single pixels through the pointer, far apart, on black,
//            and the frame number through TextOutA in the top-left corner
//   mixed    every pixel through the pointer, then the frame number through
//            TextOutA over them
//   text     GDI alone: rows of TextOutA over the whole client area, text
//            and background in one colour that names the frame
//   topdown  a top-down DIB (negative height) instead of a bottom-up one
//   noshm    on the Linux layer: plain XPutImage uploads instead of MIT-SHM
//
// Window "DibPattern", 512 x 512, resizable; the DIB is rebuilt at every size
// change. Closing the window ends the program with exit code 0; an unknown
// mode ends it at once with exit code 2.
#include <windows.h>

#include "tests/dib_pattern/dib_pattern_picture.h"
#ifndef _WIN32
#include "platform/include/layer_live_objects.h"
#endif

extern "C" void ProgramEntry();

namespace {

struct PatternState {
  DibPatternMode mode;
  bool topDown;
  HWND window;
  HDC windowDc;
  HDC memoryDc;
  HBITMAP dib;
  uint32_t* bits;  // null while there is no DIB (an empty client area)
  int width;
  int height;
  uint32_t frame;  // frames drawn so far; the one being drawn is frame + 1
};

PatternState State;

// A row of text long enough to cross any client area up to 8192 pixels wide
// in a font at least 4 pixels wide.
constexpr int kTextRowLength = 2048;
char TextRow[kTextRowLength];

// ---- Command line.

bool WordIs(const char* word, int length, const char* expected) {
  int i = 0;
  for (; i < length; ++i)
    if (expected[i] == '\0' || word[i] != expected[i]) return false;
  return expected[i] == '\0';
}

// Reads the words after the program's own name, which may be quoted.
// Returns false for a word it does not know.
bool ReadCommandLine(const char* line) {
  State.mode = DibPatternMode::kFill;
  const char* p = line;
  if (*p == '"') {
    ++p;
    while (*p != '\0' && *p != '"') ++p;
    if (*p == '"') ++p;
  } else {
    while (*p != '\0' && *p != ' ' && *p != '\t') ++p;
  }
  for (;;) {
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '\0') return true;
    const char* word = p;
    while (*p != '\0' && *p != ' ' && *p != '\t') ++p;
    const int length = static_cast<int>(p - word);
    if (WordIs(word, length, "fill")) {
      State.mode = DibPatternMode::kFill;
    } else if (WordIs(word, length, "pixels")) {
      State.mode = DibPatternMode::kPixels;
    } else if (WordIs(word, length, "mixed")) {
      State.mode = DibPatternMode::kMixed;
    } else if (WordIs(word, length, "text")) {
      State.mode = DibPatternMode::kText;
    } else if (WordIs(word, length, "topdown")) {
      State.topDown = true;
    } else if (WordIs(word, length, "noshm")) {
#ifndef _WIN32
      LayerAllowSharedMemory(false);
#endif
    } else {
      return false;
    }
  }
}

// ---- The DIB.

void ReleaseDib() {
  DeleteDC(State.memoryDc);  // first, while the DIB is still selected into it
  State.memoryDc = NULL;
  State.bits = NULL;
  DeleteObject(State.dib);
  State.dib = NULL;
}

void RebuildDib() {
  ReleaseDib();
  RECT client;
  GetClientRect(State.window, &client);
  State.width = client.right;
  State.height = client.bottom;
  State.memoryDc = CreateCompatibleDC(State.windowDc);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = State.width;
  info.bmiHeader.biHeight = State.topDown ? -State.height : State.height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = NULL;
  State.dib = CreateDIBSection(State.memoryDc, &info, DIB_RGB_COLORS, &bits, NULL, 0);
  State.bits = static_cast<uint32_t*>(bits);
  SelectObject(State.memoryDc, State.dib);
  SetTextColor(State.memoryDc, RGB(204, 204, 255));
  SetBkColor(State.memoryDc, RGB(0, 0, 0));
}

// The picture's row y, wherever the DIB keeps it.
uint32_t* PictureRow(int y) {
  const int memoryRow = State.topDown ? y : State.height - 1 - y;
  return State.bits + static_cast<size_t>(memoryRow) * static_cast<size_t>(State.width);
}

// ---- Drawing.

// The whole pattern, row by row: the offsets of dib_pattern_picture.h, built
// up by additions rather than a multiplication per pixel.
void FillPattern(uint32_t frame) {
  for (int y = 0; y < State.height; ++y) {
    uint32_t* row = PictureRow(y);
    const uint32_t yTerm = static_cast<uint32_t>(y) * kDibPatternYFactor;
    uint32_t xTerm = 0;
    for (int x = 0; x < State.width; ++x) {
      row[x] = ((((xTerm ^ yTerm) >> 8) + frame) & 0xFFFFFFu);
      xTerm += kDibPatternXFactor;
    }
  }
}

void DrawLabel(uint32_t frame) {
  char text[kDibPatternLabelLength];
  DibPatternLabelText(frame, text);
  TextOutA(State.memoryDc, kDibPatternLabelX, kDibPatternLabelY, text, kDibPatternLabelLength);
}

void DrawSparsePixels(uint32_t frame) {
  for (int i = 0; i < kDibPatternSparsePixelCount; ++i) {
    int x;
    int y;
    DibPatternSparsePixel(i, State.width, State.height, &x, &y);
    PictureRow(y)[x] = DibPatternPixel(x, y, frame);
  }
}

void DrawTextRows(uint32_t frame) {
  const uint32_t background = DibPatternTextBackground(frame);
  // COLORREF is 0x00BBGGRR.
  const COLORREF colour = RGB((background >> 16) & 0xFF, (background >> 8) & 0xFF, background & 0xFF);
  SetBkColor(State.memoryDc, colour);
  SetTextColor(State.memoryDc, colour);
  int length = State.width / 4 + 2;
  if (length > kTextRowLength) length = kTextRowLength;
  for (int y = 0; y < State.height; y += kDibPatternTextRowHeight)
    TextOutA(State.memoryDc, 0, y, TextRow, length);
}

void DrawFrame() {
  if (State.bits == NULL) return;
  const uint32_t frame = ++State.frame;
  switch (State.mode) {
    case DibPatternMode::kFill:
      FillPattern(frame);
      break;
    case DibPatternMode::kPixels:
      DrawSparsePixels(frame);
      DrawLabel(frame);
      break;
    case DibPatternMode::kMixed:
      FillPattern(frame);
      DrawLabel(frame);
      break;
    case DibPatternMode::kText:
      DrawTextRows(frame);
      break;
  }
  BitBlt(State.windowDc, 0, 0, State.width, State.height, State.memoryDc, 0, 0, SRCCOPY);
}

LRESULT CALLBACK PatternWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  State.window = window;
  if (message == WM_CREATE) {
    State.windowDc = GetDC(window);
    return 0;
  }
  if (message == WM_SIZE) {
    RebuildDib();
    return 0;
  }
  if (message == WM_PAINT) {
    // Never validated: the next frame follows as soon as the queue is empty.
    DrawFrame();
    return 0;
  }
  if (message == WM_DESTROY) {
    ReleaseDib();
    ReleaseDC(window, State.windowDc);
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

int RunPatternWindow() {
  const char glyphs[] = "DibPattern 0123456789 ";
  for (int i = 0; i < kTextRowLength; ++i) TextRow[i] = glyphs[i % (sizeof glyphs - 1)];

  WNDCLASSEXA windowClass = {};
  windowClass.cbSize = sizeof(WNDCLASSEXA);
  windowClass.lpfnWndProc = PatternWindowProc;
  windowClass.hInstance = GetModuleHandleA(NULL);
  windowClass.hCursor = LoadCursorA(NULL, IDC_ARROW);
  windowClass.lpszClassName = "DibPatternClass";
  RegisterClassExA(&windowClass);
  HWND window = CreateWindowExA(0, "DibPatternClass", "DibPattern", WS_OVERLAPPEDWINDOW,
                                CW_USEDEFAULT, CW_USEDEFAULT, 512, 512, NULL, NULL,
                                windowClass.hInstance, NULL);
  ShowWindow(window, SW_SHOWNORMAL);
  UpdateWindow(window);
  MSG message;
  while (GetMessageA(&message, NULL, 0, 0) != 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return static_cast<int>(message.wParam);
}

}  // namespace

extern "C" void ProgramEntry() {
  if (!ReadCommandLine(GetCommandLineA())) ExitProcess(2);
  ExitProcess(static_cast<UINT>(RunPatternWindow()));
}
