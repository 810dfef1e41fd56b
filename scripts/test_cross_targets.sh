#!/usr/bin/env bash
# Builds and runs the decimal unit's and the frame-rate meter's tests on
# other targets than the build machine's: 32-bit x86 (-m32, x87 doubles; the
# x87 differential runs there too, the meter's tests leave themselves out),
# big-endian s390x and aarch64 (cross-compiled, run under qemu; the x87 tests
# skip themselves; aarch64 has fused multiply-add, which the meter must not
# use). On 32-bit x86 with SSE2 doubles only the digest of fixed-seed
# conversions and the meter's tests are built and run. Every target must
# print the same digests (the tests decimal_fixed_seed_digest and
# app_meter_trace_digest hold the ones recorded).
#   scripts/test_cross_targets.sh [preset...]   (default: all four)
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
presets=("$@")
[ "${#presets[@]}" -gt 0 ] || presets=(linux-i686 linux-s390x linux-aarch64 linux-i686-sse)

for preset in "${presets[@]}"; do
  echo "=== ${preset}"
  cmake --preset "${preset}"
  if [ "${preset}" = linux-i686-sse ]; then
    cmake --build --preset "${preset}" -j "${jobs}" \
      --target velmoran_fixed_seed_digest velmoran_meter_trace velmoran_frame_rate_meter_tests
    ctest --preset "${preset}" -R '^(decimal_fixed_seed_digest|app_meter_trace_digest|FrameRateMeter\.)'
  else
    cmake --build --preset "${preset}" -j "${jobs}"
    ctest --preset "${preset}" -j "${jobs}"
  fi
  digest="$(find "build/${preset}" -name velmoran_fixed_seed_digest -type f -perm -u+x | head -n 1)"
  # The digest once more, for the log.
  case "${preset}" in
    linux-s390x) echo "${preset}: $(qemu-s390x -L /usr/s390x-linux-gnu "${digest}")" ;;
    linux-aarch64) echo "${preset}: $(qemu-aarch64 -L /usr/aarch64-linux-gnu "${digest}")" ;;
    *) echo "${preset}: $("${digest}")" ;;
  esac
done
