// Decorations drawn by the program, through libdecor, where the compositor
// draws none (GNOME, weston): a title bar with the caption and a close
// button, and moving and resizing by the frame. libdecor is opened at run
// time, so a machine without it still runs the program, undecorated. Its
// functions are taken by name with the types of its header; when it is in
// use it makes and drives the xdg_toplevel itself, and its configure and
// close callbacks feed the backend's one configure and close handling.
#include <dlfcn.h>
#include <libdecor.h>

#include <cstdio>
#include <cstdlib>

#include "platform/layer_objects.h"
#include "platform/wayland/wayland_backend_state.h"

namespace {

constexpr const char* kLibdecorName = "libdecor-0.so.0";

struct LibdecorFunctions {
  decltype(&libdecor_new) create;
  decltype(&libdecor_unref) unref;
  decltype(&libdecor_decorate) decorate;
  decltype(&libdecor_frame_unref) frameUnref;
  decltype(&libdecor_frame_set_title) setTitle;
  decltype(&libdecor_frame_set_app_id) setAppId;
  decltype(&libdecor_frame_map) map;
  decltype(&libdecor_frame_set_minimized) setMinimized;
  decltype(&libdecor_frame_commit) commit;
  decltype(&libdecor_state_new) stateNew;
  decltype(&libdecor_state_free) stateFree;
  decltype(&libdecor_configuration_get_content_size) contentSize;
};

LibdecorFunctions Decor;

template <typename Function>
bool Find(void* library, const char* name, Function* function) {
  *function = reinterpret_cast<Function>(dlsym(library, name));
  return *function != nullptr;
}

bool LoadLibdecor() {
  void* library = dlopen(kLibdecorName, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return false;
  const bool found = Find(library, "libdecor_new", &Decor.create) &&
                     Find(library, "libdecor_unref", &Decor.unref) &&
                     Find(library, "libdecor_decorate", &Decor.decorate) &&
                     Find(library, "libdecor_frame_unref", &Decor.frameUnref) &&
                     Find(library, "libdecor_frame_set_title", &Decor.setTitle) &&
                     Find(library, "libdecor_frame_set_app_id", &Decor.setAppId) &&
                     Find(library, "libdecor_frame_map", &Decor.map) &&
                     Find(library, "libdecor_frame_set_minimized", &Decor.setMinimized) &&
                     Find(library, "libdecor_frame_commit", &Decor.commit) &&
                     Find(library, "libdecor_state_new", &Decor.stateNew) &&
                     Find(library, "libdecor_state_free", &Decor.stateFree) &&
                     Find(library, "libdecor_configuration_get_content_size", &Decor.contentSize);
  if (!found) dlclose(library);
  return found;
}

// While libdecor starts, its error (the compositor lacks what its plugin
// needs: wl_subcompositor, say) is kept, and the window goes undecorated.
bool Starting = false;
char StartError[256];
// A context given up at its start, kept (and so not counted as a leak).
libdecor* GivenUp = nullptr;

// libdecor cannot go on. At its start the window does without it; later,
// with windows it drives, as a lost connection: one line and exit code 1.
// It has given up its plugin by then, so nothing of it may be called again.
void LibdecorError(libdecor*, libdecor_error, const char* message) {
  if (Starting) {
    std::snprintf(StartError, sizeof StartError, "%s", message != nullptr ? message : "");
    if (StartError[0] == '\0') std::snprintf(StartError, sizeof StartError, "an error");
    return;
  }
  std::fprintf(stderr, "%s: libdecor: %s\n", LayerProgramName(), message);
  std::fflush(stderr);
  std::exit(1);
}

libdecor_interface ContextInterface = {LibdecorError, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};

void FrameConfigure(libdecor_frame* frame, libdecor_configuration* configuration, void* data) {
  auto* window = static_cast<LayerBackendWindow*>(data);
  int width = 0;
  int height = 0;
  if (!Decor.contentSize(configuration, frame, &width, &height) || width <= 0 || height <= 0) {
    width = 0;  // the compositor leaves the size to the program
    height = 0;
  }
  libdecor_state* state =
      Decor.stateNew(width > 0 ? width : window->width, height > 0 ? height : window->height);
  Decor.commit(frame, state, configuration);  // acks the configure
  Decor.stateFree(state);
  LayerWaylandOnConfigure(window, width, height, false);
}

void FrameClose(libdecor_frame*, void* data) {
  LayerWaylandOnClose(static_cast<LayerBackendWindow*>(data));
}

// libdecor changed the decorations and asks for the surface's commit.
void FrameCommit(libdecor_frame*, void* data) {
  auto* window = static_cast<LayerBackendWindow*>(data);
  if (window->surface != nullptr) wl_surface_commit(window->surface);
}

void FrameDismissPopup(libdecor_frame*, const char*, void*) {}

libdecor_frame_interface FrameInterface = {FrameConfigure, FrameClose,   FrameCommit, FrameDismissPopup,
                                           nullptr,        nullptr,      nullptr,     nullptr,
                                           nullptr,        nullptr,      nullptr,     nullptr,
                                           nullptr,        nullptr};

}  // namespace

bool LayerWaylandStartLibdecor(LayerWaylandConnection& connection) {
  if (!LoadLibdecor()) {
    std::fprintf(stderr,
                 "%s: the Wayland compositor %s draws no window decorations and %s is not "
                 "installed (or not usable): the window has none\n",
                 LayerProgramName(), connection.name, kLibdecorName);
    return false;
  }
  StartError[0] = '\0';
  Starting = true;
  connection.decor = Decor.create(connection.display, &ContextInterface);
  if (connection.decor == nullptr) {
    Starting = false;
    std::fprintf(stderr, "%s: libdecor did not start: the window has no decorations\n",
                 LayerProgramName());
    return false;
  }
  return true;
}

void LayerWaylandCheckLibdecorStarted(LayerWaylandConnection& connection) {
  Starting = false;
  if (StartError[0] == '\0') return;
  // Its context is left as it is (libdecor_unref would end its plugin a
  // second time): the connection holds its few objects until the end.
  GivenUp = connection.decor;
  connection.decor = nullptr;
  std::fprintf(stderr,
               "%s: libdecor cannot draw window decorations on the Wayland compositor %s (%s): the "
               "window has none\n",
               LayerProgramName(), connection.name, StartError);
}

void LayerWaylandDecorate(LayerWaylandConnection& connection, LayerBackendWindow* window) {
  window->frame = Decor.decorate(connection.decor, window->surface, &FrameInterface, window);
  Decor.setTitle(window->frame, window->title.c_str());
  Decor.setAppId(window->frame, window->appId.c_str());
  Decor.map(window->frame);
}

void LayerWaylandLibdecorSetTitle(LayerBackendWindow* window) {
  Decor.setTitle(window->frame, window->title.c_str());
}

void LayerWaylandLibdecorMinimise(LayerBackendWindow* window) { Decor.setMinimized(window->frame); }

void LayerWaylandLibdecorForget(LayerBackendWindow* window) {
  Decor.frameUnref(window->frame);
  window->frame = nullptr;
}

void LayerWaylandStopLibdecor(LayerWaylandConnection& connection) {
  if (connection.decor == nullptr) return;
  Decor.unref(connection.decor);
  connection.decor = nullptr;
}
