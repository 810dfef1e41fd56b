#!/usr/bin/python3
"""Presses a key combination on mutter's keyboard from the desktop's side.

Through mutter's remote-desktop interface (org.gnome.Mutter.RemoteDesktop on
the session bus of DBUS_SESSION_BUS_ADDRESS): a session is made and started,
the keys go down in the order given and up in the reverse order, and the
session is stopped. The session lives as long as this connection, so all of
it happens in this one process.

Usage: mutter_remote_keys.py KEYSYM[+KEYSYM...]   e.g. 0xffe9+0xffc1 (Alt+F4)
Exit code 0 once the keys were sent; 1 with the reason on standard error.
"""
import sys
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

SERVICE = "org.gnome.Mutter.RemoteDesktop"


def call(bus, path, interface, method, parameters=None, reply="()"):
    return bus.call_sync(SERVICE, path, interface, method, parameters, GLib.VariantType(reply),
                         Gio.DBusCallFlags.NONE, 5000, None)


def main():
    if len(sys.argv) != 2:
        print("usage: mutter_remote_keys.py KEYSYM[+KEYSYM...]", file=sys.stderr)
        return 1
    keys = [int(key, 0) for key in sys.argv[1].split("+")]
    try:
        bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        session = call(bus, "/org/gnome/Mutter/RemoteDesktop", SERVICE, "CreateSession",
                       reply="(o)").unpack()[0]
        interface = SERVICE + ".Session"
        call(bus, session, interface, "Start")
        for key in keys:
            call(bus, session, interface, "NotifyKeyboardKeysym", GLib.Variant("(ub)", (key, True)))
            time.sleep(0.05)
        for key in reversed(keys):
            call(bus, session, interface, "NotifyKeyboardKeysym", GLib.Variant("(ub)", (key, False)))
            time.sleep(0.05)
        # The keys are handled before the session goes.
        time.sleep(0.2)
        call(bus, session, interface, "Stop")
    except GLib.Error as error:
        print("mutter_remote_keys: " + error.message, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
