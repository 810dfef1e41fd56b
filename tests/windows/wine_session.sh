#!/usr/bin/env bash
# A virtual X server and a Wine prefix of their own, shared by the tests that
# run velmoran.exe:
#   wine_session.sh start <state-file>   start Xvfb, boot a fresh prefix
#   wine_session.sh stop <state-file>    end Wine and Xvfb, remove the prefix
# The state file records the display, the Xvfb process id and the temporary
# directory; velmoran_under_wine.sh reads it.
set -euo pipefail

usage() {
  echo "usage: wine_session.sh start|stop <state-file>" >&2
  exit 2
}
[ "$#" -eq 2 ] || usage
action=$1
state_file=$2

export WINEDEBUG=-all
# No .NET or HTML engine: the boot neither needs nor downloads them.
export WINEDLLOVERRIDES="mscoree,mshtml="

# True while process $1 runs (a process that has exited but is not yet
# reaped does not count).
is_running() {
  local state
  state=$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null) || return 1
  [ -n "${state}" ] && [ "${state}" != Z ]
}

# Waits up to $3 tenths of a second until the X server on display $1
# answers, as long as process $2, the server we started for it, runs. If
# another server took the display first, ours has exited and this fails.
wait_for_display() {
  local tries=0
  until xdpyinfo -display "$1" >/dev/null 2>&1; do
    is_running "$2" || return 1
    tries=$((tries + 1))
    [ "${tries}" -lt "$3" ] || return 1
    sleep 0.1
  done
  is_running "$2"
}

start() {
  if [ -e "${state_file}" ]; then
    echo "wine_session: ${state_file} exists; stopping the session it describes first"
    stop
  fi
  session_dir=$(mktemp -d "${TMPDIR:-/tmp}/velmoran-wine.XXXXXX")
  # Xvfb runs in a session of its own with no tie to our output, so that
  # nothing waiting on this script's output waits on it too.
  xvfb_pid=""
  for display_number in $(seq 90 199); do
    [ -e "/tmp/.X${display_number}-lock" ] && continue
    # -noreset: the readiness check's own connection must not make the
    # server reset (and refuse connections for a moment) when it closes.
    setsid Xvfb ":${display_number}" -screen 0 1280x1024x24 -nolisten tcp -noreset \
      </dev/null >"${session_dir}/xvfb.log" 2>&1 &
    xvfb_pid=$!
    if wait_for_display ":${display_number}" "${xvfb_pid}" 100; then break; fi
    kill "${xvfb_pid}" 2>/dev/null || true
    xvfb_pid=""
  done
  if [ -z "${xvfb_pid}" ]; then
    echo "wine_session: could not start Xvfb on any free display; last log:" >&2
    cat "${session_dir}/xvfb.log" >&2
    rm -rf "${session_dir}"
    exit 1
  fi
  cat >"${state_file}" <<EOF
display=:${display_number}
xvfb_pid=${xvfb_pid}
session_dir=${session_dir}
EOF
  echo "wine_session: Xvfb :${display_number} (process ${xvfb_pid}), prefix ${session_dir}/prefix"

  export DISPLAY=":${display_number}"
  export WINEPREFIX="${session_dir}/prefix"
  local started=${SECONDS}
  if ! timeout 180 wineboot -i </dev/null >"${session_dir}/wineboot.log" 2>&1; then
    echo "wine_session: wineboot -i failed; its log:" >&2
    cat "${session_dir}/wineboot.log" >&2
    stop
    exit 1
  fi
  # The first program started in a new prefix waits for its services to
  # settle; let that happen here rather than in a test.
  timeout 120 wineserver -w || true
  echo "wine_session: prefix booted in $((SECONDS - started)) s"
}

stop() {
  [ -e "${state_file}" ] || { echo "wine_session: no session in ${state_file}"; return 0; }
  local display="" xvfb_pid="" session_dir=""
  while IFS='=' read -r key value; do
    case "${key}" in
      display) display=${value} ;;
      xvfb_pid) xvfb_pid=${value} ;;
      session_dir) session_dir=${value} ;;
    esac
  done <"${state_file}"
  if [ -n "${session_dir}" ] && [ -d "${session_dir}/prefix" ]; then
    WINEPREFIX="${session_dir}/prefix" DISPLAY="${display}" wineserver -k 2>/dev/null || true
    WINEPREFIX="${session_dir}/prefix" timeout 30 wineserver -w 2>/dev/null || true
  fi
  # The process id is ours only while it still names an Xvfb.
  if [ -n "${xvfb_pid}" ] && [ "$(cat "/proc/${xvfb_pid}/comm" 2>/dev/null)" = Xvfb ]; then
    kill "${xvfb_pid}"
    local tries=0
    while is_running "${xvfb_pid}" && [ "${tries}" -lt 50 ]; do
      sleep 0.1
      tries=$((tries + 1))
    done
    if is_running "${xvfb_pid}"; then kill -KILL "${xvfb_pid}" 2>/dev/null || true; fi
  fi
  # Only a directory this script made is removed.
  case "${session_dir}" in
    */velmoran-wine.*) rm -rf "${session_dir}" ;;
  esac
  rm -f "${state_file}"
  echo "wine_session: stopped Xvfb ${display} and removed ${session_dir}"
}

case "${action}" in
  start) start ;;
  stop) stop ;;
  *) usage ;;
esac
