#!/usr/bin/env bash
# Frames per second that reach the X server, counted from outside with the
# DAMAGE extension, in one private Xvfb at the default window size (512 x
# 512), for: the native program, the Windows build under Wine (when
# build/windows-i686/app/velmoran.exe exists), and a bare XShmPutImage +
# XSync loop of the same size. Then the native program's processor time while
# unmapped and its resident memory.
#
# Usage: bench/frame_rate_bench.sh [seconds]   (after building the native preset)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-5}"
build=build/native
program="${build}/app/velmoran"
probe="${build}/tests/support/x_window_probe"
counter="${build}/bench/damage_frame_counter"
bare="${build}/bench/bare_shm_put_loop"
windows_exe=build/windows-i686/app/velmoran.exe
for tool in "${program}" "${probe}" "${counter}" "${bare}"; do
  [ -x "${tool}" ] || { echo "missing ${tool}: build the native preset first" >&2; exit 1; }
done

# A private server on a free display, stopped by its process id.
source scripts/virtual_x_server.sh
start_virtual_x_server /dev/null
xvfb_pid=${virtual_x_server_pid}
subject_pid=""
wine_prefix=""
cleanup() {
  [ -n "${subject_pid}" ] && kill "${subject_pid}" 2>/dev/null || true
  [ -n "${wine_prefix}" ] && { WINEPREFIX="${wine_prefix}" wineserver -k 2>/dev/null || true; rm -rf "${wine_prefix}"; }
  kill "${xvfb_pid}" 2>/dev/null || true
}
trap cleanup EXIT

clock_ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{ sub(/.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"; }

# count <title> <timeout-ms> <settle-ms>: waits for the window, lets it
# settle, then counts its frames in one-second slices and gives the median
# slice (all slices go to standard error), so that a stall of the subject
# shows without deciding the figure.
count() {
  "${probe}" wait-window "$1" "$2" >/dev/null
  sleep "$(awk -v ms="$3" 'BEGIN { print ms / 1000 }')"
  local slices=()
  for _ in $(seq "${seconds}"); do
    slices+=("$("${counter}" "$1" 100 1000 | awk '{ print $6 }')")
  done
  echo "  $1 slices: ${slices[*]}" >&2
  printf '%s\n' "${slices[@]}" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

"${program}" &
subject_pid=$!
native_fps=$(count Velmoran 10000 1000)
native_rss_kib=$(awk '/^VmRSS/ { print $2 }' "/proc/${subject_pid}/status")
window_id=$("${probe}" wait-window Velmoran 1000 | cut -d' ' -f1)
xdotool windowunmap "${window_id}"
sleep 0.5
before=$(cpu_ticks "${subject_pid}")
sleep 3
after=$(cpu_ticks "${subject_pid}")
unmapped_cpu_ms=$(( (after - before) * 1000 / clock_ticks ))
kill "${subject_pid}"; wait "${subject_pid}" 2>/dev/null || true; subject_pid=""

"${bare}" &
subject_pid=$!
bare_fps=$(count BareShmLoop 10000 1000)
kill "${subject_pid}"; wait "${subject_pid}" 2>/dev/null || true; subject_pid=""

wine_fps=""
if [ -f "${windows_exe}" ] && command -v wine >/dev/null; then
  wine_prefix=$(mktemp -d)
  WINEPREFIX="${wine_prefix}" WINEDEBUG=-all wine "${windows_exe}" >/dev/null 2>&1 &
  subject_pid=$!
  # Wine goes on starting its own services for some seconds after the
  # window appears, drawing far fewer frames meanwhile.
  wine_fps=$(count Velmoran 120000 3000 || true)
  kill "${subject_pid}" 2>/dev/null || true; wait "${subject_pid}" 2>/dev/null || true; subject_pid=""
fi

echo "frames per second reaching the X server, median of ${seconds} one-second slices, 512 x 512:"
echo "  native velmoran:        ${native_fps}"
echo "  bare XShmPutImage loop: ${bare_fps}"
awk -v n="${native_fps}" -v b="${bare_fps}" 'BEGIN { printf "  native / bare loop:     %.2f\n", n / b }'
if [ -n "${wine_fps}" ]; then
  echo "  velmoran.exe under Wine: ${wine_fps}"
  awk -v n="${native_fps}" -v w="${wine_fps}" 'BEGIN { printf "  native / Wine:          %.2f\n", n / w }'
else
  echo "  velmoran.exe under Wine: not measured (no ${windows_exe} or no wine)"
fi
echo "native processor time while unmapped: ${unmapped_cpu_ms} ms in 3 s"
echo "native resident memory while drawing: ${native_rss_kib} KiB"
