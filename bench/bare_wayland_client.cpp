// bare_wayland_client [full] [paced] [--title=T] [--app-id=A] [--count-file=F]
//
// The smallest honest wl_shm client, the peer that the program is measured
// against on Wayland and the client that the Wayland tests prove their tools
// with: a 512 x 512 xdg-shell toplevel (title "BareWaylandClient", app_id
// "velmoran-bare" unless given) drawn from three buffers of one memory-file
// pool. Whenever the compositor releases a buffer, the next frame is drawn
// into it and committed at once:
//   (default)  a label-sized block (16 characters of the layer's 8 x 16 font,
//              "FRAME " and the frame's number, RGB(204, 204, 255) on black)
//              at (2, 0), the rest black; only the block is damaged
//   full       every pixel, the DIB-pattern program's pattern of the frame
//              (tests/dib_pattern/dib_pattern_picture.h), all damaged
//   paced      waits for the compositor's frame callback as well, so that a
//              hidden window draws nothing
// Server-side decorations are asked for where the compositor offers them.
// With a count file, the client keeps its own count of commits there, an
// unsigned 64-bit number in this machine's byte order, so that a count from
// the compositor's side can be checked against it.
//
// Closed by the compositor: exit code 0. The compositor gone: one line on
// standard error, exit code 1. A bad argument or no compositor: exit code 2.
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/layer_font_8x16.h"
#include "tests/dib_pattern/dib_pattern_picture.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace {

constexpr int kWidth = 512;
constexpr int kHeight = 512;
constexpr int kStride = kWidth * 4;
constexpr int kBufferCount = 3;
constexpr int kLabelX = 2;
constexpr int kLabelY = 0;
constexpr int kLabelLength = 16;
constexpr uint32_t kLabelXrgb = 0x00CCCCFFu;

struct Client {
  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  wl_compositor* compositor = nullptr;
  wl_shm* shm = nullptr;
  xdg_wm_base* wmBase = nullptr;
  zxdg_decoration_manager_v1* decorationManager = nullptr;
  wl_surface* surface = nullptr;
  xdg_surface* xdgSurface = nullptr;
  xdg_toplevel* toplevel = nullptr;
  zxdg_toplevel_decoration_v1* decoration = nullptr;
  wl_callback* frameCallback = nullptr;  // paced: the one asked for last
  wl_buffer* buffers[kBufferCount] = {};
  uint32_t* pixels[kBufferCount] = {};
  bool busy[kBufferCount] = {};
  bool configured = false;
  bool closed = false;
  bool frameDue = true;  // paced: the last frame callback has come
  bool full = false;
  bool paced = false;
  uint32_t frame = 0;
  std::atomic<uint64_t> ownCount{0};
  std::atomic<uint64_t>* commits = &ownCount;
};

// ---- Drawing.

void DrawLabel(uint32_t* pixels, uint32_t frame) {
  char text[kLabelLength + 1];
  std::snprintf(text, sizeof text, "FRAME %010u", frame);
  for (int i = 0; i < kLabelLength; ++i) {
    const uint8_t* glyph = LayerFontGlyph(static_cast<unsigned char>(text[i]));
    for (int row = 0; row < kLayerFontHeight; ++row) {
      uint32_t* out = pixels + (kLabelY + row) * kWidth + kLabelX + i * kLayerFontWidth;
      for (int column = 0; column < kLayerFontWidth; ++column)
        out[column] = (glyph[row] & (0x80u >> column)) != 0 ? kLabelXrgb : 0u;
    }
  }
}

// The DIB-pattern program's fill, row by row, built up by additions.
void DrawPattern(uint32_t* pixels, uint32_t frame) {
  for (int y = 0; y < kHeight; ++y) {
    uint32_t* row = pixels + y * kWidth;
    const uint32_t yTerm = static_cast<uint32_t>(y) * kDibPatternYFactor;
    uint32_t xTerm = 0;
    for (int x = 0; x < kWidth; ++x) {
      row[x] = ((((xTerm ^ yTerm) >> 8) + frame) & 0xFFFFFFu);
      xTerm += kDibPatternXFactor;
    }
  }
}

void FrameDone(void* data, wl_callback* callback, uint32_t) {
  Client* client = static_cast<Client*>(data);
  client->frameDue = true;
  client->frameCallback = nullptr;
  wl_callback_destroy(callback);
}
const wl_callback_listener kFrameListener = {FrameDone};

// Draws the next frame into a free buffer and commits it; false when no
// buffer is free.
bool DrawAndCommit(Client* client) {
  int index = 0;
  while (index < kBufferCount && client->busy[index]) ++index;
  if (index == kBufferCount) return false;
  const uint32_t frame = ++client->frame;
  wl_surface_attach(client->surface, client->buffers[index], 0, 0);
  if (client->full) {
    DrawPattern(client->pixels[index], frame);
    wl_surface_damage_buffer(client->surface, 0, 0, kWidth, kHeight);
  } else {
    DrawLabel(client->pixels[index], frame);
    wl_surface_damage_buffer(client->surface, kLabelX, kLabelY, kLabelLength * kLayerFontWidth,
                             kLayerFontHeight);
  }
  if (client->paced) {
    client->frameDue = false;
    client->frameCallback = wl_surface_frame(client->surface);
    wl_callback_add_listener(client->frameCallback, &kFrameListener, client);
  }
  wl_surface_commit(client->surface);
  client->busy[index] = true;
  client->commits->fetch_add(1, std::memory_order_relaxed);
  return true;
}

// ---- Listeners.

void BufferReleased(void* data, wl_buffer* buffer) {
  Client* client = static_cast<Client*>(data);
  for (int i = 0; i < kBufferCount; ++i)
    if (client->buffers[i] == buffer) client->busy[i] = false;
}
const wl_buffer_listener kBufferListener = {BufferReleased};

void Ping(void*, xdg_wm_base* base, uint32_t serial) { xdg_wm_base_pong(base, serial); }
const xdg_wm_base_listener kWmBaseListener = {Ping};

void SurfaceConfigure(void* data, xdg_surface* surface, uint32_t serial) {
  xdg_surface_ack_configure(surface, serial);
  static_cast<Client*>(data)->configured = true;
}
const xdg_surface_listener kSurfaceListener = {SurfaceConfigure};

// The surface keeps its size whatever the compositor suggests.
void ToplevelConfigure(void*, xdg_toplevel*, int32_t, int32_t, wl_array*) {}
void ToplevelClose(void* data, xdg_toplevel*) { static_cast<Client*>(data)->closed = true; }
void ToplevelBounds(void*, xdg_toplevel*, int32_t, int32_t) {}
void ToplevelCapabilities(void*, xdg_toplevel*, wl_array*) {}
const xdg_toplevel_listener kToplevelListener = {ToplevelConfigure, ToplevelClose, ToplevelBounds,
                                                 ToplevelCapabilities};

void DecorationConfigure(void*, zxdg_toplevel_decoration_v1*, uint32_t) {}
const zxdg_toplevel_decoration_v1_listener kDecorationListener = {DecorationConfigure};

uint32_t Lowest(uint32_t a, uint32_t b) { return a < b ? a : b; }

void Global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
  Client* client = static_cast<Client*>(data);
  if (std::strcmp(interface, wl_compositor_interface.name) == 0) {
    client->compositor = static_cast<wl_compositor*>(
        wl_registry_bind(registry, name, &wl_compositor_interface, Lowest(version, 4)));
  } else if (std::strcmp(interface, wl_shm_interface.name) == 0) {
    client->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
  } else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0) {
    client->wmBase = static_cast<xdg_wm_base*>(
        wl_registry_bind(registry, name, &xdg_wm_base_interface, Lowest(version, 5)));
    xdg_wm_base_add_listener(client->wmBase, &kWmBaseListener, client);
  } else if (std::strcmp(interface, zxdg_decoration_manager_v1_interface.name) == 0) {
    client->decorationManager = static_cast<zxdg_decoration_manager_v1*>(
        wl_registry_bind(registry, name, &zxdg_decoration_manager_v1_interface, 1));
  }
}
void GlobalRemoved(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistryListener = {Global, GlobalRemoved};

// ---- Setting up.

bool MakeBuffers(Client* client) {
  const size_t size = static_cast<size_t>(kStride) * kHeight * kBufferCount;
  const int file = memfd_create("bare_wayland_client", MFD_CLOEXEC);
  if (file < 0 || ftruncate(file, static_cast<off_t>(size)) != 0) return false;
  void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
  if (memory == MAP_FAILED) return false;
  wl_shm_pool* pool = wl_shm_create_pool(client->shm, file, static_cast<int32_t>(size));
  close(file);
  for (int i = 0; i < kBufferCount; ++i) {
    const int offset = i * kStride * kHeight;
    client->buffers[i] = wl_shm_pool_create_buffer(pool, offset, kWidth, kHeight, kStride, WL_SHM_FORMAT_XRGB8888);
    client->pixels[i] = reinterpret_cast<uint32_t*>(static_cast<char*>(memory) + offset);
    wl_buffer_add_listener(client->buffers[i], &kBufferListener, client);
  }
  wl_shm_pool_destroy(pool);
  return true;
}

bool MapCountFile(const char* path, Client* client) {
  const int file = open(path, O_RDWR | O_CREAT | O_TRUNC, 0600);
  if (file < 0 || ftruncate(file, sizeof(uint64_t)) != 0) return false;
  void* mapped = mmap(nullptr, sizeof(uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
  close(file);
  if (mapped == MAP_FAILED) return false;
  client->commits = static_cast<std::atomic<uint64_t>*>(mapped);
  return true;
}

bool StartsWith(const char* text, const char* prefix, const char** rest) {
  const size_t length = std::strlen(prefix);
  if (std::strncmp(text, prefix, length) != 0) return false;
  *rest = text + length;
  return true;
}

// Everything the client made, in the reverse order, then the connection.
void Disconnect(Client* client) {
  if (client->frameCallback != nullptr) wl_callback_destroy(client->frameCallback);
  if (client->decoration != nullptr) zxdg_toplevel_decoration_v1_destroy(client->decoration);
  xdg_toplevel_destroy(client->toplevel);
  xdg_surface_destroy(client->xdgSurface);
  wl_surface_destroy(client->surface);
  for (wl_buffer* buffer : client->buffers) wl_buffer_destroy(buffer);
  if (client->decorationManager != nullptr) zxdg_decoration_manager_v1_destroy(client->decorationManager);
  xdg_wm_base_destroy(client->wmBase);
  wl_shm_destroy(client->shm);
  wl_compositor_destroy(client->compositor);
  wl_registry_destroy(client->registry);
  wl_display_disconnect(client->display);
}

// The client's state lives as long as the process: whatever the compositor's
// end leaves allocated stays reachable.
Client TheClient;

int Fail(const char* what) {
  std::fprintf(stderr, "bare_wayland_client: %s\n", what);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Client& client = TheClient;
  std::string title = "BareWaylandClient";
  std::string appId = "velmoran-bare";
  for (int i = 1; i < argc; ++i) {
    const char* value = nullptr;
    if (std::strcmp(argv[i], "full") == 0) {
      client.full = true;
    } else if (std::strcmp(argv[i], "paced") == 0) {
      client.paced = true;
    } else if (StartsWith(argv[i], "--title=", &value)) {
      title = value;
    } else if (StartsWith(argv[i], "--app-id=", &value)) {
      appId = value;
    } else if (StartsWith(argv[i], "--count-file=", &value)) {
      if (!MapCountFile(value, &client)) return Fail("cannot map the count file");
    } else {
      return Fail("usage: bare_wayland_client [full] [paced] [--title=T] [--app-id=A] [--count-file=F]");
    }
  }

  client.display = wl_display_connect(nullptr);
  if (client.display == nullptr) return Fail("cannot connect to the Wayland compositor");
  client.registry = wl_display_get_registry(client.display);
  wl_registry_add_listener(client.registry, &kRegistryListener, &client);
  wl_display_roundtrip(client.display);
  if (client.compositor == nullptr || client.shm == nullptr || client.wmBase == nullptr)
    return Fail("the compositor lacks wl_compositor, wl_shm or xdg_wm_base");
  if (!MakeBuffers(&client)) return Fail("cannot make the buffers");

  client.surface = wl_compositor_create_surface(client.compositor);
  client.xdgSurface = xdg_wm_base_get_xdg_surface(client.wmBase, client.surface);
  xdg_surface_add_listener(client.xdgSurface, &kSurfaceListener, &client);
  client.toplevel = xdg_surface_get_toplevel(client.xdgSurface);
  xdg_toplevel_add_listener(client.toplevel, &kToplevelListener, &client);
  xdg_toplevel_set_title(client.toplevel, title.c_str());
  xdg_toplevel_set_app_id(client.toplevel, appId.c_str());
  if (client.decorationManager != nullptr) {
    client.decoration = zxdg_decoration_manager_v1_get_toplevel_decoration(client.decorationManager, client.toplevel);
    zxdg_toplevel_decoration_v1_add_listener(client.decoration, &kDecorationListener, &client);
    zxdg_toplevel_decoration_v1_set_mode(client.decoration, ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
  }
  // The first commit carries no buffer; the compositor answers with the
  // first configure.
  wl_surface_commit(client.surface);

  for (;;) {
    while (client.configured && !client.closed && client.frameDue && DrawAndCommit(&client)) {
    }
    if (client.closed) break;
    // Sends what was committed, then waits for the compositor's events.
    if (wl_display_dispatch(client.display) < 0) {
      const int error = wl_display_get_error(client.display);
      std::fprintf(stderr, "bare_wayland_client: the connection to the Wayland compositor ended (%s)\n",
                   std::strerror(error != 0 ? error : errno));
      return 1;
    }
  }
  Disconnect(&client);
  return 0;
}
