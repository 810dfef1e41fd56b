#!/usr/bin/env bash
# A window taken through the states a program asks for, on headless weston
# (whose desktop shell minimises), read from libwayland's log of the
# program's requests with the program's own markers among them
# (wayland_window_states.cpp):
#   - shown: nothing attached before the first configure is acked;
#   - SW_HIDE: the surface and its toplevel destroyed, its buffers given back;
#   - shown again: a new surface and toplevel, again drawn only after the ack;
#   - SW_MINIMIZE: set_minimized asked; the compositor then stops answering
#     frame callbacks, the program gets WM_SIZE minimised (0 x 0) and after
#     that commits nothing while it waits.
#   wayland_window_states_test.sh <wayland_window_states program>
set -euo pipefail
program=$1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../../scripts/wayland_compositor.sh
source "${here}/../../scripts/wayland_compositor.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/velmoran-wayland-states.XXXXXX")
client=""
trap '[ -n "${client}" ] && kill "${client}" 2>/dev/null; stop_wayland_compositor >/dev/null 2>&1 || true; rm -rf "${work}"' EXIT
start_wayland_compositor weston - || exit 1

env -u DISPLAY VELMORAN_WINDOW_SYSTEM= WAYLAND_DEBUG=client "${program}" \
  >/dev/null 2>"${work}/log" </dev/null &
client=$!
# Minimised, the program waits for good: it is ended once it has been
# waiting a while (or has ended by itself, which is a failure).
for _ in $(seq 1 100); do
  if awk '/^marker: minimise/{m=1} m && /^marker: WM_SIZE minimised/{found=1} END{exit !found}' "${work}/log"; then
    break
  fi
  kill -0 "${client}" 2>/dev/null || break
  sleep 0.1
done
sleep 1
alive=no
kill -0 "${client}" 2>/dev/null && alive=yes
kill "${client}" 2>/dev/null || true
wait "${client}" 2>/dev/null || true
client=""

python3 - "${work}/log" "${alive}" <<'PYTHON'
import re
import sys

log_path, alive = sys.argv[1], sys.argv[2] == "yes"
request = re.compile(r"^\[[0-9. ]+\]\s+-> (\w+)@(\d+)\.(\w+)\((.*)\)$")
failures = []
phase = "shown"
surfaces = {}        # phase -> the window's surface in it
acked = {}           # surface -> its xdg_surface's configure acked
toplevel_of = {}     # xdg_surface -> surface
commits = {"shown": 0, "shown again": 0, "minimising": 0, "minimised": 0}
destroyed = set()
buffers_destroyed_while_hidden = 0
minimise_asked = False
markers = []

for line in open(log_path, errors="replace"):
    line = line.rstrip("\n")
    if line.startswith("marker: "):
        marker = line[len("marker: "):]
        markers.append(marker)
        if marker == "hide":
            phase = "hidden"
        elif marker == "show":
            phase = "shown again"
        elif marker == "minimise":
            phase = "minimising"
        elif phase == "minimising" and marker.startswith("WM_SIZE minimised"):
            if marker != "WM_SIZE minimised 0x0":
                failures.append(f"minimised with {marker}")
            phase = "minimised"
        continue
    m = request.match(line)
    if not m:
        continue
    interface, oid, name, args = m.groups()
    if interface == "xdg_wm_base" and name == "get_xdg_surface":
        xdg = re.findall(r"xdg_surface@(\d+)", args)[0]
        surface = re.findall(r"wl_surface@(\d+)", args)[0]
        toplevel_of[xdg] = surface
        surfaces.setdefault(phase, surface)
    elif interface == "xdg_surface" and name == "ack_configure":
        acked[toplevel_of.get(oid)] = True
    elif interface == "xdg_toplevel" and name == "set_minimized":
        minimise_asked = True
    elif interface == "wl_surface" and name == "destroy":
        destroyed.add(oid)
    elif interface == "wl_buffer" and name == "destroy" and phase == "hidden":
        buffers_destroyed_while_hidden += 1
    elif interface == "wl_surface" and oid in surfaces.values():
        if name == "attach" and not acked.get(oid):
            failures.append(f"wl_surface@{oid} drawn before its configure was acked")
        if name == "commit" and phase in commits:
            commits[phase] += 1

first, second = surfaces.get("shown"), surfaces.get("shown again")
if first is None or second is None or first == second:
    failures.append(f"not a new surface when shown again: {surfaces}")
if first not in destroyed:
    failures.append("the surface stayed when the window was hidden")
if buffers_destroyed_while_hidden < 3:
    failures.append(f"{buffers_destroyed_while_hidden} buffers given back when hidden")
if commits["shown"] < 20 or commits["shown again"] < 20:
    failures.append(f"commits: {commits}")
if not minimise_asked:
    failures.append("no set_minimized")
if phase != "minimised":
    failures.append(f"no WM_SIZE minimised after SW_MINIMIZE (markers {markers})")
if commits["minimised"] != 0:
    failures.append(f"{commits['minimised']} commits while minimised")
if not alive:
    failures.append(f"the program ended instead of waiting (markers {markers})")
for failure in failures:
    print("FAIL:", failure)
print(f"commits {commits}")
sys.exit(1 if failures else 0)
PYTHON
