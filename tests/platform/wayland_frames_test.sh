#!/usr/bin/env bash
# The program's frames on a real compositor (headless weston, which draws no
# decorations, so libdecor draws them), read from libwayland's own log of
# the program's requests and events (WAYLAND_DEBUG):
#   - nothing is attached to the window's surface before its first
#     configure is acked;
#   - each frame is one attach, one damage_buffer and one commit;
#   - at least three buffers take turns, each attached again only after the
#     compositor released it;
#   - frames are not held back to the compositor's repaints: commits follow
#     one another while a frame callback is still unanswered;
#   - libdecor draws the decorations (in subsurfaces of the window);
# and when the compositor is killed the program says so on one line and
# ends with exit code 1, not by a signal. The same again where libdecor
# cannot be loaded (a library of that name without it comes first on the
# library path): the frames as before, no decorations, and one line more
# that says so.
#   wayland_frames_test.sh <program> <directory of the libdecor without libdecor>
set -euo pipefail
program=$1
no_libdecor=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../../scripts/wayland_compositor.sh
source "${here}/../../scripts/wayland_compositor.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/velmoran-wayland-frames.XXXXXX")
trap 'stop_wayland_compositor >/dev/null 2>&1 || true; rm -rf "${work}"' EXIT

# run_case <name> <decorated: 1 or 0> env...
run_case() {
  local name=$1 decorated=$2
  shift 2
  start_wayland_compositor weston - || return 1
  local status=0
  env -u DISPLAY VELMORAN_WINDOW_SYSTEM= WAYLAND_DEBUG=client "$@" "${program}" \
    >"${work}/out" 2>"${work}/log" </dev/null &
  local client=$!
  sleep 2
  kill -KILL "${wayland_compositor_pid}"
  wait "${client}" || status=$?
  stop_wayland_compositor >/dev/null 2>&1 || true
  echo "${name}:"
  check_log "${work}/log" "${status}" "${decorated}"
}

check_log() {
python3 - "$@" <<'PYTHON'
import re
import sys

log_path, status, decorated = sys.argv[1], int(sys.argv[2]), sys.argv[3] == "1"
request = re.compile(r"^\[[0-9. ]+\]\s+-> (\w+)@(\d+)\.(\w+)\((.*)\)$")
event = re.compile(r"^\[[0-9. ]+\]\s+(\w+)@(\d+)\.(\w+)\((.*)\)$")
failures = []
messages = []  # the program's own lines, not libwayland's log

surface = None      # the window's wl_surface: the one given the xdg_surface role
acked = False
attached = None     # the buffer attached since the last commit of the surface
damages = 0
frames = 0
commits_since_done = 0
most_commits_between_dones = 0
held = {}           # buffer id -> attached and not released since
buffers_seen = set()
subsurfaces = 0

for line in open(log_path, errors="replace"):
    line = line.rstrip("\n")
    m = request.match(line)
    if m:
        interface, oid, name, args = m.groups()
        if interface == "wl_subcompositor" and name == "get_subsurface":
            subsurfaces += 1
        if interface == "xdg_wm_base" and name == "get_xdg_surface" and surface is None:
            surface = re.findall(r"wl_surface@(\d+)", args)[0]
        elif interface == "xdg_surface" and name == "ack_configure":
            acked = True
        elif interface == "wl_surface" and oid == surface:
            if name == "attach":
                buffer = re.findall(r"wl_buffer@(\d+)", args)
                if not acked:
                    failures.append("a buffer attached before the first configure was acked")
                if attached is not None:
                    failures.append("two attaches in one frame")
                if buffer:
                    attached = buffer[0]
                    if held.get(attached):
                        failures.append(f"wl_buffer@{attached} attached again before its release")
                    held[attached] = True
                    buffers_seen.add(attached)
            elif name == "damage_buffer":
                damages += 1
            elif name == "commit" and attached is not None:
                if damages != 1:
                    failures.append(f"a frame with {damages} damage_buffer requests")
                frames += 1
                commits_since_done += 1
                most_commits_between_dones = max(most_commits_between_dones, commits_since_done)
                attached = None
                damages = 0
        elif interface == "wl_buffer" and name == "destroy":
            held.pop(oid, None)
        continue
    m = event.match(line)
    if m:
        interface, oid, name, args = m.groups()
        if interface == "wl_buffer" and name == "release":
            held[oid] = False
        elif interface == "wl_callback" and name == "done":
            commits_since_done = 0
        continue
    if line and not line.startswith("["):
        messages.append(line)

if surface is None:
    failures.append("no window surface")
if len(buffers_seen) < 3:
    failures.append(f"{len(buffers_seen)} buffers take turns, not at least 3")
if most_commits_between_dones < 2:
    failures.append("one frame per frame callback: the frames wait for the compositor's repaints")
if status != 1:
    failures.append(f"exit status {status} after the compositor was killed, not 1")
if decorated and subsurfaces == 0:
    failures.append("no decorations: libdecor made no subsurface")
if not decorated and subsurfaces != 0:
    failures.append("subsurfaces without libdecor")
said = [m for m in messages if "draws no window decorations" in m]
lost = [m for m in messages if "Wayland compositor" in m and m not in said]
if len(said) != (0 if decorated else 1) or len(lost) != 1 or len(messages) != len(said) + 1:
    failures.append(f"the program said {messages!r}")
for failure in sorted(set(failures)):
    print("FAIL:", failure)
print(f"{frames} frames, {len(buffers_seen)} buffers")
sys.exit(1 if failures else 0)
PYTHON
}

failed=0
run_case "decorated by libdecor" 1 || failed=1
run_case "without libdecor" 0 LD_LIBRARY_PATH="${no_libdecor}" || failed=1
exit "${failed}"
