#!/usr/bin/python3
"""Input on mutter's seat from the desktop's side: keys pressed, the pointer
moved and its left button clicked.

Through mutter's remote-desktop interface (org.gnome.Mutter.RemoteDesktop on
the session bus of DBUS_SESSION_BUS_ADDRESS): a session is made and started,
the input is sent, and the session is stopped. The session lives as long as
this connection, so all of it happens in this one process; the pointer stays
where it was moved.

Usage:
  mutter_remote_input.py keys KEYSYM[+KEYSYM...]  down in that order, up in
                                                  the reverse (0xffe9+0xffc1:
                                                  Alt+F4)
  mutter_remote_input.py point X Y                the pointer to (X, Y) of the
                                                  screen (through its top left
                                                  corner: only relative motion
                                                  needs no screen-cast stream)
  mutter_remote_input.py click X Y                the pointer to (X, Y), and
                                                  the left button pressed and
                                                  released there (in one
                                                  session: its pointer has
                                                  moved, so mutter knows what
                                                  lies under it)
Exit code 0 once the input was sent; 1 with the reason on standard error.
"""
import sys
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

SERVICE = "org.gnome.Mutter.RemoteDesktop"
BUTTON_LEFT = 0x110  # BTN_LEFT of evdev
PAUSE = 0.05


def main():
    command = sys.argv[1] if len(sys.argv) > 1 else ""
    arguments = sys.argv[2:]
    if (command, len(arguments)) not in (("keys", 1), ("point", 2), ("click", 2)):
        print(__doc__, file=sys.stderr)
        return 1
    try:
        bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)

        def call(path, interface, method, parameters=None, reply="()"):
            return bus.call_sync(SERVICE, path, interface, method, parameters, GLib.VariantType(reply),
                                 Gio.DBusCallFlags.NONE, 5000, None)

        session = call("/org/gnome/Mutter/RemoteDesktop", SERVICE, "CreateSession", reply="(o)").unpack()[0]
        interface = SERVICE + ".Session"

        def send(method, signature, *values):
            call(session, interface, method, GLib.Variant(signature, values))
            time.sleep(PAUSE)

        call(session, interface, "Start")
        if command == "keys":
            keys = [int(key, 0) for key in arguments[0].split("+")]
            for key in keys:
                send("NotifyKeyboardKeysym", "(ub)", key, True)
            for key in reversed(keys):
                send("NotifyKeyboardKeysym", "(ub)", key, False)
        else:
            send("NotifyPointerMotionRelative", "(dd)", -100000.0, -100000.0)
            send("NotifyPointerMotionRelative", "(dd)", float(arguments[0]), float(arguments[1]))
        if command == "click":
            send("NotifyPointerButton", "(ib)", BUTTON_LEFT, True)
            send("NotifyPointerButton", "(ib)", BUTTON_LEFT, False)
        # The input is handled before the session goes.
        time.sleep(0.2)
        call(session, interface, "Stop")
    except (GLib.Error, ValueError) as error:
        print("mutter_remote_input: " + str(error), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
