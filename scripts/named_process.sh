# shellcheck shell=bash
# Sourced by the scripts that start helper processes (the virtual X server,
# the window manager) and stop them by process id. A process id is checked
# against the program's name before a signal goes to it, so that an id
# since taken over by another program is never signalled.
#   named_process_runs <pid> [<name>] true while it runs (as <name>, when
#                                     given; a child just started may not
#                                     carry its program's name yet)
#   stop_named_process <pid> <name>   TERM, then KILL after 5 s; reaps it
#                                     when it is the caller's child

# True while process $1 runs (an exited process not yet reaped does not
# count) and, when $2 is given, its program is named $2.
named_process_runs() {
  local state
  [ -z "${2:-}" ] || [ "$(cat "/proc/$1/comm" 2>/dev/null)" = "$2" ] || return 1
  state=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f1) || return 1
  [ -n "${state}" ] && [ "${state}" != Z ]
}

stop_named_process() {
  local pid=$1 name=$2 tenths=0
  if named_process_runs "${pid}" "${name}"; then
    kill "${pid}" 2>/dev/null || true
    while named_process_runs "${pid}" "${name}" && [ "${tenths}" -lt 50 ]; do
      sleep 0.1
      tenths=$((tenths + 1))
    done
    named_process_runs "${pid}" "${name}" && kill -KILL "${pid}" 2>/dev/null
  fi
  wait "${pid}" 2>/dev/null || true
}
