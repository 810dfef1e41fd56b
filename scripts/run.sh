#!/usr/bin/env bash
# Builds velmoran for Linux and runs it.
#   scripts/run.sh [screenshot.png]
#   scripts/run.sh --web
# On a display ($WAYLAND_DISPLAY or $DISPLAY set: the program picks Wayland
# where there is one, see docs/wayland.md) it runs there until its window is closed (or
# Ctrl+C here); no screenshot is taken there. Without a display it runs for
# a few seconds on a private Xvfb of its own, saves a screenshot of its
# window (build/velmoran-screenshot.png, or the path given), closes the
# window as a window manager would and reports the program's exit code.
# With --web it builds the program as a web page (the web preset, with
# Emscripten: see docs/web.md) and serves the page's directory on
# http://127.0.0.1:PORT/, a free port of this machine only, printing the
# address; Ctrl+C stops the server.
# Installs what building and running need first (no Wine, MinGW or clang).
set -euo pipefail
caller_dir=$PWD
cd "$(dirname "$0")/.."

if [ "${1:-}" = --web ]; then
  if [ "$#" -gt 1 ]; then
    echo "run.sh: --web takes no further arguments" >&2
    exit 2
  fi
  scripts/install-dependencies.sh web
  # Emscripten's JavaScript optimiser needs the acorn module, which Debian
  # keeps in /usr/share/nodejs (the preset says so too).
  export NODE_PATH=/usr/share/nodejs
  cmake --preset web >/dev/null
  cmake --build --preset web -j "$(nproc)" --target velmoran velmoran_web_page >/dev/null
  page=build/web/page
  # A port that is free now; the server takes it at once.
  port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  echo "velmoran's page: http://127.0.0.1:${port}/ (served from ${page}; Ctrl+C stops the server)"
  exec /usr/bin/python3 -m http.server "${port}" --bind 127.0.0.1 --directory "${page}"
fi

kWindowTimeoutMs=10000
kShowSeconds=3
kExitTimeoutTenths=100

scripts/install-dependencies.sh run
build=build/run
cmake -S . -B "${build}" -DCMAKE_BUILD_TYPE=Release -DVELMORAN_BUILD_TESTS=OFF \
  -DVELMORAN_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "${build}" -j "$(nproc)" --target velmoran x_window_probe >/dev/null
program="${build}/app/velmoran"
probe="${build}/tests/support/x_window_probe"

if [ -n "${WAYLAND_DISPLAY:-}" ] || [ -n "${DISPLAY:-}" ]; then
  if [ "$#" -gt 0 ]; then
    echo "run.sh: on a display the program just runs; no screenshot is taken (${1} is not written)" >&2
  fi
  echo "velmoran runs on ${WAYLAND_DISPLAY:-${DISPLAY}}: close its window, or press Ctrl+C here, to end it"
  exec "${program}"
fi

case "${1:-}" in
  "") screenshot="${PWD}/build/velmoran-screenshot.png" ;;
  /*) screenshot=$1 ;;
  *) screenshot="${caller_dir}/$1" ;;
esac

# shellcheck source=virtual_x_server.sh
source scripts/virtual_x_server.sh
# shellcheck source=private_environment.sh
source scripts/private_environment.sh
work=$(mktemp -d "${TMPDIR:-/tmp}/velmoran-run.XXXXXX")
program_pid=""
cleanup() {
  if [ -n "${program_pid}" ]; then
    kill "${program_pid}" 2>/dev/null || true
    wait "${program_pid}" 2>/dev/null || true
  fi
  stop_virtual_x_server
  rm -rf "${work}"
}
trap cleanup EXIT
enter_private_environment "${work}"

fail() {
  echo "run.sh: $*" >&2
  if [ -s "${work}/velmoran.log" ]; then
    echo "--- velmoran's output:" >&2
    cat "${work}/velmoran.log" >&2
  fi
  exit 1
}

start_virtual_x_server "${work}/xvfb.log" || fail "cannot start a virtual X server"
echo "no display: running velmoran on a private Xvfb at ${DISPLAY}"

"${program}" </dev/null >"${work}/velmoran.log" 2>&1 &
program_pid=$!
# Only the window of the program started here will do, on the server
# started here.
found=$("${probe}" wait-window Velmoran "${kWindowTimeoutMs}" "${program_pid}") ||
  fail "no window of velmoran appeared within $((kWindowTimeoutMs / 1000)) s"
window=${found%% *}
sleep "${kShowSeconds}"
"${probe}" screenshot "${window}" "${screenshot}" >/dev/null || fail "cannot save the screenshot"
echo "screenshot saved to ${screenshot}"
"${probe}" close "${window}" || fail "cannot ask velmoran's window to close"
tenths=0
while kill -0 "${program_pid}" 2>/dev/null &&
  [ "$(sed 's/.*) //' "/proc/${program_pid}/stat" 2>/dev/null | cut -d' ' -f1)" != Z ]; do
  tenths=$((tenths + 1))
  [ "${tenths}" -le "${kExitTimeoutTenths}" ] ||
    fail "velmoran still runs $((kExitTimeoutTenths / 10)) s after its window was asked to close"
  sleep 0.1
done
code=0
wait "${program_pid}" || code=$?
program_pid=""
echo "velmoran exited with code ${code}"
exit "${code}"
