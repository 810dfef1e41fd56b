#!/usr/bin/env bash
# Builds and runs every test: the Windows build first (its program is tested
# from the native build, under Wine), then the optimised native build and the
# sanitizer build, the cross targets, the fuzzer, and last the web page in
# headless Chromium. Installs what is missing first. Whatever the builds and
# tests write outside build/ (Wine, the window manager, scratch files) goes
# into one temporary directory, removed at the end: HOME, the XDG
# directories and TMPDIR point there.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-dependencies.sh

# shellcheck source=private_environment.sh
source scripts/private_environment.sh
private_dir=$(mktemp -d "${TMPDIR:-/tmp}/velmoran-test.XXXXXX")
trap 'rm -rf "${private_dir}"' EXIT
enter_private_environment "${private_dir}"

jobs=$(nproc)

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
