#!/usr/bin/env bash
# x_window_probe against windows of known pixels (x_probe_target) on an Xvfb
# of this test's own: each verdict of check-frame, finding by title, resize,
# close and screenshot.
#   x_window_probe_test.sh <x_window_probe> <x_probe_target> <work-dir>
set -euo pipefail

if [ "$#" -ne 3 ]; then
  echo "usage: x_window_probe_test.sh <x_window_probe> <x_probe_target> <work-dir>" >&2
  exit 2
fi
probe=$1
target=$2
work_dir=$3

xvfb_pid=""
target_pids=()
finish() {
  for pid in "${target_pids[@]}"; do kill "${pid}" 2>/dev/null || true; done
  if [ -n "${xvfb_pid}" ]; then
    kill "${xvfb_pid}" 2>/dev/null || true
    wait "${xvfb_pid}" 2>/dev/null || true
  fi
}
trap finish EXIT

for display_number in $(seq 200 299); do
  [ -e "/tmp/.X${display_number}-lock" ] && continue
  Xvfb ":${display_number}" -screen 0 1280x1024x24 -nolisten tcp -noreset </dev/null \
    >"${work_dir}/x_window_probe_test_xvfb.log" 2>&1 &
  xvfb_pid=$!
  tries=0
  until xdpyinfo -display ":${display_number}" >/dev/null 2>&1 || ! kill -0 "${xvfb_pid}" 2>/dev/null ||
    [ "${tries}" -ge 100 ]; do
    sleep 0.1
    tries=$((tries + 1))
  done
  if kill -0 "${xvfb_pid}" 2>/dev/null && xdpyinfo -display ":${display_number}" >/dev/null 2>&1; then
    break
  fi
  kill "${xvfb_pid}" 2>/dev/null || true
  wait "${xvfb_pid}" 2>/dev/null || true
  xvfb_pid=""
done
[ -n "${xvfb_pid}" ] || { echo "cannot start Xvfb on a free display" >&2; exit 1; }
export DISPLAY=":${display_number}"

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
[ "$(head -c 4 "${work_dir}/probe_target.png" | od -An -tx1 | tr -d ' ')" = 89504e47 ] ||
  fail "the screenshot is no PNG"
expect 0 "resize" resize "${window}" 300 150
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

start_target stray
expect 1 "stray pixel" check-frame "${window}" 300
grep -q "pixel (150, 60) of 200x100 is RGB(0, 0, 1)" "${work_dir}/probe.err" ||
  fail "stray: wrong description: $(cat "${work_dir}/probe.err")"

start_target tinted
expect 1 "tinted pixel in the label box" check-frame "${window}" 300

start_target empty
expect 1 "no label" check-frame "${window}" 300
grep -q "no lit pixel" "${work_dir}/probe.err" || fail "empty: wrong description: $(cat "${work_dir}/probe.err")"

expect 1 "missing window" wait-window "no such window" 300
expect 1 "check-frame of a missing window" check-frame 0x7ffffff 300
expect 2 "bad usage" resize "${window}" 0 10

if [ "${failures}" -ne 0 ]; then
  echo "${failures} probe checks failed" >&2
  exit 1
fi
echo "all probe checks passed"
