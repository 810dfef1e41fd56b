#!/usr/bin/env bash
# Frames per second that reach a Wayland compositor, counted from outside on
# the compositor's side (the wl_surface.commit requests in its protocol log),
# and processor time per frame of client and compositor, on a private
# headless weston, sway, KWin and mutter in turn (scripts/wayland_compositor.sh),
# 512 x 512 surfaces, all in one run:
#
#   bare label                 bench/bare_wayland_client: a label-sized block
#                              (16 characters at (2, 0)) changed each frame,
#                              committed whenever a buffer comes back
#   bare full                  the same client writing every pixel each frame
#   velmoran, Wayland          the program, native on Wayland
#   velmoran, X11 on XWayland  the same program on X11 through the
#                              compositor's XWayland (counted: XWayland's
#                              commits of its window)
#   dib_pattern fill, Wayland  the tests' DIB-pattern program writing every
#                              pixel through the DIB pointer, native
#
# The commits come from weston's protocol stream (weston-debug proto, with the
# client behind each request) and from the log of every request of sway, KWin
# and mutter (libwayland's WAYLAND_DEBUG=server): each is written by the
# compositor as it reads each request. The bare client keeps its own count of commits; the
# benchmark prints both counts of its slices, which agree to a frame or two,
# and the Wayland tests check the same agreement (wayland_bare_client_window_test).
# Logging every request costs the compositor processor time, the same for
# every subject.
#
# Every subject of a compositor is started in turn (waited for until its
# commits show) and stopped (SIGSTOP); then, in each of <rounds> rounds, each
# is continued, let run 0.3 s, counted for one second and stopped again, so
# that all share the same moments of a busy machine. A subject's figure is
# its median slice; its processor time per frame is its own (for the X11
# subject: the program's and XWayland's) and the compositor's, over all its
# slices. A subject that shows no window (the program built without Wayland)
# is reported as missing.
#
# Usage: bench/wayland_frame_rate_bench.sh [rounds] [compositor...]
#   (default 3 rounds on weston sway kwin mutter; after building the native
#   preset). VELMORAN_BENCH_BUILDS="<name>=<another tree's native build
#   directory> ..." adds its program as the subject "<name>, Wayland", to
#   weigh a change in the same rounds.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds="${1:-3}"
shift || true
compositors=("$@")
[ "${#compositors[@]}" -gt 0 ] || compositors=(weston sway kwin mutter)
build=build/native
program="${build}/app/velmoran"
pattern="${build}/tests/dib_pattern/dib_pattern"
bare="${build}/tests/wayland/bare_wayland_client"
[ -x "${bare}" ] || bare="${build}/bench/bare_wayland_client"
for tool in "${program}" "${pattern}" "${bare}"; do
  [ -x "${tool}" ] || { echo "missing ${tool}: build the native preset first" >&2; exit 1; }
done
for kind in "${compositors[@]}"; do
  case "${kind}" in
    weston) tools=(weston weston-debug Xwayland) ;;
    sway) tools=(sway swaymsg Xwayland) ;;
    kwin) tools=(kwin_wayland dbus-run-session Xwayland) ;;
    mutter) tools=(mutter dbus-run-session Xwayland) ;;
    *) echo "no compositor named ${kind} (weston, sway, kwin or mutter)" >&2; exit 2 ;;
  esac
  for tool in "${tools[@]}"; do
    command -v "${tool}" >/dev/null || { echo "missing ${tool}" >&2; exit 1; }
  done
done

bench_dir=$(mktemp -d "${TMPDIR:-/tmp}/velmoran-wayland-frame-rate.XXXXXX")
# shellcheck source=../scripts/wayland_compositor.sh
source scripts/wayland_compositor.sh
names=()
pids=()
proto_reader=""
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill -CONT "${pid}" 2>/dev/null || true; kill "${pid}" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "${pid}" 2>/dev/null || true; done
  pids=()
  if [ -n "${proto_reader}" ]; then kill "${proto_reader}" 2>/dev/null || true; wait "${proto_reader}" 2>/dev/null || true; fi
  proto_reader=""
  stop_wayland_compositor
}
trap 'cleanup; rm -rf "${bench_dir}"' EXIT

clock_ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{ sub(/.*\) /, ""); print $12 + $13 }' "/proc/$1/stat" 2>/dev/null || echo 0; }
log=""  # the protocol log of the compositor under test, emptied at will
# Commits in the first $1 bytes of the log.
commits_in_log() { head -c "$1" "${log}" | grep -o 'wl_surface@[0-9]*\.commit()' | wc -l; }
log_size() { stat -c %s "${log}"; }
xwayland_pid() { wayland_compositor_xwayland_pid || true; }

# start <name> <command...>: starts a subject alone, waits until its commits
# show in the log, stops it. A subject whose commits do not come within 20 s
# is left out.
start() {
  local name=$1 tenths=0
  shift
  : >"${log}"
  "$@" >"${bench_dir}/${#names[@]}.log" 2>&1 &
  local pid=$!
  until [ "$(commits_in_log "$(log_size)")" -ge 5 ]; do
    tenths=$((tenths + 1))
    if [ "${tenths}" -gt 200 ] || ! kill -0 "${pid}" 2>/dev/null; then
      echo "  ${name}: no frames (within 20 s, or it ended), left out ($(head -c 300 "${bench_dir}/${#names[@]}.log"))" >&2
      kill "${pid}" 2>/dev/null || true
      wait "${pid}" 2>/dev/null || true
      return 0
    fi
    sleep 0.1
  done
  kill -STOP "${pid}"
  names+=("${name}")
  pids+=("${pid}")
}

# The index of the subject named $1 ("" when it was left out).
index_of() {
  local i
  for ((i = 0; i < ${#names[@]}; i++)); do [ "${names[i]}" = "$1" ] && { echo "${i}"; return; }; done
  echo ""
}
median() { printf '%s\n' $1 | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else printf "-" }'; }
per_frame() {
  awk -v t="$1" -v f="$2" -v hz="${clock_ticks}" 'BEGIN { if (f > 0) printf "%.4f", t * 1000 / hz / f; else printf "-" }'
}
target() {  # target <label> <figure> <peer figure> <factor>
  local got
  got=$(ratio "$2" "$3")
  if [ "${got}" = - ] || [ "$2" = 0 ]; then
    echo "  ${1}: not measured"
  else
    awk -v r="${got}" -v f="$4" -v l="$1" 'BEGIN { printf "  %s: %.2f x, target %.1f x: %s\n", l, r, f, (r >= f ? "met" : "NOT met") }'
  fi
}

bench_compositor() {
  local kind=$1
  echo "=== ${kind}"
  if [ "${kind}" = weston ]; then
    start_wayland_compositor weston "${bench_dir}/weston.log" xwayland
    log="${bench_dir}/weston-proto.log"
    : >"${log}"
    # Appended, so that the log can be emptied under the reader's feet.
    weston-debug -f 3 proto 3>>"${log}" &
    proto_reader=$!
    sleep 0.5
  else
    log="${bench_dir}/${kind}.log"
    WAYLAND_COMPOSITOR_PROTOCOL_LOG=1 start_wayland_compositor "${kind}" "${log}" xwayland
  fi
  local x_display=${wayland_compositor_x_display}
  local own_count="${bench_dir}/bare-label-count"
  start "bare label" "${bare}" "--title=BareLabel" "--count-file=${own_count}"
  start "bare full" "${bare}" full "--title=BareFull"
  start "velmoran, Wayland" env -u DISPLAY VELMORAN_WINDOW_SYSTEM=wayland "${program}"
  local build_subject
  for build_subject in ${VELMORAN_BENCH_BUILDS:-}; do
    start "${build_subject%%=*}, Wayland" env -u DISPLAY VELMORAN_WINDOW_SYSTEM=wayland "${build_subject#*=}/app/velmoran"
  done
  start "velmoran, X11 on XWayland" env -u WAYLAND_DISPLAY VELMORAN_WINDOW_SYSTEM=x11 "DISPLAY=${x_display}" "${program}"
  start "dib_pattern fill, Wayland" env -u DISPLAY VELMORAN_WINDOW_SYSTEM=wayland "${pattern}" fill
  sleep 1

  local count=${#names[@]} i k round pid xw_pid
  declare -a slices client_ticks server_ticks frames_total
  for ((i = 0; i < count; i++)); do slices[i]=""; client_ticks[i]=0; server_ticks[i]=0; frames_total[i]=0; done
  local own_total=0 seen_total=0
  for ((round = 0; round < rounds; round++)); do
    for ((k = 0; k < count; k++)); do
      i=$(((k + round) % count))  # each round starts with another subject
      pid=${pids[i]}
      xw_pid=""
      [[ "${names[i]}" == *XWayland ]] && xw_pid=$(xwayland_pid)
      kill -CONT "${pid}"
      sleep 0.3
      : >"${log}"
      local own0=0 own1=0
      [ "${names[i]}" = "bare label" ] && own0=$(od -An -tu8 -N8 "${own_count}" | tr -d ' ')
      local c0 s0 w0=0 c1 s1 w1=0 size frames
      c0=$(cpu_ticks "${pid}")
      [ -n "${xw_pid}" ] && w0=$(cpu_ticks "${xw_pid}")
      s0=$(cpu_ticks "${wayland_compositor_pid}")
      sleep 1
      size=$(log_size)
      [ "${names[i]}" = "bare label" ] && own1=$(od -An -tu8 -N8 "${own_count}" | tr -d ' ')
      c1=$(cpu_ticks "${pid}")
      [ -n "${xw_pid}" ] && w1=$(cpu_ticks "${xw_pid}")
      s1=$(cpu_ticks "${wayland_compositor_pid}")
      kill -STOP "${pid}"
      frames=$(commits_in_log "${size}")
      if [ "${names[i]}" = "bare label" ]; then
        own_total=$((own_total + own1 - own0))
        seen_total=$((seen_total + frames))
      fi
      slices[i]="${slices[i]} ${frames}"
      frames_total[i]=$((frames_total[i] + frames))
      client_ticks[i]=$((client_ticks[i] + c1 - c0 + w1 - w0))
      server_ticks[i]=$((server_ticks[i] + s1 - s0))
    done
  done

  declare -A fps=()
  echo "frames per second reaching ${kind}, median of ${rounds} interleaved one-second slices;"
  echo "processor ms per frame over all slices (client / compositor):"
  printf '  %-28s %9s %10s %12s   %s\n' subject frames/s client-ms compositor-ms slices
  for ((i = 0; i < count; i++)); do
    fps[${names[i]}]=$(median "${slices[i]}")
    printf '  %-28s %9s %10s %12s  %s\n' "${names[i]}" "${fps[${names[i]}]}" \
      "$(per_frame "${client_ticks[i]}" "${frames_total[i]}")" \
      "$(per_frame "${server_ticks[i]}" "${frames_total[i]}")" "${slices[i]}"
  done
  echo "  the count checked: the bare label client made ${own_total} commits in its slices, ${kind} logged ${seen_total}"
  echo "targets:"
  target "velmoran, Wayland / bare label" "${fps[velmoran, Wayland]:-0}" "${fps[bare label]:-0}" 0.9
  target "velmoran, Wayland / velmoran, X11 on XWayland" "${fps[velmoran, Wayland]:-0}" \
    "${fps[velmoran, X11 on XWayland]:-0}" 1.5
  target "dib_pattern fill, Wayland / bare full" "${fps[dib_pattern fill, Wayland]:-0}" "${fps[bare full]:-0}" 0.7
  # Processor time per commit: at most the bare label client's and a fifth.
  local own=- bare_own=- at
  at=$(index_of "velmoran, Wayland")
  [ -z "${at}" ] || own=$(per_frame "${client_ticks[at]}" "${frames_total[at]}")
  at=$(index_of "bare label")
  [ -z "${at}" ] || bare_own=$(per_frame "${client_ticks[at]}" "${frames_total[at]}")
  local build_own
  for build_subject in ${VELMORAN_BENCH_BUILDS:-}; do
    at=$(index_of "${build_subject%%=*}, Wayland")
    [ -n "${at}" ] || continue
    build_own=$(per_frame "${client_ticks[at]}" "${frames_total[at]}")
    awk -v a="${build_own}" -v b="${bare_own}" -v l="${build_subject%%=*}, Wayland" 'BEGIN {
      if (a != "-" && b != "-" && b > 0) printf "  %s: processor ms per commit %.4f, %.2f x the bare label\n", l, a, a / b }'
  done
  awk -v a="${own}" -v b="${bare_own}" 'BEGIN {
    if (a == "-" || b == "-" || b == 0) { print "  velmoran, Wayland: processor time per commit not measured"; exit }
    printf "  velmoran, Wayland: processor ms per commit %.4f, bare label %.4f, %.2f x (target at most 1.2 x: %s)\n",
      a, b, a / b, (a <= 1.2 * b ? "met" : "NOT met") }'
  cleanup
  names=()
}

grep -m1 'model name' /proc/cpuinfo
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) processors"
for kind in "${compositors[@]}"; do bench_compositor "${kind}"; done
