#!/usr/bin/env bash
# Builds and runs every test: the Windows build first (its program is tested
# from the native build, under Wine), then the optimised native build and the
# sanitizer build, the cross targets, the fuzzer, and last the web page in
# headless Chromium. Installs what is missing first. Whatever the builds and
# tests write outside build/ (Wine, the window manager, scratch files) goes
# into one temporary directory, removed at the end: HOME, the XDG
# directories and TMPDIR point there.
#   scripts/test.sh [-j N]   builds and tests with N jobs at once (default:
#                            VELMORAN_JOBS, or else every processor, nproc)
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  cat <<'USAGE'
Usage: scripts/test.sh [-j N | --jobs N] [--help]
Builds and runs every test (the Windows build under Wine, the native and
sanitizer builds, the cross targets, the fuzzers); installs what is missing
first.
  -j N, --jobs N  build and run tests N at a time (default: $VELMORAN_JOBS,
                  or else the number of processors)
  --help          print this help and exit
USAGE
}
jobs=${VELMORAN_JOBS:-$(nproc)}
while [ "$#" -gt 0 ]; do
  case "$1" in
    -j|--jobs) [ "$#" -ge 2 ] || { usage >&2; exit 2; }; jobs=$2; shift 2 ;;
    -j*) jobs=${1#-j}; shift ;;
    --jobs=*) jobs=${1#--jobs=}; shift ;;
    --help) usage; exit 0 ;;
    *) echo "test.sh: unknown argument '$1'" >&2; usage >&2; exit 2 ;;
  esac
done
case "${jobs}" in
  ''|*[!0-9]*|0) echo "test.sh: the number of jobs must be a positive number, not '${jobs}'" >&2; exit 2 ;;
esac
export VELMORAN_JOBS=${jobs}

scripts/install-dependencies.sh

# shellcheck source=private_environment.sh
source scripts/private_environment.sh
private_dir=$(mktemp -d "${TMPDIR:-/tmp}/velmoran-test.XXXXXX")
trap 'rm -rf "${private_dir}"' EXIT
enter_private_environment "${private_dir}"


echo "=== windows-i686"
cmake --preset windows-i686
cmake --build --preset windows-i686 -j "${jobs}"
windows_exe="${PWD}/build/windows-i686/app/velmoran.exe"

for preset in native asan; do
  echo "=== ${preset}"
  if [ "${preset}" = native ]; then
    cmake --preset "${preset}" -DVELMORAN_WINDOWS_EXE="${windows_exe}"
  else
    cmake --preset "${preset}"
  fi
  cmake --build --preset "${preset}" -j "${jobs}"
  ctest --preset "${preset}" -j "${jobs}"
done

# The decimal unit on 32-bit x86, big-endian s390x, aarch64 and WebAssembly.
scripts/test_cross_targets.sh

echo "=== fuzzing the decimal unit"
scripts/fuzz.sh 30

# The web page, built with Emscripten, tested in headless Chromium.
echo "=== web"
cmake --preset web
cmake --build --preset web -j "${jobs}"
ctest --preset web -j "${jobs}"
