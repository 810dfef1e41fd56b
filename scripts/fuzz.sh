#!/usr/bin/env bash
# Builds the ParseDouble fuzzer with clang (libFuzzer, address and
# undefined-behaviour sanitizers) and runs it for a bounded time, in seconds,
# given as the first argument (default 30), on a copy of the seed corpus in a
# temporary directory: the checked-in corpus never grows.
#   scripts/fuzz.sh [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-30}"
work="$(mktemp -d)"
trap 'rm -rf "${work}"' EXIT

clang++ -std=c++20 -O1 -g -I . -Wall -Wextra -Wpedantic -ffp-contract=off \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
  fuzz/parse_double_fuzzer.cpp decimal/*.cpp -o "${work}/parse_double_fuzzer"

cp -R fuzz/corpus/parse_double "${work}/corpus"
"${work}/parse_double_fuzzer" -max_total_time="${seconds}" -max_len=12000 -print_final_stats=1 \
  -artifact_prefix="${work}/" "${work}/corpus" || {
  status=$?
  # Keep what made it fail: the artifacts are copied out before the
  # temporary directory goes.
  mkdir -p fuzz/artifacts
  cp "${work}"/crash-* "${work}"/leak-* "${work}"/timeout-* "${work}"/oom-* fuzz/artifacts/ 2>/dev/null || true
  exit "${status}"
}
