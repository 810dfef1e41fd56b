#!/usr/bin/env bash
# Builds and runs the decimal unit's and the frame-rate meter's tests on
# other targets than the build machine's: 32-bit x86 (-m32, x87 doubles; the
# x87 differential runs there too, the meter's tests leave themselves out)
# and big-endian s390x (cross-compiled, run under qemu-s390x; the x87 tests
# skip themselves) run them all; 32-bit x86 with SSE2 doubles and aarch64
# (under qemu-aarch64; it has fused multiply-add, which the meter must not
# use) run the formatter's tests, both builds, the digests and the meter's
# tests; WebAssembly (wasm32: built with Emscripten, run under Node; the x87
# tests and those of the floating-point environment, which it has not, skip
# themselves) runs them all. Every target must print the same digest of fixed-seed conversions
# for both builds of FormatDouble (the tests decimal_fixed_seed_digest_fast
# and _compact hold the one recorded) and the same meter trace (the test
# app_meter_trace_digest).
# The targets are configured and built side by side, each build's output in
# build/<preset>.log (shown when it fails), then tested one after another.
#   scripts/test_cross_targets.sh [preset...]   (default: all five; VELMORAN_JOBS
#                                               jobs at once, else nproc)
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${VELMORAN_JOBS:-$(nproc)}
presets=("$@")
[ "${#presets[@]}" -gt 0 ] || presets=(linux-i686 linux-s390x linux-i686-sse linux-aarch64 cross-wasm32)

formatter_targets=(velmoran_decimal_tests velmoran_format_double_compact_tests
  velmoran_fixed_seed_digest_fast velmoran_fixed_seed_digest_compact
  velmoran_meter_trace velmoran_frame_rate_meter_tests)

# Only the formatter's tests, the digests and the meter's tests where the
# target is not run with them all.
formatter_only() {
  [ "$1" = linux-i686-sse ] || [ "$1" = linux-aarch64 ]
}

build_preset() {
  local preset=$1
  cmake --preset "${preset}"
  if formatter_only "${preset}"; then
    cmake --build --preset "${preset}" -j "${jobs}" --target "${formatter_targets[@]}"
  else
    cmake --build --preset "${preset}" -j "${jobs}"
  fi
}

mkdir -p build
pids=()
for preset in "${presets[@]}"; do
  build_preset "${preset}" >"build/${preset}.log" 2>&1 &
  pids+=($!)
done
failed=no
for i in "${!presets[@]}"; do
  if ! wait "${pids[$i]}"; then
    echo "=== ${presets[$i]}: the build failed" >&2
    cat "build/${presets[$i]}.log" >&2
    failed=yes
  fi
done
[ "${failed}" = no ] || exit 1

for preset in "${presets[@]}"; do
  echo "=== ${preset}"
  if formatter_only "${preset}"; then
    # Only the tests of the executables built here; the others are not.
    ctest --preset "${preset}" -j "${jobs}" -E '_NOT_BUILT$'
  else
    ctest --preset "${preset}" -j "${jobs}"
  fi
  # The digests once more, for the log.
  case "${preset}" in
    linux-s390x) run=(qemu-s390x -L /usr/s390x-linux-gnu) ;;
    linux-aarch64) run=(qemu-aarch64 -L /usr/aarch64-linux-gnu) ;;
    # Emscripten's output is a script (beside its .wasm); Node's own fetch
    # would take the .wasm's path for an address.
    cross-wasm32) run=(node --no-experimental-fetch) ;;
    *) run=() ;;
  esac
  for build in fast compact; do
    if [ "${preset}" = cross-wasm32 ]; then
      digest="$(find "build/${preset}" -name "velmoran_fixed_seed_digest_${build}.js" -type f | head -n 1)"
    else
      digest="$(find "build/${preset}" -name "velmoran_fixed_seed_digest_${build}" -type f -perm -u+x | head -n 1)"
    fi
    echo "${preset} ${build}: $("${run[@]}" "${digest}")"
  done
done
