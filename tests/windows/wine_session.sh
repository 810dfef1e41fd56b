#!/usr/bin/env bash
# A virtual X server and a Wine prefix of their own, shared by the tests that
# run velmoran.exe:
#   wine_session.sh start <state-file> [--window-manager]
#       start Xvfb (and openbox in it, with --window-manager), boot a fresh
#       prefix
#   wine_session.sh stop <state-file>
#       end Wine, openbox and Xvfb, remove the session's directory
# Everything the session writes stays in its directory: the prefix, and the
# home, XDG and temporary directories that Wine, wineboot and openbox write
# into (menus, MIME types, the wineserver's socket directory). The state file
# records the display, the process ids and the directory;
# wine_session_environment.sh reads it.
set -euo pipefail

usage() {
  echo "usage: wine_session.sh start <state-file> [--window-manager] | stop <state-file>" >&2
  exit 2
}
[ "$#" -ge 2 ] || usage
action=$1
state_file=$2
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../../scripts/virtual_x_server.sh
source "${here}/../../scripts/virtual_x_server.sh"
# shellcheck source=../support/window_manager.sh
source "${here}/../support/window_manager.sh"
# shellcheck source=wine_session_environment.sh
source "${here}/wine_session_environment.sh"

start() {
  local with_window_manager=$1
  if [ -e "${state_file}" ]; then
    echo "wine_session: ${state_file} exists; stopping the session it describes first"
    stop
  fi
  session_dir=$(mktemp -d "${TMPDIR:-/tmp}/velmoran-wine.XXXXXX")
  enter_private_environment "${session_dir}"
  if ! start_virtual_x_server "${session_dir}/xvfb.log"; then
    rm -rf "${session_dir}"
    exit 1
  fi
  window_manager_pid=""
  if [ "${with_window_manager}" = yes ] && ! start_window_manager "${session_dir}/openbox.log"; then
    stop_virtual_x_server
    rm -rf "${session_dir}"
    exit 1
  fi
  cat >"${state_file}" <<STATE
display=${DISPLAY}
xvfb_pid=${virtual_x_server_pid}
window_manager_pid=${window_manager_pid}
session_dir=${session_dir}
STATE
  echo "wine_session: Xvfb ${DISPLAY} (process ${virtual_x_server_pid})${window_manager_pid:+, openbox (process ${window_manager_pid})}, prefix ${session_dir}/prefix"

  enter_wine_session "${state_file}"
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
  local display="" xvfb_pid="" manager_pid="" session_dir=""
  while IFS='=' read -r key value; do
    case "${key}" in
      display) display=${value} ;;
      xvfb_pid) xvfb_pid=${value} ;;
      window_manager_pid) manager_pid=${value} ;;
      session_dir) session_dir=${value} ;;
    esac
  done <"${state_file}"
  if [ -n "${session_dir}" ] && [ -d "${session_dir}/prefix" ]; then
    (
      enter_wine_session "${state_file}"
      wineserver -k 2>/dev/null || true
      timeout 30 wineserver -w 2>/dev/null || true
    )
  fi
  stop_window_manager "${manager_pid}"
  stop_virtual_x_server "${xvfb_pid}"
  # Only a directory this script made is removed. A Wine process that the
  # server's end has just killed may still be writing into the prefix for a
  # moment, so a removal that meets new files is tried again.
  case "${session_dir}" in
    */velmoran-wine.*)
      local tries=0
      until rm -rf "${session_dir}" 2>/dev/null || [ "${tries}" -ge 50 ]; do
        sleep 0.1
        tries=$((tries + 1))
      done
      rm -rf "${session_dir}"
      ;;
  esac
  rm -f "${state_file}"
  echo "wine_session: stopped Xvfb ${display} and removed ${session_dir}"
}

case "${action}" in
  start)
    case "${3:-}" in
      "") start no ;;
      --window-manager) start yes ;;
      *) usage ;;
    esac
    ;;
  stop) stop ;;
  *) usage ;;
esac
