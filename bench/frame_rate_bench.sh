#!/usr/bin/env bash
# Frames per second that reach the X server, counted from outside with the
# DAMAGE extension, and processor time per frame, all subjects in one private
# Xvfb at a 512 x 512 client area:
#
#   dib_pattern fill, layer     the tests' DIB-pattern program writing every
#                               pixel through the DIB pointer each frame and
#                               copying it with BitBlt, on the layer
#   dib_pattern text, layer     the same program drawing every pixel with
#                               TextOutA alone (what the layer sends today)
#   dib_pattern.exe fill, Wine  the first, the same source as a Windows
#                               program under Wine
#   bare shm put loop           XShmPutImage of the whole image + XSync
#   velmoran, layer             the program itself (only its label changes)
#   velmoran.exe, Wine          the program itself under Wine
#   round-trip loop             XNoOp + XSync: the limit of any loop that
#                               waits for the server every frame (also by
#                               its own count of turns)
#
# The Wine subjects run when build/windows-i686/app/*.exe exist. The windows
# lie side by side, none hiding another; the Wine windows are resized to a 512 x 512 client area (a 512 x 512 Windows window
# has a smaller one). Every subject is started first and stopped
# (SIGSTOP); then, in each of <rounds> rounds, each in turn is continued,
# counted for one second and stopped again, so that all share the same
# moments of a busy machine. A subject's figure is its median slice; its
# processor time per frame is its own (for Wine: the program and the
# wineserver) and the X server's over all its slices. Then the native
# program's processor time while unmapped and its resident memory.
#
# Usage: bench/frame_rate_bench.sh [rounds]   (default 5; after building the
# native preset, and the windows-i686 preset for the Wine subjects).
# VELMORAN_BENCH_BUILDS="<name>=<another tree's native build directory> ..."
# adds its program and its DIB-pattern text as the subjects "<name>,
# layer" and "<name>: dib_pattern text, layer", to weigh a change in the
# same rounds.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds="${1:-5}"
build=build/native
windows_build=build/windows-i686/app
program="${build}/app/velmoran"
pattern="${build}/tests/dib_pattern/dib_pattern"
probe="${build}/tests/support/x_window_probe"
counter="${build}/bench/damage_frame_counter"
bare="${build}/bench/bare_shm_put_loop"
round_trip="${build}/bench/round_trip_loop"
for tool in "${program}" "${pattern}" "${probe}" "${counter}" "${bare}" "${round_trip}"; do
  [ -x "${tool}" ] || { echo "missing ${tool}: build the native preset first" >&2; exit 1; }
done
for tool in xdotool Xvfb; do
  command -v "${tool}" >/dev/null || { echo "missing ${tool}" >&2; exit 1; }
done
with_wine=false
if [ -f "${windows_build}/dib_pattern.exe" ] && [ -f "${windows_build}/velmoran.exe" ] &&
  command -v wine >/dev/null; then
  with_wine=true
fi

bench_dir=$(mktemp -d "${TMPDIR:-/tmp}/velmoran-frame-rate.XXXXXX")
# shellcheck source=../scripts/virtual_x_server.sh
source scripts/virtual_x_server.sh
# shellcheck source=../scripts/private_environment.sh
source scripts/private_environment.sh
names=()
pids=()
windows=()
wine_prefix="${bench_dir}/prefix"
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill -CONT "${pid}" 2>/dev/null || true; kill "${pid}" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "${pid}" 2>/dev/null || true; done
  if [ -d "${wine_prefix}" ]; then WINEPREFIX="${wine_prefix}" wineserver -k 2>/dev/null || true; fi
  stop_virtual_x_server
  rm -rf "${bench_dir}"
}
trap cleanup EXIT
# Wine writes its prefix's menus and MIME files into the home directory and
# its server's sockets into the temporary one: both go into bench_dir.
enter_private_environment "${bench_dir}"
start_virtual_x_server "${bench_dir}/xvfb.log" 2048x1024x24

clock_ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{ sub(/.*\) /, ""); print $12 + $13 }' "/proc/$1/stat" 2>/dev/null || echo 0; }

# The wineserver of our prefix, once Wine has started it.
wineserver_pid() {
  local dir pid
  for dir in /proc/[0-9]*; do
    pid=${dir#/proc/}
    [ "$(cat "${dir}/comm" 2>/dev/null)" = wineserver ] || continue
    tr '\0' '\n' <"${dir}/environ" 2>/dev/null | grep -qx "WINEPREFIX=${wine_prefix}" && { echo "${pid}"; return; }
  done
}

# Window ids titled $1, one a line, in hexadecimal.
titled_windows() {
  local id
  for id in $(xdotool search --name "^$1\$" 2>/dev/null); do printf '0x%x\n' "${id}"; done | sort
}

# start <name> <title> <window timeout s> <command...>: starts a subject,
# waits for its window (one titled so that was not there before), then stops it.
start() {
  local name=$1 title=$2 timeout=$3
  shift 3
  local before window="" tenths=0
  before=$(titled_windows "${title}")
  "$@" >"${bench_dir}/${#pids[@]}.log" 2>&1 &
  local pid=$!
  while [ -z "${window}" ]; do
    window=$(comm -13 <(echo "${before}") <(titled_windows "${title}") | head -n1)
    [ -n "${window}" ] && break
    tenths=$((tenths + 1))
    if [ "${tenths}" -gt $((timeout * 10)) ] || ! kill -0 "${pid}" 2>/dev/null; then
      echo "${name}: no window \"${title}\" within ${timeout} s" >&2
      cat "${bench_dir}/${#pids[@]}.log" >&2
      exit 1
    fi
    sleep 0.1
  done
  # Side by side, four to a row: a hidden part of a window takes no drawing
  # and reports no damage.
  local slot=${#pids[@]}
  xdotool windowmove "${window}" $((slot % 4 * 512)) $((slot / 4 * 512))
  names+=("${name}")
  pids+=("${pid}")
  windows+=("${window}")
}

# resize_client <index>: a Wine window's client area to 512 x 512 (the X
# window that carries the title is the client area).
resize_client() {
  xdotool windowsize "${windows[$1]}" 512 512
  sleep 1
}

if "${with_wine}"; then
  export WINEPREFIX="${wine_prefix}" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  echo "booting a Wine prefix (about 15 s)..." >&2
  timeout 180 wineboot -i >/dev/null 2>&1
  timeout 120 wineserver -w || true
  start "dib_pattern.exe fill, Wine" DibPattern 120 wine "${windows_build}/dib_pattern.exe" fill
  resize_client $((${#pids[@]} - 1))
  start "velmoran.exe, Wine" Velmoran 120 wine "${windows_build}/velmoran.exe"
  resize_client $((${#pids[@]} - 1))
fi
start "dib_pattern fill, layer" DibPattern 10 "${pattern}" fill
start "dib_pattern text, layer" DibPattern 10 "${pattern}" text
start "bare shm put loop" BareShmLoop 10 "${bare}"
start "velmoran, layer" Velmoran 10 "${program}"
for build_subject in ${VELMORAN_BENCH_BUILDS:-}; do
  start "${build_subject%%=*}, layer" Velmoran 10 "${build_subject#*=}/app/velmoran"
  start "${build_subject%%=*}: dib_pattern text, layer" DibPattern 10 \
    "${build_subject#*=}/tests/dib_pattern/dib_pattern" text
done
start "round-trip loop" RoundTripLoop 10 "${round_trip}" "${bench_dir}/round_trips"
for ((i = 0; i < ${#pids[@]}; i++)); do
  size=$(xwininfo -id "${windows[i]}" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w "x" h }')
  [ "${size}" = 512x512 ] || echo "warning: ${names[i]} draws into ${size}, not 512x512" >&2
done
for pid in "${pids[@]}"; do kill -STOP "${pid}"; done
# Wine goes on starting its own services for some seconds after a window
# appears; let that pass.
sleep 3
server_pid=$(wineserver_pid || true)

count=${#pids[@]}
# The round-trip loop's own count of turns (see round_trip_loop.cpp).
own_turns() { od -An -tu8 -N8 "${bench_dir}/round_trips" | tr -d ' '; }
own_turns_total=0
declare -a slices client_ticks server_ticks frames_total
for ((i = 0; i < count; i++)); do slices[i]=""; client_ticks[i]=0; server_ticks[i]=0; frames_total[i]=0; done
for ((round = 0; round < rounds; round++)); do
  for ((k = 0; k < count; k++)); do
    i=$(((k + round) % count))  # each round starts with another subject
    pid=${pids[i]}
    is_wine=false
    [[ "${names[i]}" == *Wine ]] && is_wine=true
    kill -CONT "${pid}"
    sleep 0.3
    c0=$(cpu_ticks "${pid}")
    w0=0
    "${is_wine}" && [ -n "${server_pid}" ] && w0=$(cpu_ticks "${server_pid}")
    x0=$(cpu_ticks "${virtual_x_server_pid}")
    [ "${names[i]}" = "round-trip loop" ] && turns0=$(own_turns)
    frames=$("${counter}" "${windows[i]}" 0 1000 | awk '{ print $1 }')
    [ "${names[i]}" = "round-trip loop" ] && own_turns_total=$((own_turns_total + $(own_turns) - turns0))
    c1=$(cpu_ticks "${pid}")
    w1=0
    "${is_wine}" && [ -n "${server_pid}" ] && w1=$(cpu_ticks "${server_pid}")
    x1=$(cpu_ticks "${virtual_x_server_pid}")
    kill -STOP "${pid}"
    slices[i]="${slices[i]} ${frames}"
    frames_total[i]=$((frames_total[i] + frames))
    client_ticks[i]=$((client_ticks[i] + c1 - c0 + w1 - w0))
    server_ticks[i]=$((server_ticks[i] + x1 - x0))
  done
done

median() { printf '%s\n' $1 | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
index_of() {
  local j
  for ((j = 0; j < count; j++)); do [ "${names[j]}" = "$1" ] && { echo "${j}"; return; }; done
  echo -1
}
declare -a fps
for ((i = 0; i < count; i++)); do fps[i]=$(median "${slices[i]}"); done
bare_fps=${fps[$(index_of "bare shm put loop")]}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else printf "-" }'; }
# Processor milliseconds per frame from ticks and frames.
per_frame() {
  awk -v t="$1" -v f="$2" -v hz="${clock_ticks}" 'BEGIN { if (f > 0) printf "%.3f", t * 1000 / hz / f; else printf "-" }'
}

echo "frames per second reaching the X server, median of ${rounds} interleaved one-second slices,"
echo "512 x 512 client areas; processor ms per frame over all slices (client / X server):"
printf '  %-28s %9s %10s %10s %8s %8s   %s\n' subject frames/s client-ms server-ms /bare /Wine slices
for ((i = 0; i < count; i++)); do
  peer=""
  case "${names[i]}" in
    "dib_pattern fill, layer") peer="dib_pattern.exe fill, Wine" ;;
    "velmoran, layer") peer="velmoran.exe, Wine" ;;
  esac
  versus_wine="-"
  if [ -n "${peer}" ] && [ "$(index_of "${peer}")" -ge 0 ]; then
    versus_wine=$(ratio "${fps[i]}" "${fps[$(index_of "${peer}")]}")
  fi
  printf '  %-28s %9s %10s %10s %8s %8s  %s\n' "${names[i]}" "${fps[i]}" \
    "$(per_frame "${client_ticks[i]}" "${frames_total[i]}")" \
    "$(per_frame "${server_ticks[i]}" "${frames_total[i]}")" \
    "$(ratio "${fps[i]}" "${bare_fps}")" "${versus_wine}" "${slices[i]}"
done
echo "  round-trip loop by its own count, to check the DAMAGE count: $((own_turns_total / rounds)) turns per second (mean)"
"${with_wine}" || echo "  (no Wine subjects: build the windows-i686 preset and install wine for them)"
# Each target with its measured ratio and whether it is met.
# target <description> <ratio or -> <least ratio>
target() {
  if [ "$2" = - ]; then
    printf '  target %-52s not measured\n' "$1"
  else
    awk -v d="$1" -v r="$2" -v least="$3" \
      'BEGIN { printf "  target %-52s %6s: %s\n", d, r, (r + 0 >= least + 0) ? "met" : "NOT MET" }'
  fi
}
fill_index=$(index_of "dib_pattern fill, layer")
wine_fill_index=$(index_of "dib_pattern.exe fill, Wine")
velmoran_index=$(index_of "velmoran, layer")
wine_fill_fps=0
[ "${wine_fill_index}" -ge 0 ] && wine_fill_fps=${fps[wine_fill_index]}
echo "targets:"
target "dib_pattern fill >= 0.8 x the bare loop" "$(ratio "${fps[fill_index]}" "${bare_fps}")" 0.8
target "dib_pattern fill >= 3 x dib_pattern.exe under Wine" "$(ratio "${fps[fill_index]}" "${wine_fill_fps}")" 3
target "velmoran >= 2 x the bare loop" "$(ratio "${fps[velmoran_index]}" "${bare_fps}")" 2

# The native program at rest and its memory.
i=$(index_of "velmoran, layer")
pid=${pids[i]}
kill -CONT "${pid}"
sleep 0.5
native_rss_kib=$(awk '/^VmRSS/ { print $2 }' "/proc/${pid}/status")
xdotool windowunmap "${windows[i]}"
sleep 0.5
before=$(cpu_ticks "${pid}")
sleep 3
after=$(cpu_ticks "${pid}")
unmapped_ms=$(((after - before) * 1000 / clock_ticks))
echo "native velmoran's processor time while unmapped: ${unmapped_ms} ms in 3 s"
# At most 2 % of a core: 60 ms in 3 s.
if [ "${unmapped_ms}" -le 60 ]; then verdict=met; else verdict="NOT MET"; fi
echo "  target at most 60 ms in 3 s (2 % of a core) while unmapped: ${verdict}"
echo "native velmoran's resident memory while drawing: ${native_rss_kib} KiB"
