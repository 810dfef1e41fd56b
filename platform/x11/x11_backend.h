// What tests may ask of the X11 backend beside the layer's interface: the X
// window behind a layer window and the connection, to look at them from
// another client.
#pragma once

#include <X11/Xlib.h>

struct LayerBackendWindow;

Window LayerX11WindowId(const LayerBackendWindow* window);
// The layer's connection if it is open, else null.
Display* LayerX11DisplayIfOpen();
