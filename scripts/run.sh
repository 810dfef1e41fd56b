#!/usr/bin/env bash
# Builds velmoran for Linux and runs it on $DISPLAY. Where there is no
# display, runs it for a few seconds on a private Xvfb instead, saves a
# screenshot, closes the window as a window manager would and reports the
# program's exit code.
#
# Usage: scripts/run.sh [screenshot.png]   (the screenshot only without a display)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-dependencies.sh
cmake --preset native >/dev/null
cmake --build --preset native -j "$(nproc)" --target velmoran x_window_probe >/dev/null
program=build/native/app/velmoran
probe=build/native/tests/support/x_window_probe

if [ -n "${DISPLAY:-}" ]; then
  exec "${program}"
fi

screenshot="${1:-${PWD}/build/velmoran-screenshot.png}"
number=120
while [ -e "/tmp/.X${number}-lock" ]; do number=$((number + 1)); done
Xvfb ":${number}" -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb_pid=$!
program_pid=""
cleanup() {
  [ -n "${program_pid}" ] && kill "${program_pid}" 2>/dev/null || true
  kill "${xvfb_pid}" 2>/dev/null || true
}
trap cleanup EXIT
export DISPLAY=":${number}"
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
echo "no display: running velmoran on a private Xvfb at ${DISPLAY}"

"${program}" &
program_pid=$!
window=$("${probe}" wait-window Velmoran 10000 | cut -d' ' -f1)
sleep 3
"${probe}" screenshot "${window}" "${screenshot}"
echo "screenshot saved to ${screenshot}"
"${probe}" close "${window}"
set +e
wait "${program_pid}"
code=$?
set -e
program_pid=""
echo "velmoran exited with code ${code}"
exit "${code}"
