#!/usr/bin/env bash
# Runs velmoran under a real reparenting window manager (openbox) and checks
# one scenario from outside, through the X server and the manager:
#   window_manager_scenario.sh <scenario> <x_window_probe> <frame counter> native <velmoran>
#   window_manager_scenario.sh <scenario> <x_window_probe> <frame counter> wine <state-file> <velmoran.exe>
# The native program gets an Xvfb, openbox and a temporary directory of its
# own (home, XDG and temporary directories in it, removed at the end); the
# Windows program runs in the Wine session that wine_session.sh started with
# --window-manager.
# Scenarios:
#   decorated   the manager has reparented the window into a frame with a
#               title bar and shows the title "Velmoran"
#   minimise    iconified through the manager, no frame reaches the X server
#               and the program uses at most 2% of a core over 3 s; restored,
#               it draws again
#   maximise    maximised through the manager, the whole new client area is
#               black but for the label
#   close       the manager's close (_NET_CLOSE_WINDOW) ends it with exit
#               code 0
#   properties  what a manager reads from a normal top-level window: initial
#               state normal in WM_HINTS, type _NET_WM_WINDOW_TYPE_NORMAL,
#               _NET_WM_PING in WM_PROTOCOLS, and for the native program
#               input in WM_HINTS and WM_CLASS "velmoran", "Velmoran"
#   ping        a _NET_WM_PING sent to the window is answered on the root
#               window
set -euo pipefail

usage() {
  echo "usage: window_manager_scenario.sh <scenario> <x_window_probe> <frame counter> native <velmoran>" >&2
  echo "       window_manager_scenario.sh <scenario> <x_window_probe> <frame counter> wine <state-file> <velmoran.exe>" >&2
  exit 2
}
[ "$#" -ge 5 ] || usage
scenario=$1
probe=$2
counter=$3
build=$4
here=$(cd "$(dirname "$0")" && pwd)

kWindowTimeoutMs=60000
kFrameTimeoutMs=20000
kStateTimeoutTenths=100
kExitTimeoutTenths=300
kRestSeconds=3
kRestCpuPercent=2

program_pid=""
exit_code=""
work_dir=""
log=""

# shellcheck source=../../scripts/virtual_x_server.sh
source "${here}/../../scripts/virtual_x_server.sh"
# shellcheck source=window_manager.sh
source "${here}/window_manager.sh"
# shellcheck source=../../scripts/private_environment.sh
source "${here}/../../scripts/private_environment.sh"

finish() {
  if [ -z "${exit_code}" ] && [ -n "${program_pid}" ] && kill -0 "${program_pid}" 2>/dev/null; then
    kill "${program_pid}" 2>/dev/null || true
    wait "${program_pid}" 2>/dev/null || true
  fi
  if [ -n "${work_dir}" ]; then
    stop_window_manager
    stop_virtual_x_server
    rm -rf "${work_dir}"
  fi
}
trap finish EXIT

fail() {
  echo "FAIL: $*" >&2
  if [ -n "${log}" ] && [ -s "${log}" ]; then
    echo "--- the program's output:" >&2
    cat "${log}" >&2
  fi
  exit 1
}

case "${build}" in
  native)
    [ "$#" -eq 5 ] || usage
    work_dir=$(mktemp -d "${TMPDIR:-/tmp}/velmoran-desktop.XXXXXX")
    enter_private_environment "${work_dir}"
    start_virtual_x_server "${work_dir}/xvfb.log" || fail "no Xvfb"
    start_window_manager "${work_dir}/openbox.log" || fail "no window manager"
    log="${work_dir}/velmoran.log"
    "$5" </dev/null >"${log}" 2>&1 &
    program_pid=$!
    exact=--exact
    ;;
  wine)
    [ "$#" -eq 6 ] || usage
    # shellcheck source=../windows/wine_session_environment.sh
    source "${here}/../windows/wine_session_environment.sh"
    enter_wine_session "$5"
    wmctrl -m 2>/dev/null | grep -qx "Name: Openbox" || fail "the Wine session at ${DISPLAY} has no window manager"
    log="${session_dir}/velmoran-window-manager-${scenario}.log"
    wine "$6" </dev/null >"${log}" 2>&1 &
    program_pid=$!
    # Wine's system font is smoothed: its label shows shades of its colour.
    exact=""
    ;;
  *) usage ;;
esac

# ---- Looking at the window ----------------------------------------------------

# property <name>: the window's property as xprop prints it, one line per
# value line.
property() { xprop -id "${window}" "$1" 2>/dev/null || true; }

# await <description> <command...>: until the command succeeds, at most
# kStateTimeoutTenths tenths of a second.
await() {
  local description=$1 tenths=0
  shift
  until "$@"; do
    tenths=$((tenths + 1))
    [ "${tenths}" -le "${kStateTimeoutTenths}" ] || fail "${description}"
    sleep 0.1
  done
}

is_iconic() { property WM_STATE | grep -q "window state: Iconic"; }
is_normal() { property WM_STATE | grep -q "window state: Normal"; }
is_viewable() { xwininfo -id "${window}" 2>/dev/null | grep -q "Map State: IsViewable"; }
is_maximised() {
  property _NET_WM_STATE | grep -q _NET_WM_STATE_MAXIMIZED_VERT &&
    property _NET_WM_STATE | grep -q _NET_WM_STATE_MAXIMIZED_HORZ
}
size_now() { xwininfo -id "${window}" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }'; }
size_is_not() { [ "$(size_now)" != "$1" ]; }

# Processor time of the window's process so far, in clock ticks.
cpu_ticks() { awk '{ sub(/.*\) /, ""); print $12 + $13 }' "/proc/${window_pid}/stat"; }

# frames <milliseconds>: frames of the window that reached the X server in
# that time, counted with DAMAGE.
frames() { "${counter}" Velmoran 0 "$1" | awk '{ print $1 }'; }

# drawing <when>: frames reach the X server in one of up to ten one-second
# slices (a frame that changes no pixel sends nothing, and the program can
# stall for a moment on a busy machine); prints the first slice's count.
drawing() {
  local drawn
  for _ in $(seq 10); do
    drawn=$(frames 1000)
    if [ "${drawn}" -gt 0 ]; then
      echo "${drawn}"
      return 0
    fi
  done
  fail "no frames reach the X server $1 (10 s)"
}

# check_frame: a finished frame (black but for the label); prints its size.
check_frame() {
  local report
  report=$("${probe}" check-frame "${window}" "${kFrameTimeoutMs}" ${exact}) || fail "no finished frame: ${report}"
  echo "${report#frame ok }"
}

found=$("${probe}" wait-window Velmoran "${kWindowTimeoutMs}") || fail "the window Velmoran did not appear"
window=${found%% *}
window_pid=$(property _NET_WM_PID | awk '{ print $3 }')
[ -n "${window_pid}" ] && [ -e "/proc/${window_pid}/stat" ] || fail "no process for the window: $(property _NET_WM_PID)"
if [ "${build}" = native ] && [ "${window_pid}" != "${program_pid}" ]; then
  fail "the window names process ${window_pid}, not the program's ${program_pid}"
fi
await "the manager does not manage the window" is_normal
echo "window ${found}, process ${window_pid}"

case "${scenario}" in
  decorated)
    parent=$(xwininfo -id "${window}" -tree | awk '/Parent window id:/ { print $4 }')
    root=$(xwininfo -root | awk '/Window id:/ { print $4 }')
    [ -n "${parent}" ] && [ "${parent}" != "${root}" ] || fail "the window is not reparented (parent ${parent})"
    # left, right, top, bottom
    extents=$(property _NET_FRAME_EXTENTS | sed -n 's/.*= //p' | tr -d ',')
    read -r left right top bottom <<<"${extents:-0 0 0 0}"
    [ "${top}" -gt 0 ] || fail "no title bar: $(property _NET_FRAME_EXTENTS)"
    echo "in frame ${parent}, frame extents ${left} ${right} ${top} ${bottom}"
    # The title as the manager shows it, and as the program gives it.
    shown=$(property _NET_WM_VISIBLE_NAME)
    [ "${shown}" = '_NET_WM_VISIBLE_NAME(UTF8_STRING) = "Velmoran"' ] || fail "the manager shows the title: ${shown}"
    [ "$(property _NET_WM_NAME)" = '_NET_WM_NAME(UTF8_STRING) = "Velmoran"' ] || fail "$(property _NET_WM_NAME)"
    [ "$(property WM_NAME)" = 'WM_NAME(STRING) = "Velmoran"' ] || fail "$(property WM_NAME)"
    echo "title \"Velmoran\""
    ;;
  minimise)
    check_frame >/dev/null
    drawn=$(drawing "before minimising")
    echo "before: ${drawn} frames in 1 s"
    xdotool windowminimize "${window}"
    await "the manager did not iconify the window: $(property WM_STATE)" is_iconic
    sleep 0.5
    before=$(cpu_ticks)
    drawn=$(frames $((kRestSeconds * 1000)))
    after=$(cpu_ticks)
    used_ms=$(((after - before) * 1000 / $(getconf CLK_TCK)))
    echo "minimised: ${drawn} frames and ${used_ms} ms of processor time in ${kRestSeconds} s"
    [ "${drawn}" -eq 0 ] || fail "${drawn} frames reached the X server while minimised"
    [ "${used_ms}" -le $((kRestSeconds * 1000 * kRestCpuPercent / 100)) ] ||
      fail "${used_ms} ms of processor time in ${kRestSeconds} s minimised, more than ${kRestCpuPercent}% of a core"
    # Activating an iconified window restores it.
    wmctrl -i -a "${window}"
    await "the manager did not restore the window: $(property WM_STATE)" is_normal
    await "the restored window is not viewable" is_viewable
    check_frame >/dev/null
    drawn=$(drawing "after restoring")
    echo "restored: ${drawn} frames in 1 s"
    ;;
  maximise)
    initial=$(check_frame)
    wmctrl -i -r "${window}" -b add,maximized_vert,maximized_horz
    await "the manager did not maximise the window: $(property _NET_WM_STATE)" is_maximised
    await "the maximised window kept its size ${initial}" size_is_not "${initial}"
    maximised=$(check_frame)
    [ "${maximised%x*}" -gt "${initial%x*}" ] && [ "${maximised#*x}" -gt "${initial#*x}" ] ||
      fail "maximised from ${initial} to ${maximised}, not larger both ways"
    [ "${maximised}" = "$(size_now)" ] || fail "the window changed size again, from ${maximised} to $(size_now)"
    echo "maximised from ${initial} to ${maximised}: black but for the label"
    ;;
  close)
    check_frame >/dev/null
    wmctrl -i -c "${window}"
    tenths=0
    while kill -0 "${program_pid}" 2>/dev/null; do
      tenths=$((tenths + 1))
      [ "${tenths}" -le "${kExitTimeoutTenths}" ] || fail "still running $((kExitTimeoutTenths / 10)) s after the manager's close"
      sleep 0.1
    done
    exit_code=0
    wait "${program_pid}" || exit_code=$?
    [ "${exit_code}" -eq 0 ] || fail "ended with exit code ${exit_code}, not 0"
    echo "exit code 0"
    ;;
  properties)
    problems=()
    hints=$(property WM_HINTS)
    grep -q "Initial state is Normal State." <<<"${hints}" || problems+=("WM_HINTS gives no normal initial state")
    type=$(property _NET_WM_WINDOW_TYPE)
    grep -qE "= (.*, )?_NET_WM_WINDOW_TYPE_NORMAL(,|$)" <<<"${type}" || problems+=("no _NET_WM_WINDOW_TYPE_NORMAL: ${type}")
    protocols=$(property WM_PROTOCOLS)
    grep -qE "protocols .*_NET_WM_PING" <<<"${protocols}" || problems+=("no _NET_WM_PING in ${protocols}")
    if [ "${build}" = native ]; then
      # Wine takes the focus through WM_TAKE_FOCUS instead, and names its
      # windows after the .exe.
      grep -q "Client accepts input or input focus: True" <<<"${hints}" || problems+=("WM_HINTS does not take input")
      class=$(property WM_CLASS)
      [ "${class}" = 'WM_CLASS(STRING) = "velmoran", "Velmoran"' ] || problems+=("${class}")
    fi
    if [ "${#problems[@]}" -gt 0 ]; then
      printf '  %s\n' "${problems[@]}" >&2
      printf '%s\n' "${hints}" >&2
      fail "${#problems[@]} properties of a normal window are missing or wrong"
    fi
    echo "the properties of a normal window"
    ;;
  ping)
    "${probe}" ping "${window}" 5000 || fail "the _NET_WM_PING was not answered"
    ;;
  *) usage ;;
esac
