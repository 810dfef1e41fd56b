#!/usr/bin/env bash
# scripts/wayland_compositor.sh on each compositor, with its XWayland: a
# runtime directory of mode 0700 for it alone, a socket that answers, an X
# display that root's clients get into, KWin's and mutter's session bus in
# that directory with the compositor on it, and after the stop nothing left:
# no process (the session bus's neither), no runtime directory, no X socket
# or lock file.
set -euo pipefail
# shellcheck source=../../scripts/wayland_compositor.sh
source "$(dirname "$0")/../../scripts/wayland_compositor.sh"

failures=0
fail() {
  echo "FAIL ($1): $2" >&2
  failures=$((failures + 1))
}

for kind in weston sway kwin mutter; do
  log=$(mktemp "${TMPDIR:-/tmp}/velmoran-starter-log.XXXXXX")
  if ! start_wayland_compositor "${kind}" "${log}" xwayland; then
    fail "${kind}" "did not start"
    rm -f "${log}"
    continue
  fi
  pid=${wayland_compositor_pid}
  dir=${wayland_compositor_dir}
  display_number=${wayland_compositor_x_display#:}
  [ "$(stat -c %a "${dir}")" = 700 ] || fail "${kind}" "runtime directory ${dir} has mode $(stat -c %a "${dir}")"
  [ "${XDG_RUNTIME_DIR}" = "${dir}" ] || fail "${kind}" "XDG_RUNTIME_DIR is ${XDG_RUNTIME_DIR}, not ${dir}"
  wayland_socket_answers "${dir}/${WAYLAND_DISPLAY}" || fail "${kind}" "socket ${WAYLAND_DISPLAY} does not answer"
  if [ "${kind}" = sway ]; then
    swaymsg -t get_version >/dev/null || fail "${kind}" "its IPC socket does not answer"
  fi
  bus_daemon=""
  if [ "${kind}" = kwin ] || [ "${kind}" = mutter ]; then
    [ "${DBUS_SESSION_BUS_ADDRESS}" = "unix:path=${dir}/session-bus" ] ||
      fail "${kind}" "the session bus is ${DBUS_SESSION_BUS_ADDRESS}, not in ${dir}"
    service=org.kde.KWin
    [ "${kind}" = kwin ] || service=org.gnome.Mutter.RemoteDesktop
    gdbus introspect --session -d "${service}" -o / >/dev/null 2>&1 ||
      fail "${kind}" "${service} does not answer on its session bus"
    bus_daemon=$(gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus \
      -m org.freedesktop.DBus.GetConnectionUnixProcessID org.freedesktop.DBus 2>/dev/null | tr -dc 0-9)
  fi
  DISPLAY=${wayland_compositor_x_display} XAUTHORITY=/dev/null timeout 20 xdpyinfo >/dev/null 2>&1 ||
    fail "${kind}" "its XWayland at ${wayland_compositor_x_display} lets this client in not"
  stop_wayland_compositor
  [ ! -e "/proc/${pid}" ] || [ "$(sed 's/.*) //' "/proc/${pid}/stat" | cut -d' ' -f1)" = Z ] ||
    fail "${kind}" "process ${pid} still runs after the stop"
  if [ -n "${bus_daemon}" ] && [ -e "/proc/${bus_daemon}" ] &&
    [ "$(sed 's/.*) //' "/proc/${bus_daemon}/stat" | cut -d' ' -f1)" != Z ]; then
    fail "${kind}" "its session bus (process ${bus_daemon}) still runs after the stop"
  fi
  [ ! -e "${dir}" ] || fail "${kind}" "runtime directory ${dir} left behind"
  # XWayland's lock and socket go once it notices the compositor's end.
  for ((tenths = 0; tenths < 50; tenths++)); do
    [ -e "/tmp/.X${display_number}-lock" ] || [ -e "/tmp/.X11-unix/X${display_number}" ] || break
    sleep 0.1
  done
  [ ! -e "/tmp/.X${display_number}-lock" ] || fail "${kind}" "/tmp/.X${display_number}-lock left behind"
  [ ! -e "/tmp/.X11-unix/X${display_number}" ] || fail "${kind}" "/tmp/.X11-unix/X${display_number} left behind"
  rm -f "${log}"
done
[ "${failures}" -eq 0 ] && echo "the starter starts, answers and leaves nothing, on weston, sway, KWin and mutter"
exit "$((failures > 0))"
