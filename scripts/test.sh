#!/usr/bin/env bash
# Builds and runs every test: the optimised native build, the sanitizer
# build, and the Windows build under Wine. Installs what is missing first.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-dependencies.sh

jobs=$(nproc)
for preset in native asan windows-i686; do
  echo "=== ${preset}"
  cmake --preset "${preset}"
  cmake --build --preset "${preset}" -j "${jobs}"
  ctest --preset "${preset}" -j "${jobs}"
done
