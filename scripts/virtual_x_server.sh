#!/usr/bin/env bash
# A private virtual X server (Xvfb): the one starter of every script and test
# that needs one. The server picks a free display itself (-displayfd), so
# that no display of another server, with or without a lock file, is ever
# taken for ours; it is checked to answer, and stopped by its process id.
#
# Sourced by bash scripts:
#   start_virtual_x_server <log-file> [WxHxD] [tcp]
#                                        starts one (screen 1280x1024x24 unless
#                                        given), exports DISPLAY (and
#                                        VELMORAN_WINDOW_SYSTEM=x11, so that
#                                        the program draws there even in a
#                                        Wayland session) and sets
#                                        virtual_x_server_pid; fails with the
#                                        reason (and the server's log) on
#                                        standard error. With tcp it listens
#                                        on TCP too, and DISPLAY names it as
#                                        127.0.0.1:N: clients then reach it as
#                                        a remote display, without MIT-SHM
#   stop_virtual_x_server [pid]         stops it (or the Xvfb of that process
#                                        id, started by another script)
# Run as a command, for programs that are not bash scripts:
#   virtual_x_server.sh serve [WxHxD] [tcp]
#                                        starts one, prints its DISPLAY and
#                                        "<pid>" on a line (":N 123", or
#                                        "127.0.0.1:N 123" with tcp) and closes
#                                        standard output, then stays until
#                                        TERM, INT or HUP or the server's end,
#                                        and stops it on the way out

kVirtualXServerStartTimeoutTenths=150

# shellcheck source=named_process.sh
source "$(dirname "${BASH_SOURCE[0]}")/named_process.sh"

# True while process $1 runs and is an Xvfb, not a process id since taken
# over by another program.
virtual_x_server_runs() { named_process_runs "$1" Xvfb; }

start_virtual_x_server() {
  local log=$1 screen=${2:-1280x1024x24} tcp=${3:-} number_file number="" tenths=0
  local listen=(-nolisten tcp) host=""
  if [ "${tcp}" = tcp ]; then
    listen=(-listen tcp)
    host=127.0.0.1
  fi
  number_file=$(mktemp "${TMPDIR:-/tmp}/velmoran-display.XXXXXX") || return 1
  # The server writes its display number to descriptor 3 once it takes
  # connections. -noreset: a server that sees its last client go resets
  # and refuses connections for a moment, which a check of it would set off.
  Xvfb -displayfd 3 -screen 0 "${screen}" "${listen[@]}" -noreset \
    </dev/null >"${log}" 2>&1 3>"${number_file}" &
  virtual_x_server_pid=$!
  # The number is there once its line is complete.
  until [ "$(wc -l <"${number_file}")" -ge 1 ]; do
    if ! named_process_runs "${virtual_x_server_pid}" ||
      [ "${tenths}" -ge "${kVirtualXServerStartTimeoutTenths}" ]; then
      echo "virtual_x_server: Xvfb did not start (log ${log}):" >&2
      cat "${log}" >&2
      rm -f "${number_file}"
      stop_virtual_x_server "${virtual_x_server_pid}"
      virtual_x_server_pid=""
      return 1
    fi
    sleep 0.1
    tenths=$((tenths + 1))
  done
  number=$(head -n 1 "${number_file}")
  rm -f "${number_file}"
  if ! [[ "${number}" =~ ^[0-9]+$ ]] || ! virtual_x_server_runs "${virtual_x_server_pid}" || ! xdpyinfo -display "${host}:${number}" >/dev/null 2>&1; then
    echo "virtual_x_server: Xvfb (process ${virtual_x_server_pid}) named display ${host}:${number} but does not answer there" >&2
    cat "${log}" >&2
    stop_virtual_x_server "${virtual_x_server_pid}"
    virtual_x_server_pid=""
    return 1
  fi
  export DISPLAY="${host}:${number}"
  export VELMORAN_WINDOW_SYSTEM=x11
}

stop_virtual_x_server() {
  local pid=${1:-${virtual_x_server_pid:-}}
  [ -n "${pid}" ] || return 0
  stop_named_process "${pid}" Xvfb
  [ "${pid}" != "${virtual_x_server_pid:-}" ] || virtual_x_server_pid=""
}

virtual_x_server_serve() {
  local log
  log=$(mktemp "${TMPDIR:-/tmp}/velmoran-xvfb-log.XXXXXX") || exit 1
  trap 'stop_virtual_x_server; rm -f "${log}"; exit 0' TERM INT HUP
  if ! start_virtual_x_server "${log}" "${1:-}" "${2:-}"; then
    rm -f "${log}"
    exit 1
  fi
  echo "${DISPLAY} ${virtual_x_server_pid}"
  exec >&-
  # Returns when a signal comes (the trap stops the server) or the server
  # ends by itself.
  wait "${virtual_x_server_pid}" || true
  stop_virtual_x_server
  rm -f "${log}"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  case "${1:-}" in
    serve) virtual_x_server_serve "${2:-}" "${3:-}" ;;
    *)
      echo "usage: virtual_x_server.sh serve [WxHxD] [tcp]   (or source it and call start_virtual_x_server)" >&2
      exit 2
      ;;
  esac
fi
