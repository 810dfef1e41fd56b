#!/usr/bin/env bash
# Builds and runs the decimal unit's tests on other targets than the build
# machine's: 32-bit x86 (-m32, x87 doubles; the x87 differential runs there
# too) and big-endian s390x (cross-compiled, run under qemu-s390x; the x87
# tests skip themselves). On 32-bit x86 with SSE2 doubles only the digest of
# fixed-seed conversions is built and compared. Every target must print the
# same digest (the test decimal_fixed_seed_digest holds the one recorded).
#   scripts/test_cross_targets.sh [preset...]   (default: all three)
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
presets=("$@")
[ "${#presets[@]}" -gt 0 ] || presets=(linux-i686 linux-s390x linux-i686-sse)

for preset in "${presets[@]}"; do
  echo "=== ${preset}"
  cmake --preset "${preset}"
  if [ "${preset}" = linux-i686-sse ]; then
    cmake --build --preset "${preset}" -j "${jobs}" --target velmoran_fixed_seed_digest
    ctest --preset "${preset}" -R '^decimal_fixed_seed_digest$'
  else
    cmake --build --preset "${preset}" -j "${jobs}"
    ctest --preset "${preset}" -j "${jobs}"
  fi
  digest="$(find "build/${preset}" -name velmoran_fixed_seed_digest -type f -perm -u+x | head -n 1)"
  # The digest once more, for the log.
  if [ "${preset}" = linux-s390x ]; then
    echo "${preset}: $(qemu-s390x -L /usr/s390x-linux-gnu "${digest}")"
  else
    echo "${preset}: $("${digest}")"
  fi
done
