#!/usr/bin/env bash
# x_window_probe against windows of known pixels (x_probe_target) on an Xvfb
# of this test's own: each verdict of check-frame, finding by title (and
# process), close, ping and screenshot.
#   x_window_probe_test.sh <x_window_probe> <x_probe_target> <work-dir>
set -euo pipefail

if [ "$#" -ne 3 ]; then
  echo "usage: x_window_probe_test.sh <x_window_probe> <x_probe_target> <work-dir>" >&2
  exit 2
fi
probe=$1
target=$2
work_dir=$3

# shellcheck source=../../scripts/virtual_x_server.sh
source "$(dirname "$0")/../../scripts/virtual_x_server.sh"
target_pids=()
finish() {
  for pid in "${target_pids[@]}"; do kill "${pid}" 2>/dev/null || true; done
  stop_virtual_x_server
}
trap finish EXIT
start_virtual_x_server "${work_dir}/x_window_probe_test_xvfb.log"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# start_target <pattern>: sets window and target_pid.
start_target() {
  "${target}" "probe target $1" "$1" &
  target_pid=$!
  target_pids+=("${target_pid}")
  local found
  found=$("${probe}" wait-window "probe target $1" 5000) || { fail "$1: window not found"; return 1; }
  window=${found%% *}
  [ "${found#* }" = 200x100 ] || fail "$1: wait-window printed '${found}', not the id and 200x100"
}

# expect <0|1> <description> <probe arguments...>
expect() {
  local wanted=$1 description=$2 status=0
  shift 2
  "${probe}" "$@" >"${work_dir}/probe.out" 2>"${work_dir}/probe.err" || status=$?
  if [ "${status}" -ne "${wanted}" ]; then
    fail "${description}: exit ${status}, not ${wanted}; $(cat "${work_dir}/probe.out" "${work_dir}/probe.err")"
  fi
}

start_target label
expect 0 "label frame" check-frame "${window}" 2000
expect 0 "label frame, --exact" check-frame "${window}" 2000 --exact
grep -qx "frame ok 200x100" "${work_dir}/probe.out" || fail "check-frame printed '$(cat "${work_dir}/probe.out")'"
expect 0 "screenshot" screenshot "${window}" "${work_dir}/probe_target.png"
# The signature, then the header chunk's width and height (200, 100).
[ "$(head -c 24 "${work_dir}/probe_target.png" | od -An -tx1 | tr -d ' \n')" = \
  89504e470d0a1a0a0000000d49484452000000c800000064 ] || fail "the screenshot is no 200 x 100 PNG"
expect 0 "window of the target's process" wait-window "probe target label" 2000 "${target_pid}"
expect 1 "window of another process" wait-window "probe target label" 300 "$$"
expect 0 "ping answered" ping "${window}" 2000
grep -q "^ping answered on the root window" "${work_dir}/probe.out" ||
  fail "ping printed '$(cat "${work_dir}/probe.out")'"
xdotool windowsize "${window}" 300 150
sleep 0.2
found=$("${probe}" wait-window "probe target label" 2000) || true
[ "${found#* }" = 300x150 ] || fail "after resize, wait-window printed '${found}'"
expect 0 "label frame after resize" check-frame "${window}" 2000
expect 0 "close" close "${window}"
status=0
wait "${target_pid}" || status=$?
[ "${status}" -eq 0 ] || fail "the target ended with ${status} after WM_DELETE_WINDOW"

start_target shaded
expect 0 "shaded label" check-frame "${window}" 2000
expect 1 "shaded label, --exact" check-frame "${window}" 300 --exact
grep -q "pixel (21, 5)" "${work_dir}/probe.err" || fail "shaded: wrong pixel named: $(cat "${work_dir}/probe.err")"
expect 1 "ping never answered" ping "${window}" 300
grep -q "no answer" "${work_dir}/probe.err" || fail "unanswered ping: $(cat "${work_dir}/probe.err")"

start_target stray
expect 1 "stray pixel" check-frame "${window}" 300
grep -q "pixel (150, 60) of 200x100 is RGB(0, 0, 1)" "${work_dir}/probe.err" ||
  fail "stray: wrong description: $(cat "${work_dir}/probe.err")"
expect 1 "ping of a window without _NET_WM_PING" ping "${window}" 300
grep -q "does not name _NET_WM_PING" "${work_dir}/probe.err" ||
  fail "ping without the protocol: $(cat "${work_dir}/probe.err")"

start_target tinted
expect 1 "tinted pixel in the label box" check-frame "${window}" 300

start_target empty
expect 1 "no label" check-frame "${window}" 300
grep -q "no lit pixel" "${work_dir}/probe.err" || fail "empty: wrong description: $(cat "${work_dir}/probe.err")"

expect 1 "missing window" wait-window "no such window" 300
expect 1 "check-frame of a missing window" check-frame 0x7ffffff 300
expect 2 "bad usage" check-frame "${window}" soon

if [ "${failures}" -ne 0 ]; then
  echo "${failures} probe checks failed" >&2
  exit 1
fi
echo "all probe checks passed"
