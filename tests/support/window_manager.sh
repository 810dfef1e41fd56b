# shellcheck shell=bash
# Sourced by the tests that run a program under a real reparenting window
# manager (openbox) in their own virtual X server:
#   start_window_manager <log-file>   starts openbox on $DISPLAY and waits
#                                      until it manages the screen; sets
#                                      window_manager_pid
#   stop_window_manager [pid]         stops it by its process id
# Openbox keeps its settings and cache under the XDG directories, which the
# callers point into their own temporary directory.

# shellcheck source=../../scripts/named_process.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/named_process.sh"

kWindowManagerStartTimeoutTrials=100

start_window_manager() {
  local log=$1 trials=0
  openbox --sm-disable </dev/null >"${log}" 2>&1 &
  window_manager_pid=$!
  # Openbox names itself on the root window (_NET_SUPPORTING_WM_CHECK)
  # before it handles map requests reliably: a window mapped in its first
  # moments can stay unmapped for good. It is ready once it has managed a
  # trial window; each trial that it leaves unmanaged for a second is ended
  # and another one made.
  until start_window_manager_trial; do
    if ! named_process_runs "${window_manager_pid}" ||
      [ "${trials}" -ge "${kWindowManagerStartTimeoutTrials}" ]; then
      echo "window_manager: openbox did not take the screen ${DISPLAY}; its log:" >&2
      cat "${log}" >&2
      stop_window_manager
      return 1
    fi
    trials=$((trials + 1))
  done
}

# One trial window: true when the manager lists it among its clients within
# a second.
start_window_manager_trial() {
  local trial_pid tenths=0 managed=1
  wmctrl -m 2>/dev/null | grep -qx "Name: Openbox" || { sleep 0.1; return 1; }
  xmessage -title velmoran-window-manager-trial trial </dev/null >/dev/null 2>&1 &
  trial_pid=$!
  while [ "${tenths}" -lt 10 ]; do
    if wmctrl -l 2>/dev/null | grep -q " velmoran-window-manager-trial$"; then
      managed=0
      break
    fi
    sleep 0.1
    tenths=$((tenths + 1))
  done
  kill "${trial_pid}" 2>/dev/null || true
  wait "${trial_pid}" 2>/dev/null || true
  return "${managed}"
}

# True while process $1 runs and is openbox, not a process id since taken
# over by another program.
window_manager_runs() { named_process_runs "$1" openbox; }

stop_window_manager() {
  local pid=${1:-${window_manager_pid:-}}
  [ -n "${pid}" ] || return 0
  stop_named_process "${pid}" openbox
  [ "${pid}" != "${window_manager_pid:-}" ] || window_manager_pid=""
}
