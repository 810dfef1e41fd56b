#!/usr/bin/env bash
# The program chooses its window system at run time and, where the chosen
# one cannot be reached, says which and why on one line and ends with exit
# code 1: a Wayland display named (or forced) that has no compositor behind
# it, no Wayland display named and an X display without a server, and a
# forced name that is no window system, and a WAYLAND_SOCKET (which names
# Wayland) that holds no connection.
#   window_system_unreachable_test.sh <program>
set -euo pipefail
program=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/velmoran-unreachable.XXXXXX")
chmod 700 "${work}"
trap 'rm -rf "${work}"' EXIT
failures=0

# expect <what> <part of the line> env...
expect() {
  local what=$1 part=$2
  shift 2
  local status=0
  env -u DISPLAY -u WAYLAND_DISPLAY -u WAYLAND_SOCKET -u VELMORAN_WINDOW_SYSTEM \
    XDG_RUNTIME_DIR="${work}" "$@" "${program}" >"${work}/out" 2>"${work}/err" </dev/null || status=$?
  local lines
  lines=$(wc -l <"${work}/err")
  if [ "${status}" -ne 1 ] || [ "${lines}" -ne 1 ] || ! grep -qF -- "${part}" "${work}/err"; then
    echo "FAIL ${what}: exit ${status}, ${lines} lines, wanted one with '${part}':" >&2
    cat "${work}/err" >&2
    failures=$((failures + 1))
  fi
}

expect "Wayland display without a compositor" "Wayland compositor velmoran-nothing-here" \
  WAYLAND_DISPLAY=velmoran-nothing-here DISPLAY=:7999
expect "Wayland forced, nothing named" "Wayland compositor wayland-0" \
  VELMORAN_WINDOW_SYSTEM=wayland DISPLAY=:7999
expect "Wayland forced, no runtime directory" "XDG_RUNTIME_DIR is not set" \
  VELMORAN_WINDOW_SYSTEM=wayland XDG_RUNTIME_DIR=
expect "X11 forced over a Wayland display" "X display :7999" \
  VELMORAN_WINDOW_SYSTEM=x11 WAYLAND_DISPLAY=velmoran-nothing-here DISPLAY=:7999
expect "no Wayland display named" "X display :7999" DISPLAY=:7999
expect "WAYLAND_SOCKET not a number" "WAYLAND_SOCKET=wayland-0 is not a file descriptor's number" \
  WAYLAND_SOCKET=wayland-0 DISPLAY=:7999
expect "WAYLAND_SOCKET not open" "WAYLAND_SOCKET=999 names no open file descriptor" \
  WAYLAND_SOCKET=999 DISPLAY=:7999
expect "WAYLAND_SOCKET not a socket" "WAYLAND_SOCKET=0 names a file descriptor that is not a socket" \
  WAYLAND_SOCKET=0 DISPLAY=:7999
expect "unknown window system" "VELMORAN_WINDOW_SYSTEM=mir names no window system" \
  VELMORAN_WINDOW_SYSTEM=mir

[ "${failures}" -eq 0 ]
