#!/usr/bin/env bash
# A private headless Wayland compositor (weston, sway, KWin or mutter): the
# one starter of every script and test that needs one, as
# virtual_x_server.sh is for Xvfb.
# Each compositor gets a runtime directory of its own (mode 0700), made
# here and removed at the stop with everything in it; its socket is the
# only one there, checked to answer the Wayland protocol (and sway's IPC
# socket to answer too) before the start returns; it is stopped by its
# process id.
#
# weston runs headless on the pixman renderer (the GL renderer shows an empty
# screen there) with its debug protocol, which weston-debug reads (scene
# graph, protocol log); a weston.ini of the starter's own turns off the
# panel, the on-screen keyboard and the animations. sway runs headless on
# pixman as well, every window floating at the size its client asks for,
# with server-side decorations granted; sway refuses to run as root, so a
# root caller runs it as an unprivileged user (velmoran-compositor, made by
# install-dependencies.sh, or else nobody) that owns the runtime directory.
# Root's clients reach its socket anyway. KWin (kwin_wayland --virtual) and
# mutter (--headless with a virtual monitor) run on a private D-Bus session
# bus of their own (dbus-run-session, its socket in the runtime directory),
# through which the tests reach their scripting and remote-desktop
# interfaces. KWin's packaged binary carries a file capability
# (cap_sys_resource) that a container refuses to grant, so a plain copy of
# it in the runtime directory runs instead; its name still ends in
# kwin_wayland, by which Qt picks its platform plugin. With xwayland, each
# starts its XWayland as well.
#
# With WAYLAND_COMPOSITOR_PROTOCOL_LOG=1 in the environment, the log of sway,
# KWin and mutter also holds every request of every client (libwayland's
# WAYLAND_DEBUG=server), which the tests and the benchmark count commits in;
# weston's protocol log is read through weston-debug proto instead.
#
# Sourced by bash scripts:
#   start_wayland_compositor weston|sway|kwin|mutter <log-file> [xwayland]
#       starts one, its standard output and error appended to <log-file>
#       (which the caller may empty at any time; "-": compositor.log in its
#       runtime directory, removed with it); exports WAYLAND_DISPLAY and
#       XDG_RUNTIME_DIR (sway: and SWAYSOCK; KWin and mutter:
#       DBUS_SESSION_BUS_ADDRESS), sets wayland_compositor_pid (the
#       compositor's own), wayland_compositor_dir, wayland_compositor_bus
#       (KWin and mutter: their session bus's address) and, with xwayland,
#       wayland_compositor_x_display (":N"); fails with the reason (and the
#       compositor's log) on standard error
#   stop_wayland_compositor
#       stops it and removes its runtime directory
# Run as a command, for programs that are not bash scripts:
#   wayland_compositor.sh serve weston|sway|kwin|mutter <log-file> [xwayland]
#       starts one, prints "<runtime dir> <socket name> <pid> <swaysock or ->
#       <X display or -> <D-Bus address or ->" on a line and closes standard
#       output, then stays until TERM, INT or HUP, and stops it and removes
#       its runtime
#       directory on the way out (a compositor that ended by itself leaves
#       the directory as it was until then)

kWaylandCompositorStartTimeoutTenths=150
kWaylandCompositorUser=velmoran-compositor

# shellcheck source=named_process.sh
source "$(dirname "${BASH_SOURCE[0]}")/named_process.sh"

# The user sway runs as when the caller is root.
wayland_compositor_user() {
  if id -u "${kWaylandCompositorUser}" >/dev/null 2>&1; then
    echo "${kWaylandCompositorUser}"
  else
    echo nobody
  fi
}

# True when the Wayland socket $1 answers: a wl_display.sync request gets its
# wl_callback.done event back.
wayland_socket_answers() {
  python3 - "$1" <<'EOF' 2>/dev/null
import socket, struct, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
s.settimeout(2)
s.connect(sys.argv[1])
# wl_display@1.sync(new id 2): object, size << 16 | opcode, argument.
s.sendall(struct.pack("=III", 1, (12 << 16) | 0, 2))
data = b""
while True:
    while len(data) >= 8:
        obj, word = struct.unpack("=II", data[:8])
        size = word >> 16
        if size < 8:
            sys.exit(1)
        if len(data) < size:
            break
        if obj == 2 and (word & 0xFFFF) == 0:
            sys.exit(0)
        data = data[size:]
    chunk = s.recv(4096)
    if not chunk:
        sys.exit(1)
    data += chunk
EOF
}

# Writes the compositor's configuration into the runtime directory $2.
write_wayland_compositor_config() {
  local kind=$1 dir=$2 xwayland=$3
  if [ "${kind}" = weston ]; then
    cat >"${dir}/weston.ini" <<'EOF'
[core]
idle-time=0

[shell]
panel-position=none
background-color=0xff000000
animation=none
close-animation=none
startup-animation=none
focus-animation=none
locking=false

[input-method]
path=
EOF
  elif [ "${kind}" = kwin ] || [ "${kind}" = mutter ]; then
    # The private session bus: its socket in the runtime directory, open to
    # the one user that runs everything here.
    cat >"${dir}/session-bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=${dir}/session-bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
  else
    {
      # No background: swaybg would be one more client.
      echo "output HEADLESS-1 mode 1280x1024 position 0 0"
      # Floating: a window keeps the size its client gives its surface.
      echo 'for_window [app_id="velmoran"] floating enable'
      echo 'for_window [app_id=".*"] floating enable'
      echo 'for_window [class=".*"] floating enable'
      echo "floating_maximum_size -1 x -1"
      echo "default_floating_border normal"
      echo "focus_on_window_activation none"
      if [ "${xwayland}" = xwayland ]; then echo "xwayland enable"; else echo "xwayland disable"; fi
    } >"${dir}/sway.conf"
  fi
}

start_wayland_compositor() {
  local kind=$1 log=$2 xwayland=${3:-} dir="" base=${TMPDIR:-/tmp} user="" tenths=0 socket="" run_as=()
  case "${kind}" in
    weston | sway | kwin | mutter) ;;
    *)
      echo "wayland_compositor: no compositor named '${kind}' (weston, sway, kwin or mutter)" >&2
      return 1
      ;;
  esac
  if [ "${kind}" = sway ] && [ "$(id -u)" -eq 0 ]; then
    user=$(wayland_compositor_user)
    run_as=(setpriv "--reuid=${user}" "--regid=$(id -g "${user}")" --clear-groups --)
  fi
  dir=$(mktemp -d "${base}/velmoran-wayland.XXXXXX") || return 1
  if [ -n "${user}" ]; then
    chown "${user}:$(id -g "${user}")" "${dir}"
    # The user must reach the directory through its parents: a private
    # temporary directory of root's may not let it; /tmp does.
    if ! "${run_as[@]}" test -w "${dir}" -a -x "${dir}"; then
      rm -rf "${dir}"
      dir=$(mktemp -d /tmp/velmoran-wayland.XXXXXX) || return 1
      chown "${user}:$(id -g "${user}")" "${dir}"
    fi
  fi
  chmod 700 "${dir}"
  wayland_compositor_dir=${dir}
  [ "${log}" != - ] || log=${dir}/compositor.log
  write_wayland_compositor_config "${kind}" "${dir}" "${xwayland}"
  [ -z "${user}" ] || chown "${user}" "${dir}"/*.conf 2>/dev/null || true

  local environment=(env -i "PATH=${PATH}" "HOME=${dir}" "XDG_RUNTIME_DIR=${dir}")
  if [ "${kind}" = weston ]; then
    local options=(--backend=headless-backend.so --use-pixman --debug --width=1280 --height=1024
      "--config=${dir}/weston.ini" --socket=wayland-velmoran --idle-time=0)
    [ "${xwayland}" = xwayland ] && options+=(--xwayland)
    "${environment[@]}" weston "${options[@]}" </dev/null >>"${log}" 2>&1 &
    wayland_compositor_pid=$!
  elif [ "${kind}" = kwin ] || [ "${kind}" = mutter ]; then
    local command=()
    if [ "${kind}" = kwin ]; then
      # A copy carries no file capabilities.
      if ! cp "$(command -v kwin_wayland)" "${dir}/kwin_wayland"; then
        stop_wayland_compositor
        return 1
      fi
      command=("${dir}/kwin_wayland" --virtual --width 1024 --height 768 --socket wayland-velmoran
        --no-lockscreen --no-global-shortcuts --no-kactivities)
      [ "${xwayland}" = xwayland ] && command+=(--xwayland)
    else
      command=(mutter --headless --wayland --virtual-monitor 1024x768 --wayland-display wayland-velmoran)
      [ "${xwayland}" = xwayland ] || command+=(--no-x11)
    fi
    environment+=(XDG_SESSION_TYPE=wayland)
    [ "${WAYLAND_COMPOSITOR_PROTOCOL_LOG:-}" = 1 ] && environment+=(WAYLAND_DEBUG=server)
    # The session's shell becomes the compositor, having written its
    # process id down: that is the process the caller signals.
    "${environment[@]}" dbus-run-session "--config-file=${dir}/session-bus.conf" -- \
      sh -c 'echo $$ >"$0" && exec "$@"' "${dir}/compositor.pid" "${command[@]}" </dev/null >>"${log}" 2>&1 &
    wayland_compositor_session_pid=$!
    until [ -s "${dir}/compositor.pid" ] || [ "${tenths}" -ge 50 ]; do
      sleep 0.1
      tenths=$((tenths + 1))
    done
    tenths=0
    wayland_compositor_pid=$(cat "${dir}/compositor.pid" 2>/dev/null || echo "${wayland_compositor_session_pid}")
  else
    environment+=(WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1
      "SWAYSOCK=${dir}/sway-ipc.sock")
    [ "${WAYLAND_COMPOSITOR_PROTOCOL_LOG:-}" = 1 ] && environment+=(WAYLAND_DEBUG=server)
    "${environment[@]}" "${run_as[@]}" sway -c "${dir}/sway.conf" </dev/null >>"${log}" 2>&1 &
    wayland_compositor_pid=$!
  fi
  wayland_compositor_kind=${kind}

  # Its socket is the one wayland-* socket in the directory, once it answers
  # (sway: and its IPC socket too).
  until [ -n "${socket}" ] && wayland_socket_answers "${dir}/${socket}" &&
    { [ "${kind}" != sway ] || SWAYSOCK="${dir}/sway-ipc.sock" swaymsg -t get_version >/dev/null 2>&1; }; do
    if ! named_process_runs "${wayland_compositor_pid}" ||
      [ "${tenths}" -ge "${kWaylandCompositorStartTimeoutTenths}" ]; then
      echo "wayland_compositor: ${kind} did not start (log ${log}):" >&2
      cat "${log}" >&2
      stop_wayland_compositor
      return 1
    fi
    sleep 0.1
    tenths=$((tenths + 1))
    socket=$(find "${dir}" -maxdepth 1 -type s -name 'wayland-*' -printf '%f\n' | head -n 1)
  done
  export WAYLAND_DISPLAY="${socket}" XDG_RUNTIME_DIR="${dir}"
  [ "${kind}" = sway ] && export SWAYSOCK="${dir}/sway-ipc.sock"
  wayland_compositor_bus=""
  if [ "${kind}" = kwin ] || [ "${kind}" = mutter ]; then
    wayland_compositor_bus="unix:path=${dir}/session-bus"
    export DBUS_SESSION_BUS_ADDRESS="${wayland_compositor_bus}"
  fi

  wayland_compositor_x_display=""
  if [ "${xwayland}" = xwayland ]; then
    if ! wayland_compositor_x_display=$(wayland_compositor_find_x_display "${log}"); then
      echo "wayland_compositor: ${kind} started no XWayland (log ${log}):" >&2
      cat "${log}" >&2
      stop_wayland_compositor
      return 1
    fi
    # sway's XWayland, run as the unprivileged user, lets in that user's
    # clients alone; the caller's (root's) are let in by name.
    if [ -n "${user}" ] && ! DISPLAY="${wayland_compositor_x_display}" XAUTHORITY=/dev/null \
      "${run_as[@]}" xhost +si:localuser:root >/dev/null 2>&1; then
      echo "wayland_compositor: sway's XWayland (${wayland_compositor_x_display}) does not let root's clients in" >&2
      stop_wayland_compositor
      return 1
    fi
    # KWin's and mutter's XWayland let in the holders of their cookie; the
    # caller's clients are let in by name, as under sway, and need none.
    if [ "${kind}" = kwin ] || [ "${kind}" = mutter ]; then
      local cookie
      cookie=$(wayland_compositor_xwayland_argument -auth)
      if ! DISPLAY="${wayland_compositor_x_display}" XAUTHORITY="${cookie:-/dev/null}" \
        xhost "+si:localuser:$(id -un)" >/dev/null 2>&1; then
        echo "wayland_compositor: ${kind}'s XWayland (${wayland_compositor_x_display}) does not let this user's clients in" >&2
        stop_wayland_compositor
        return 1
      fi
    fi
  fi
}

# The compositor's XWayland child, once it runs.
wayland_compositor_xwayland_pid() {
  local dir
  for dir in /proc/[0-9]*; do
    [ "$(cat "${dir}/comm" 2>/dev/null)" = Xwayland ] || continue
    [ "$(awk '{ sub(/.*\) /, ""); print $2 }' "${dir}/stat" 2>/dev/null)" = "${wayland_compositor_pid}" ] &&
      { echo "${dir#/proc/}"; return 0; }
  done
  return 1
}

# The argument of the compositor's XWayland that follows $1 ("-auth"), or
# with no $1, the display (":N") it was started on.
wayland_compositor_xwayland_argument() {
  local pid
  pid=$(wayland_compositor_xwayland_pid) || return 0
  tr '\0' '\n' <"/proc/${pid}/cmdline" | awk -v after="${1:-}" '
    after == "" && /^:[0-9]+$/ { print; exit }
    after != "" && taken { print; exit }
    { taken = ($0 == after) }'
}

# The X display of the compositor's XWayland: weston names it in its log;
# sway puts it in the environment of what it runs; KWin and mutter give it
# to their XWayland child on its command line.
wayland_compositor_find_x_display() {
  local log=$1 display="" tenths=0
  while [ -z "${display}" ] && [ "${tenths}" -lt 100 ]; do
    if [ "${wayland_compositor_kind}" = kwin ] || [ "${wayland_compositor_kind}" = mutter ]; then
      display=$(wayland_compositor_xwayland_argument)
      # Taken once its socket is there.
      [ -z "${display}" ] || [ -S "/tmp/.X11-unix/X${display#:}" ] || display=""
    elif [ "${wayland_compositor_kind}" = weston ]; then
      display=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "${log}" | head -n 1)
    else
      swaymsg exec "echo \$DISPLAY >${wayland_compositor_dir}/x-display" >/dev/null 2>&1 || true
      sleep 0.2
      display=$(cat "${wayland_compositor_dir}/x-display" 2>/dev/null || true)
      rm -f "${wayland_compositor_dir}/x-display"
    fi
    [ -n "${display}" ] && break
    sleep 0.1
    tenths=$((tenths + 1))
  done
  [[ "${display}" =~ ^:[0-9]+$ ]] || return 1
  echo "${display}"
}

# True while process $1 runs as the compositor or as env or setpriv on the
# way to it (a compositor just started may not carry its name yet), not as
# a program that took over its process id.
wayland_compositor_runs() {
  local name names=("${wayland_compositor_kind}" env setpriv)
  # KWin's copy, and the session's shell that becomes KWin or mutter.
  case "${wayland_compositor_kind}" in
    kwin) names=(kwin_wayland sh) ;;
    mutter) names=(mutter sh) ;;
  esac
  for name in "${names[@]}"; do
    named_process_runs "$1" "${name}" && return 0
  done
  return 1
}

stop_wayland_compositor() {
  local pid=${wayland_compositor_pid:-} tenths=0
  if [ -n "${pid}" ]; then
    if wayland_compositor_runs "${pid}"; then
      kill "${pid}" 2>/dev/null || true
      while wayland_compositor_runs "${pid}" && [ "${tenths}" -lt 50 ]; do
        sleep 0.1
        tenths=$((tenths + 1))
      done
      wayland_compositor_runs "${pid}" && kill -KILL "${pid}" 2>/dev/null
    fi
    wait "${pid}" 2>/dev/null || true
    wayland_compositor_pid=""
  fi
  # KWin's and mutter's session bus ends with them.
  local session=${wayland_compositor_session_pid:-}
  if [ -n "${session}" ]; then
    tenths=0
    while named_process_runs "${session}" dbus-run-sessio && [ "${tenths}" -lt 50 ]; do
      sleep 0.1
      tenths=$((tenths + 1))
    done
    named_process_runs "${session}" dbus-run-sessio && kill "${session}" 2>/dev/null
    wait "${session}" 2>/dev/null || true
    wayland_compositor_session_pid=""
  fi
  if [ -n "${wayland_compositor_dir:-}" ]; then
    rm -rf "${wayland_compositor_dir}"
    wayland_compositor_dir=""
  fi
}

wayland_compositor_serve() {
  trap 'stop_wayland_compositor; exit 0' TERM INT HUP
  start_wayland_compositor "$@" || exit 1
  local swaysock=-
  [ "${wayland_compositor_kind}" = sway ] && swaysock=${SWAYSOCK}
  echo "${XDG_RUNTIME_DIR} ${WAYLAND_DISPLAY} ${wayland_compositor_pid} ${swaysock}" \
    "${wayland_compositor_x_display:--} ${wayland_compositor_bus:--}"
  exec >&-
  # Returns when a signal comes (the trap stops the compositor) or the
  # compositor ends by itself; then its runtime directory stays as it left
  # it, for the caller to look into, until the signal.
  # (KWin and mutter: their session, which ends with them.)
  wait "${wayland_compositor_session_pid:-${wayland_compositor_pid}}" || true
  wayland_compositor_pid=""  # reaped: its id may go to another process
  wayland_compositor_session_pid=""
  while :; do sleep 1 & wait $! || true; done
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  case "${1:-}" in
    serve)
      shift
      wayland_compositor_serve "$@"
      ;;
    *)
      echo "usage: wayland_compositor.sh serve weston|sway|kwin|mutter <log-file> [xwayland]" \
        "  (or source it and call start_wayland_compositor)" >&2
      exit 2
      ;;
  esac
fi
