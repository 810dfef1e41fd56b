#!/usr/bin/env bash
# Plain uploads on a display reached over TCP (no MIT-SHM): one PutImage of
# the whole frame against the frame put together in a pixmap and shown with
# one CopyArea, at sizes that fit one request; and above that size the
# pixmap way against Xlib's XPutImage, which cuts the frame into requests
# and tears. See bench/plain_upload_loop.cpp.
#
# Usage: bench/plain_upload_bench.sh [frames-per-batch]   (default 20; after
# building the native preset)
set -euo pipefail
cd "$(dirname "$0")/.."
loop=build/native/bench/plain_upload_loop
[ -x "${loop}" ] || { echo "missing ${loop}: build the native preset first" >&2; exit 1; }

bench_dir=$(mktemp -d "${TMPDIR:-/tmp}/velmoran-plain.XXXXXX")
# shellcheck source=../scripts/virtual_x_server.sh
source scripts/virtual_x_server.sh
cleanup() {
  stop_virtual_x_server
  rm -rf "${bench_dir}"
}
trap cleanup EXIT
start_virtual_x_server "${bench_dir}/xvfb.log" 2200x2200x24 tcp
grep -m1 'model name' /proc/cpuinfo
"${loop}" "${1:-20}"
