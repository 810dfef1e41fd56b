#!/usr/bin/env bash
# Runs velmoran.exe under Wine in the session wine_session.sh started and
# watches its window through the X server:
#   velmoran_under_wine.sh <state-file> <x_window_probe> <velmoran.exe> <scenario>
# Scenarios:
#   frame   the window "Velmoran" appears with a 504 x 485 client area (a
#           512 x 512 window with Wine's frame and no window manager), black
#           but for the counter label at its top-left corner
#   resize  after each resize from outside (larger, smaller, larger again),
#           the whole new client area is black but for the label
#   close   WM_DELETE_WINDOW, as a window manager sends it, ends the program
#           with exit code 0
# On a failed frame check a screenshot of the window is left in the working
# directory.
set -euo pipefail

if [ "$#" -ne 4 ]; then
  echo "usage: velmoran_under_wine.sh <state-file> <x_window_probe> <velmoran.exe> <scenario>" >&2
  exit 2
fi
state_file=$1
probe=$2
exe=$3
scenario=$4

# shellcheck source=wine_session_environment.sh
source "$(dirname "$0")/wine_session_environment.sh"
enter_wine_session "${state_file}"

kWindowTimeoutMs=60000
kFrameTimeoutMs=20000
kExitTimeoutS=30

log="${session_dir}/velmoran-${scenario}.log"
wine "${exe}" </dev/null >"${log}" 2>&1 &
wine_pid=$!
exit_code=""

# The program is ended by its process id if a scenario leaves it running.
finish() {
  if [ -z "${exit_code}" ] && kill -0 "${wine_pid}" 2>/dev/null; then
    kill "${wine_pid}" 2>/dev/null || true
    wait "${wine_pid}" 2>/dev/null || true
  fi
}
trap finish EXIT

fail() {
  echo "FAIL: $*" >&2
  if [ -s "${log}" ]; then
    echo "--- output of velmoran.exe under Wine:" >&2
    cat "${log}" >&2
  fi
  exit 1
}

# Waits for the program to end and sets exit_code.
await_exit() {
  local tenths=0
  while kill -0 "${wine_pid}" 2>/dev/null; do
    tenths=$((tenths + 1))
    [ "${tenths}" -le $((kExitTimeoutS * 10)) ] || fail "velmoran.exe still runs ${kExitTimeoutS} s after $1"
    sleep 0.1
  done
  exit_code=0
  wait "${wine_pid}" || exit_code=$?
}

# check_frame <expected WxH>: the window shows a finished frame of that size.
check_frame() {
  local report
  if ! report=$("${probe}" check-frame "${window}" "${kFrameTimeoutMs}"); then
    local shot="${PWD}/velmoran-${scenario}-$1.png"
    "${probe}" screenshot "${window}" "${shot}" >/dev/null 2>&1 && echo "screenshot: ${shot}" >&2
    fail "no finished ${1} frame"
  fi
  echo "${report}"
  [ "${report}" = "frame ok $1" ] || fail "the client area is not $1: ${report}"
}

found=$("${probe}" wait-window Velmoran "${kWindowTimeoutMs}") || fail "the window Velmoran did not appear"
window=${found%% *}
echo "window ${found}"

case "${scenario}" in
  frame)
    check_frame 504x485
    ;;
  resize)
    check_frame 504x485
    for size in 720x600 320x200 800x700; do
      xdotool windowsize "${window}" "${size%x*}" "${size#*x}" || fail "cannot resize to ${size}"
      check_frame "${size}"
    done
    ;;
  close)
    check_frame 504x485
    "${probe}" close "${window}" || fail "cannot send WM_DELETE_WINDOW"
    await_exit "WM_DELETE_WINDOW"
    [ "${exit_code}" -eq 0 ] || fail "velmoran.exe ended with exit code ${exit_code}, not 0"
    echo "exit code 0"
    ;;
  *)
    echo "unknown scenario ${scenario}" >&2
    exit 2
    ;;
esac
