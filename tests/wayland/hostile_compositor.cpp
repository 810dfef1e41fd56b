/*
 * A small Wayland server, run on a thread of its own inside the test's process, that draws nothing
 * and records what its clients do. The silent kind only takes connections; the other kind runs
 * libwayland's event loop, where request handlers fill a Surface, a commit makes its pending state
 * current, and a repaint timer answers frame callbacks and gives buffers back. Once the thread
 * runs, protocol objects belong to it: the test's thread reaches them by queueing work through
 * Run, and reads the counts as a copy made under a lock. The destructor joins the thread before it
 * takes anything down.
 */
#include "tests/wayland/hostile_compositor.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <wayland-server.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "xdg-decoration-unstable-v1-server-protocol.h"
#include "xdg-shell-server-protocol.h"

namespace {

constexpr int kRepaintMs = 10;
// With a repaint every 10 ms, five repaints make a ping about every 50 ms.
constexpr int kRepaintsPerPing = 5;

struct Surface;

// A wl_buffer the compositor has seen attached, until the client destroys it.
struct Buffer {
  // Embedded so that wl_container_of can get from the listener back to this Buffer; the
  // wl_buffer's own user data is left alone.
  wl_listener destroyed;
  wl_resource* resource;
  HostileCompositor::State* compositor;
  bool held;  // committed and not given back
};

// One for each wl_surface, made in CreateSurface and deleted in SurfaceGone. The xdg_surface, the
// xdg_toplevel and the waiting frame callbacks carry a pointer to it as their user data, so
// whichever side goes first must clear the other's pointer.
struct Surface {
  HostileCompositor::State* compositor;
  wl_resource* resource;
  Buffer* pending = nullptr;  // attached since the last commit
  // Tells "no attach since the last commit" from "none attached": pending is null in both cases,
  // but only the second takes the shown buffer away.
  bool attached = false;      // an attach (of a buffer or of none) since the last commit
  Buffer* shown = nullptr;    // the last commit's
  std::vector<wl_resource*> pendingCallbacks;
  std::vector<wl_resource*> callbacks;  // committed, answered at the next repaint
  wl_resource* xdgSurface = nullptr;
  wl_resource* toplevel = nullptr;
  // Never reset, so later commits send no further configure by themselves.
  bool configured = false;  // the first configure is sent
  // Set by the first ack and kept: a later configure does not clear it.
  bool acked = false;
};

// Lives on the stack of the thread that waits in Run; done is guarded by workMutex.
struct Work {
  std::function<void()> work;
  bool done = false;
};

}  // namespace

// What the server's thread and the test's thread share. After the thread has started, the protocol
// fields are for that thread alone; stop is atomic, work is guarded by workMutex and seen by
// seenMutex.
struct HostileCompositor::State {
  HostileBehaviour behaviour;
  std::string socketPath;  // removed at the end
  // The silent kind: only a listening socket and the connections taken.
  int listening = -1;
  // Filled by the server's thread, closed by the destructor once that thread has ended.
  std::vector<int> taken;
  // The Wayland kind.
  wl_display* display = nullptr;
  wl_event_loop* loop = nullptr;
  wl_event_source* repaint = nullptr;
  wl_event_source* wakeSource = nullptr;
  wl_listener clientCreated;
  // Also the clock that frame callbacks report: see Repaint.
  int repaints = 0;
  // Shared by configures and pings and raised before each use, so the first one sent is 1.
  uint32_t serial = 0;
  std::vector<Surface*> surfaces;
  std::vector<Buffer*> buffers;
  std::vector<wl_resource*> wmBases;
  // Work asked of the thread, and its wake-up.
  int wake = -1;
  std::mutex workMutex;
  std::condition_variable workDone;
  std::deque<Work*> work;
  std::atomic<bool> stop{false};
  // What was seen, read by the test's thread.
  std::mutex seenMutex;
  HostileSeen seen;

  // Applies a change to the counts under the lock, so fields changed in one call are seen
  // together. The change must not call Note or Seen itself: the mutex is not recursive.
  template <typename Change>
  void Note(Change change) {
    std::lock_guard<std::mutex> lock(seenMutex);
    change(seen);
  }
};

using State = HostileCompositor::State;

namespace {

// Destroying the resource runs its destroy function, so the cleanup is the same whether the client
// asked for it or disconnected.
void DestroyResource(wl_client*, wl_resource* resource) { wl_resource_destroy(resource); }

// The cast is unchecked: this is for resources whose user data is the State (wl_compositor,
// xdg_wm_base), while SurfaceOf is for wl_surface.
State* CompositorOf(wl_resource* resource) { return static_cast<State*>(wl_resource_get_user_data(resource)); }
Surface* SurfaceOf(wl_resource* resource) { return static_cast<Surface*>(wl_resource_get_user_data(resource)); }

void Forget(std::vector<wl_resource*>& list, wl_resource* resource) { std::erase(list, resource); }

// ---- Buffers.

void BufferDestroyed(wl_listener* listener, void*) {
  Buffer* buffer = wl_container_of(listener, buffer, destroyed);
  State* state = buffer->compositor;
  // Surfaces may still point at the buffer, so their pointers are cleared before it is deleted;
  // otherwise the next commit or repaint would use freed memory.
  for (Surface* surface : state->surfaces) {
    if (surface->pending == buffer) surface->pending = nullptr;
    if (surface->shown == buffer) surface->shown = nullptr;
  }
  std::erase(state->buffers, buffer);
  // The link sits inside the Buffer, so it has to leave libwayland's list before the delete.
  wl_list_remove(&buffer->destroyed.link);
  delete buffer;
}

// The destroy listener doubles as the lookup: a wl_buffer that already carries BufferDestroyed has
// a record. Attaching the same buffer again thus finds the same record, and its held flag stays
// right.
Buffer* BufferOf(State* state, wl_resource* resource) {
  if (wl_listener* listener = wl_resource_get_destroy_listener(resource, BufferDestroyed)) {
    Buffer* buffer = wl_container_of(listener, buffer, destroyed);
    return buffer;
  }
  auto* buffer = new Buffer{{}, resource, state, false};
  buffer->destroyed.notify = BufferDestroyed;
  wl_resource_add_destroy_listener(resource, &buffer->destroyed);
  state->buffers.push_back(buffer);
  return buffer;
}

// ---- Regions (kept by nobody: the compositor draws nothing).

void RegionRectangle(wl_client*, wl_resource*, int32_t, int32_t, int32_t, int32_t) {}

// The order is the protocol's: destroy, add, subtract.
const struct wl_region_interface RegionImplementation = {DestroyResource, RegionRectangle,
                                                         RegionRectangle};

// ---- Surfaces.

void CallbackGone(wl_resource* resource) {
  auto* surface = static_cast<Surface*>(wl_resource_get_user_data(resource));
  // Null when Repaint has already taken the callback off its list, or when the surface went first.
  if (surface == nullptr) return;
  Forget(surface->pendingCallbacks, resource);
  Forget(surface->callbacks, resource);
}

// The toplevel's event comes first and carries the size; the xdg_surface's event closes the
// sequence with the serial to acknowledge. The empty array means no state, such as maximized or
// activated, is claimed.
void SendConfigure(Surface* surface, int width, int height) {
  wl_array states;
  wl_array_init(&states);
  xdg_toplevel_send_configure(surface->toplevel, width, height, &states);
  wl_array_release(&states);
  xdg_surface_send_configure(surface->xdgSurface, ++surface->compositor->serial);
  surface->configured = true;
  surface->compositor->Note([](HostileSeen& seen) { ++seen.configures; });
}

void SurfaceAttach(wl_client*, wl_resource* resource, wl_resource* buffer, int32_t, int32_t) {
  Surface* surface = SurfaceOf(resource);
  // Only noted here: it replaces an earlier attach that was not committed, and takes effect at the
  // next commit.
  surface->pending = buffer != nullptr ? BufferOf(surface->compositor, buffer) : nullptr;
  surface->attached = true;
}

void SurfaceDamage(wl_client*, wl_resource*, int32_t, int32_t, int32_t, int32_t) {}

void SurfaceFrame(wl_client* client, wl_resource* resource, uint32_t id) {
  Surface* surface = SurfaceOf(resource);
  wl_resource* callback = wl_resource_create(client, &wl_callback_interface, 1, id);
  // No implementation is given, since wl_callback has no requests; CallbackGone takes it off the
  // surface's lists if the client leaves before it is answered.
  wl_resource_set_implementation(callback, nullptr, surface, CallbackGone);
  surface->pendingCallbacks.push_back(callback);
}

void SurfaceRegion(wl_client*, wl_resource*, wl_resource*) {}

void SurfaceCommit(wl_client*, wl_resource* resource) {
  Surface* surface = SurfaceOf(resource);
  State* state = surface->compositor;
  // A commit without an attach keeps the buffer shown before, and does not count as a buffer
  // commit.
  if (surface->attached) {
    surface->attached = false;
    surface->shown = surface->pending;
    surface->pending = nullptr;
    if (surface->shown != nullptr) {
      surface->shown->held = true;
      // Null for a buffer that is not shared memory; its size is then noted as 0 by 0.
      wl_shm_buffer* shm = wl_shm_buffer_get(surface->shown->resource);
      const int width = shm != nullptr ? wl_shm_buffer_get_width(shm) : 0;
      const int height = shm != nullptr ? wl_shm_buffer_get_height(shm) : 0;
      const bool acked = surface->acked;
      int commits = 0;
      state->Note([&](HostileSeen& seen) {
        // The number is copied out under the lock, so the test below uses this commit's own
        // number.
        commits = ++seen.bufferCommits;
        if (!acked) ++seen.attachesBeforeAck;
        seen.lastBufferWidth = width;
        seen.lastBufferHeight = height;
      });
      // Counts commits with a buffer, from 1 and over all surfaces: with errorOnCommit 3 the third
      // is refused, and 0 refuses none.
      if (commits == state->behaviour.errorOnCommit) {
        // A protocol error is fatal to the client's connection, so the rest of the commit is
        // skipped.
        wl_resource_post_error(resource, WL_SURFACE_ERROR_INVALID_SIZE,
                               "velmoran-test: this commit is refused");
        return;
      }
    }
  }
  // Appended, not replaced: callbacks of an earlier commit may still be waiting for the next
  // repaint.
  surface->callbacks.insert(surface->callbacks.end(), surface->pendingCallbacks.begin(),
                            surface->pendingCallbacks.end());
  surface->pendingCallbacks.clear();
  // The first commit of a toplevel asks for its first configure.
  if (surface->toplevel != nullptr && !surface->configured)
    SendConfigure(surface, state->behaviour.configureWidth, state->behaviour.configureHeight);
}

void SurfaceSetInt(wl_client*, wl_resource*, int32_t) {}
void SurfaceOffset(wl_client*, wl_resource*, int32_t, int32_t) {}

// In the protocol's order, with shared stubs: both region setters, transform and scale, and both
// kinds of damage. The offset entry belongs to version 5, while the global is offered at version
// 4.
const struct wl_surface_interface SurfaceImplementation = {
    DestroyResource, SurfaceAttach, SurfaceDamage, SurfaceFrame,  SurfaceRegion, SurfaceRegion,
    SurfaceCommit,   SurfaceSetInt, SurfaceSetInt, SurfaceDamage, SurfaceOffset};

void SurfaceGone(wl_resource* resource) {
  Surface* surface = SurfaceOf(resource);
  // The other objects can outlive the surface, for instance when a client disconnects and its
  // resources go one by one. Their pointers are cleared here, and their handlers check for null.
  for (wl_resource* callback : surface->pendingCallbacks) wl_resource_set_user_data(callback, nullptr);
  for (wl_resource* callback : surface->callbacks) wl_resource_set_user_data(callback, nullptr);
  if (surface->xdgSurface != nullptr) wl_resource_set_user_data(surface->xdgSurface, nullptr);
  if (surface->toplevel != nullptr) wl_resource_set_user_data(surface->toplevel, nullptr);
  // A buffer that was shown here stays in the buffers list, so the next repaint finds no surface
  // showing it and can release it.
  std::erase(surface->compositor->surfaces, surface);
  delete surface;
}

// ---- wl_compositor.

void CreateSurface(wl_client* client, wl_resource* resource, uint32_t id) {
  State* state = CompositorOf(resource);
  auto* surface = new Surface;
  surface->compositor = state;
  // The new object takes the version the client bound its wl_compositor with.
  surface->resource = wl_resource_create(client, &wl_surface_interface, wl_resource_get_version(resource), id);
  wl_resource_set_implementation(surface->resource, &SurfaceImplementation, surface, SurfaceGone);
  state->surfaces.push_back(surface);
}

void CreateRegion(wl_client* client, wl_resource*, uint32_t id) {
  wl_resource* region = wl_resource_create(client, &wl_region_interface, 1, id);
  wl_resource_set_implementation(region, &RegionImplementation, nullptr, nullptr);
}

const struct wl_compositor_interface CompositorImplementation = {CreateSurface, CreateRegion};

void BindCompositor(wl_client* client, void* data, uint32_t version, uint32_t id) {
  wl_resource* resource = wl_resource_create(client, &wl_compositor_interface, static_cast<int>(version), id);
  wl_resource_set_implementation(resource, &CompositorImplementation, data, nullptr);
}

// ---- xdg_toplevel and xdg_surface.

Surface* RoleSurface(wl_resource* resource) { return static_cast<Surface*>(wl_resource_get_user_data(resource)); }

// These toplevel requests are accepted and dropped: asking to be maximized, say, brings no
// configure.
void ToplevelIgnore(wl_client*, wl_resource*) {}
void ToplevelParent(wl_client*, wl_resource*, wl_resource*) {}
void ToplevelText(wl_client*, wl_resource*, const char*) {}
void ToplevelMenu(wl_client*, wl_resource*, wl_resource*, uint32_t, int32_t, int32_t) {}
void ToplevelMove(wl_client*, wl_resource*, wl_resource*, uint32_t) {}
void ToplevelResize(wl_client*, wl_resource*, wl_resource*, uint32_t, uint32_t) {}
void ToplevelSize(wl_client*, wl_resource*, int32_t, int32_t) {}
void ToplevelOutput(wl_client*, wl_resource*, wl_resource*) {}

const struct xdg_toplevel_interface ToplevelImplementation = {
    DestroyResource, ToplevelParent, ToplevelText,   ToplevelText,   ToplevelMenu,
    ToplevelMove,    ToplevelResize, ToplevelSize,   ToplevelSize,   ToplevelIgnore,
    ToplevelIgnore,  ToplevelOutput, ToplevelIgnore, ToplevelIgnore};

void ToplevelGone(wl_resource* resource) {
  // Null when the wl_surface was destroyed before its toplevel.
  if (Surface* surface = RoleSurface(resource)) surface->toplevel = nullptr;
}

void GetToplevel(wl_client* client, wl_resource* resource, uint32_t id) {
  Surface* surface = RoleSurface(resource);
  wl_resource* toplevel = wl_resource_create(client, &xdg_toplevel_interface, wl_resource_get_version(resource), id);
  wl_resource_set_implementation(toplevel, &ToplevelImplementation, surface, ToplevelGone);
  // No configure is sent yet: that waits for the surface's first commit.
  if (surface != nullptr) surface->toplevel = toplevel;
}

void GetPopup(wl_client*, wl_resource* resource, uint32_t, wl_resource*, wl_resource*) {
  wl_resource_post_error(resource, XDG_WM_BASE_ERROR_INVALID_POPUP_PARENT, "no popups here");
}

void SetWindowGeometry(wl_client*, wl_resource*, int32_t, int32_t, int32_t, int32_t) {}

// The serial is not compared with the one sent: any ack counts.
void AckConfigure(wl_client*, wl_resource* resource, uint32_t) {
  if (Surface* surface = RoleSurface(resource)) {
    surface->acked = true;
    surface->compositor->Note([](HostileSeen& seen) {
      ++seen.acks;
      // Rewritten at each ack: had two buffers been committed before it, this would be 2.
      seen.bufferCommitsAtAck = seen.bufferCommits;
    });
  }
}

const struct xdg_surface_interface XdgSurfaceImplementation = {DestroyResource, GetToplevel, GetPopup,
                                                               SetWindowGeometry, AckConfigure};

void XdgSurfaceGone(wl_resource* resource) {
  if (Surface* surface = RoleSurface(resource)) surface->xdgSurface = nullptr;
}

// ---- xdg_wm_base.

void CreatePositioner(wl_client*, wl_resource* resource, uint32_t) {
  wl_resource_post_error(resource, XDG_WM_BASE_ERROR_INVALID_POSITIONER, "no positioners here");
}

void GetXdgSurface(wl_client* client, wl_resource* resource, uint32_t id, wl_resource* surfaceResource) {
  Surface* surface = SurfaceOf(surfaceResource);
  wl_resource* xdgSurface = wl_resource_create(client, &xdg_surface_interface, wl_resource_get_version(resource), id);
  wl_resource_set_implementation(xdgSurface, &XdgSurfaceImplementation, surface, XdgSurfaceGone);
  surface->xdgSurface = xdgSurface;
}

void Pong(wl_client*, wl_resource* resource, uint32_t) {
  CompositorOf(resource)->Note([](HostileSeen& seen) { ++seen.pongs; });
}

const struct xdg_wm_base_interface WmBaseImplementation = {DestroyResource, CreatePositioner, GetXdgSurface,
                                                           Pong};

// Without this, Repaint would ping a destroyed resource.
void WmBaseGone(wl_resource* resource) { Forget(CompositorOf(resource)->wmBases, resource); }

void BindWmBase(wl_client* client, void* data, uint32_t version, uint32_t id) {
  wl_resource* resource = wl_resource_create(client, &xdg_wm_base_interface, static_cast<int>(version), id);
  wl_resource_set_implementation(resource, &WmBaseImplementation, data, WmBaseGone);
  static_cast<State*>(data)->wmBases.push_back(resource);
}

// ---- xdg-decoration: the compositor "draws" every decoration asked for.

void DecorationSetMode(wl_client*, wl_resource* resource, uint32_t mode) {
  // The mode asked for is granted as it is.
  zxdg_toplevel_decoration_v1_send_configure(resource, mode);
}

void DecorationUnsetMode(wl_client*, wl_resource* resource) {
  zxdg_toplevel_decoration_v1_send_configure(resource, ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
}

const struct zxdg_toplevel_decoration_v1_interface DecorationImplementation = {
    DestroyResource, DecorationSetMode, DecorationUnsetMode};

void GetToplevelDecoration(wl_client* client, wl_resource*, uint32_t id, wl_resource*) {
  wl_resource* decoration = wl_resource_create(client, &zxdg_toplevel_decoration_v1_interface, 1, id);
  wl_resource_set_implementation(decoration, &DecorationImplementation, nullptr, nullptr);
}

const struct zxdg_decoration_manager_v1_interface DecorationManagerImplementation = {
    DestroyResource, GetToplevelDecoration};

void BindDecorationManager(wl_client* client, void*, uint32_t, uint32_t id) {
  wl_resource* resource = wl_resource_create(client, &zxdg_decoration_manager_v1_interface, 1, id);
  wl_resource_set_implementation(resource, &DecorationManagerImplementation, nullptr, nullptr);
}

// ---- Clients, repaints and work.

struct ClientWatch {
  wl_listener destroyed;
  State* state;
};

void WatchedClientGone(wl_listener* listener, void*) {
  ClientWatch* watch = wl_container_of(listener, watch, destroyed);
  // Set by the first client to go, and it stays set whatever other clients do.
  watch->state->Note([](HostileSeen& seen) { seen.clientGone = true; });
  wl_list_remove(&watch->destroyed.link);
  delete watch;
}

void ClientCreated(wl_listener* listener, void* data) {
  State* state = wl_container_of(listener, state, clientCreated);
  // One for each client; it frees itself in WatchedClientGone.
  auto* watch = new ClientWatch{{}, state};
  watch->destroyed.notify = WatchedClientGone;
  wl_client_add_destroy_listener(static_cast<wl_client*>(data), &watch->destroyed);
  state->Note([](HostileSeen& seen) { ++seen.clients; });
}

// Every kRepaintMs: the frame callbacks of what was committed are answered,
// buffers no surface shows any more are given back, and now and then every
// client is pinged.
int Repaint(void* data) {
  auto* state = static_cast<State*>(data);
  // Milliseconds by count and not by the clock: the seventh repaint reports 70, however late it
  // runs.
  const uint32_t now = static_cast<uint32_t>(++state->repaints * kRepaintMs);
  for (Surface* surface : state->surfaces) {
    std::vector<wl_resource*> callbacks;
    callbacks.swap(surface->callbacks);
    for (wl_resource* callback : callbacks) {
      // Cleared before the destroy, so that CallbackGone has nothing left to look for.
      wl_resource_set_user_data(callback, nullptr);
      wl_callback_send_done(callback, now);
      wl_resource_destroy(callback);
    }
  }
  // When this is off, the client never gets a buffer back, however many it commits.
  if (state->behaviour.releaseBuffers) {
    for (Buffer* buffer : state->buffers) {
      if (!buffer->held) continue;
      // A buffer may be on several surfaces, so all are asked. After commits of A and then B on
      // one surface, A is released at the next repaint and B stays held until something replaces
      // it.
      const bool shown = std::any_of(state->surfaces.begin(), state->surfaces.end(),
                                     [buffer](const Surface* surface) { return surface->shown == buffer; });
      if (shown) continue;
      // One release for each time the buffer was held; committing it again sets the flag anew.
      buffer->held = false;
      wl_buffer_send_release(buffer->resource);
    }
  }
  if (state->repaints % kRepaintsPerPing == 0)
    for (wl_resource* wmBase : state->wmBases) xdg_wm_base_send_ping(wmBase, ++state->serial);
  // The event loop's timers fire once, so each repaint has to arm the next.
  wl_event_source_timer_update(state->repaint, kRepaintMs);
  return 0;
}

int WorkArrived(int fd, uint32_t, void* data) {
  auto* state = static_cast<State*>(data);
  uint64_t count;
  // Reading sets the eventfd back to zero; left unread, it would wake the loop again and again.
  // Several writes can merge into one wake-up, which is why the whole queue is taken below.
  if (read(fd, &count, sizeof count) < 0) {
  }
  std::deque<Work*> arrived;
  {
    std::lock_guard<std::mutex> lock(state->workMutex);
    // Swapped out so that the lock is not held while the work runs, and others can queue more
    // meanwhile.
    arrived.swap(state->work);
  }
  for (Work* work : arrived) {
    work->work();
    // Set under the lock so that the waiter cannot miss it between its check and its sleep. Once
    // the lock is released, Run may return and the Work be gone, so it is not touched again.
    std::lock_guard<std::mutex> lock(state->workMutex);
    work->done = true;
  }
  state->workDone.notify_all();
  return 0;
}

int ListeningSocket(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  // The path and its terminating null must both fit in sun_path: with 108 bytes, as on Linux, 107
  // characters is the longest.
  if (fd < 0 || path.size() >= sizeof address.sun_path) throw std::runtime_error("no socket for " + path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  // bind fails if something already exists at the path.
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || listen(fd, 16) != 0) {
    close(fd);
    throw std::runtime_error("cannot listen on " + path);
  }
  return fd;
}

}  // namespace

HostileCompositor::HostileCompositor(const HostileBehaviour& behaviour, const std::string& socketPath,
                                     int* clientEnd)
    : state_(new State) {
  state_->behaviour = behaviour;
  // Listening begins before the constructor returns, so a client can connect at once and wait in
  // the backlog.
  state_->listening = ListeningSocket(socketPath);
  state_->socketPath = socketPath;
  // The silent kind has no display, no wake-up and no use of clientEnd.
  if (behaviour.silent) {
    thread_ = std::thread([this] { ServeSilently(); });
    return;
  }
  state_->display = wl_display_create();
  state_->loop = wl_display_get_event_loop(state_->display);
  wl_display_add_socket_fd(state_->display, state_->listening);  // the display owns it now
  // Marked as handed over, so the destructor does not close it a second time.
  state_->listening = -1;
  state_->clientCreated.notify = ClientCreated;
  // Added before a client can be made, so the one from the socketpair below is counted too.
  wl_display_add_client_created_listener(state_->display, &state_->clientCreated);
  wl_global_create(state_->display, &wl_compositor_interface, 4, state_, BindCompositor);
  wl_display_init_shm(state_->display);
  wl_global_create(state_->display, &xdg_wm_base_interface, xdg_wm_base_interface.version, state_,
                   BindWmBase);
  if (behaviour.decorations)
    wl_global_create(state_->display, &zxdg_decoration_manager_v1_interface, 1, state_,
                     BindDecorationManager);
  state_->repaint = wl_event_loop_add_timer(state_->loop, Repaint, state_);
  wl_event_source_timer_update(state_->repaint, kRepaintMs);
  state_->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  state_->wakeSource = wl_event_loop_add_fd(state_->loop, state_->wake, WL_EVENT_READABLE, WorkArrived, state_);
  if (clientEnd != nullptr) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) throw std::runtime_error("no socketpair");
    // The display's client owns this end; the other goes to the caller.
    wl_client_create(state_->display, ends[0]);
    *clientEnd = ends[1];
  }
  // Started last: until here one thread has everything, and the setup needs no locks.
  thread_ = std::thread([this] { Serve(); });
}

HostileCompositor::~HostileCompositor() {
  // Set before the wake-up, so the loop finds it true when it comes round.
  state_->stop = true;
  if (state_->wake >= 0) {
    const uint64_t one = 1;
    if (write(state_->wake, &one, sizeof one) < 0) {
    }
  }
  thread_.join();
  if (state_->display != nullptr) {
    // The sources go before the display, which takes its event loop with it.
    wl_event_source_remove(state_->repaint);
    wl_event_source_remove(state_->wakeSource);
    // Runs the destroy functions of the clients' objects, which still use the State; it must be
    // deleted after this.
    wl_display_destroy_clients(state_->display);
    wl_display_destroy(state_->display);
    close(state_->wake);
  }
  for (int fd : state_->taken) close(fd);
  if (state_->listening >= 0) close(state_->listening);
  unlink(state_->socketPath.c_str());
  delete state_;
}

void HostileCompositor::Serve() {
  while (!state_->stop) {
    // Waits at most 5 ms for something to happen, so stop is looked at regularly. Events sent by
    // handlers are only queued until the flush that follows.
    wl_event_loop_dispatch(state_->loop, 5);
    wl_display_flush_clients(state_->display);
  }
}

// Takes each connection and keeps it open, never reading it.
void HostileCompositor::ServeSilently() {
  while (!state_->stop) {
    pollfd listening = {state_->listening, POLLIN, 0};
    // The 20 ms timeout is what lets the loop notice stop when nobody connects.
    if (poll(&listening, 1, 20) <= 0) continue;
    const int fd = accept4(state_->listening, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    state_->taken.push_back(fd);
    state_->Note([](HostileSeen& seen) { ++seen.clients; });
  }
}

HostileSeen HostileCompositor::Seen() {
  std::lock_guard<std::mutex> lock(state_->seenMutex);
  return state_->seen;
}

// Polls a copy of the counts every 2 ms on the caller's thread, with no lock held while the
// condition runs. It is tried at least once, even with a timeout of 0, and once more after the
// last sleep.
bool HostileCompositor::WaitFor(const std::function<bool(const HostileSeen&)>& condition, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (condition(Seen())) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// Runs work on the server's thread and waits for it, so the work may capture the caller's locals
// by reference. Calling it from the server's thread would wait forever for itself.
void HostileCompositor::Run(const std::function<void()>& work) {
  Work item{work};
  {
    std::lock_guard<std::mutex> lock(state_->workMutex);
    state_->work.push_back(&item);
  }
  const uint64_t one = 1;
  if (write(state_->wake, &one, sizeof one) < 0) return;
  std::unique_lock<std::mutex> lock(state_->workMutex);
  // The check of done covers work finished before the wait began, and wake-ups meant for another
  // caller.
  state_->workDone.wait(lock, [&item] { return item.done; });
}

void HostileCompositor::Configure(int width, int height) {
  Run([this, width, height] {
    // Goes to each live toplevel at once, whether or not the client has acknowledged the last
    // configure.
    for (Surface* surface : state_->surfaces)
      if (surface->toplevel != nullptr && surface->xdgSurface != nullptr) SendConfigure(surface, width, height);
    // Flushed within the work, so the events are written to the sockets before the caller goes on.
    wl_display_flush_clients(state_->display);
  });
}

std::chrono::steady_clock::time_point HostileCompositor::Close() {
  std::chrono::steady_clock::time_point sent;
  Run([this, &sent] {
    for (Surface* surface : state_->surfaces)
      if (surface->toplevel != nullptr) xdg_toplevel_send_close(surface->toplevel);
    wl_display_flush_clients(state_->display);
    // Taken after the flush, so a time measured from it does not include the wait for the server's
    // thread.
    sent = std::chrono::steady_clock::now();
  });
  return sent;
}
