#!/usr/bin/env bash
# Torn frames: <instances> DIB-pattern programs (tests/dib_pattern) on the
# layer draw at once into 512 x 512 windows on one private Xvfb, and
# torn_frame_counter takes <captures> captures of them in turn, counting
# those that show parts of two or more frames. For both modes whose every
# pixel names its frame (fill: every pixel through the DIB pointer; text: GDI
# alone) and both upload paths (MIT-SHM and plain XPutImage); and, as the
# reference, the Windows build of the same program under Wine when
# build/windows-i686/app/dib_pattern.exe exists (its window at the client
# area a 512 x 512 Windows window has).
#
# Usage: bench/torn_frame_bench.sh [instances] [captures]   (default 20, 2000;
# after building the native preset)
set -euo pipefail
cd "$(dirname "$0")/.."
instances="${1:-20}"
captures="${2:-2000}"
build=build/native
program="${build}/tests/dib_pattern/dib_pattern"
counter="${build}/bench/torn_frame_counter"
for tool in "${program}" "${counter}"; do
  [ -x "${tool}" ] || { echo "missing ${tool}: build the native preset first" >&2; exit 1; }
done

bench_dir=$(mktemp -d "${TMPDIR:-/tmp}/velmoran-torn.XXXXXX")
# shellcheck source=../scripts/virtual_x_server.sh
source scripts/virtual_x_server.sh
# shellcheck source=../scripts/private_environment.sh
source scripts/private_environment.sh
subjects=()
stop_subjects() {
  local pid
  for pid in "${subjects[@]}"; do kill "${pid}" 2>/dev/null || true; done
  for pid in "${subjects[@]}"; do wait "${pid}" 2>/dev/null || true; done
  subjects=()
}
cleanup() {
  stop_subjects
  stop_virtual_x_server
  rm -rf "${bench_dir}"
}
trap cleanup EXIT
# Wine writes its prefix's menus and MIME files into the home directory and
# its server's sockets into the temporary one: both go into bench_dir.
enter_private_environment "${bench_dir}"
# Room for 20 windows of 512 x 512 side by side.
start_virtual_x_server "${bench_dir}/xvfb.log" 2560x2048x24

echo "${instances} instances of dib_pattern at 512 x 512, ${captures} captures each run:"
for mode in fill text; do
  for path in shm noshm; do
    options=()
    [ "${path}" = noshm ] && options=(noshm)
    for _ in $(seq "${instances}"); do
      "${program}" "${mode}" "${options[@]}" 2>>"${bench_dir}/subjects.log" &
      subjects+=($!)
    done
    printf '  %-5s %-6s ' "${mode}" "${path}"
    counted=$("${counter}" "${mode}" "${instances}" "${captures}")
    echo "${counted}"
    # The layer's target: no capture shows parts of two frames.
    torn=$(echo "${counted}" | sed -n 's/.* \([0-9][0-9]*\) torn .*/\1/p')
    if [ "${torn}" = 0 ]; then verdict=met; else verdict="NOT MET"; fi
    echo "               target no torn capture: ${verdict}"
    stop_subjects
  done
done

windows_exe=build/windows-i686/app/dib_pattern.exe
if [ -f "${windows_exe}" ] && command -v wine >/dev/null; then
  export WINEPREFIX="${bench_dir}/prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  timeout 180 wineboot -i >/dev/null 2>&1
  timeout 120 wineserver -w || true
  for mode in fill text; do
    for _ in $(seq "${instances}"); do
      wine "${windows_exe}" "${mode}" >>"${bench_dir}/subjects.log" 2>&1 &
      subjects+=($!)
    done
    printf '  %-5s %-6s ' "${mode}" Wine
    "${counter}" "${mode}" "${instances}" "${captures}"
    stop_subjects
  done
  wineserver -k 2>/dev/null || true
fi
