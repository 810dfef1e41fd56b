#!/usr/bin/env bash
# Builds the decimal unit's fuzzers with clang (libFuzzer, address and
# undefined-behaviour sanitizers) and runs each for a bounded time, in
# seconds, given as the first argument (default 30), side by side, on a copy
# of its seed corpus in a temporary directory: the checked-in corpora never
# grow. The parsers' fuzzers take the dictionary fuzz/parse_double.dict.
#   parse_double      ParseDouble's stop position, result and reads (fuzz/parse_double_fuzzer.cpp)
#   parse_double_x87  ParseDouble against the x87 reference, x86 only
#   format_double     FormatDouble into exactly 34 bytes, read back whole by ParseDouble
#   scripts/fuzz.sh [seconds] [fuzzer...]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-30}"
shift || true
fuzzers=("$@")
if [ "${#fuzzers[@]}" -eq 0 ]; then
  fuzzers=(parse_double format_double)
  case "$(uname -m)" in x86_64 | i?86) fuzzers+=(parse_double_x87) ;; esac
fi
work="$(mktemp -d)"
trap 'rm -rf "${work}"' EXIT

# The version header that CMake generates from the project's version, made
# here the same way, beside the public header <velmoran/decimal.h>.
version="$(sed -n 's/^project(Velmoran VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)"
IFS=. read -r major minor patch <<<"${version}"
mkdir -p "${work}/include/velmoran"
sed -e "s/@PROJECT_VERSION_MAJOR@/${major}/" -e "s/@PROJECT_VERSION_MINOR@/${minor}/" \
  -e "s/@PROJECT_VERSION_PATCH@/${patch}/" decimal/decimal_version.h.in >"${work}/include/velmoran/decimal_version.h"

build() {
  local name="$1"
  shift
  clang++ -std=c++20 -O1 -g -I . -I decimal/include -I "${work}/include" \
    -Wall -Wextra -Wpedantic -ffp-contract=off \
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
    "fuzz/${name}_fuzzer.cpp" decimal/*.cpp "$@" -o "${work}/${name}_fuzzer"
}

# The fuzzer's seed corpus, dictionary and longest input.
corpus_of() { case "$1" in format_double) echo format_double ;; *) echo parse_double ;; esac; }
dictionary_of() { case "$1" in format_double) ;; *) echo "${PWD}/fuzz/parse_double.dict" ;; esac; }
max_len_of() { case "$1" in format_double) echo 8 ;; parse_double_x87) echo 4000 ;; *) echo 12000 ;; esac; }

pids=()
for name in "${fuzzers[@]}"; do
  case "${name}" in
    parse_double_x87 | format_double) build "${name}" tests/x87/x87_reference.cpp & ;;
    *) build "${name}" & ;;
  esac
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "${pid}"; done

pids=()
for name in "${fuzzers[@]}"; do
  mkdir -p "${work}/${name}"
  dictionary="$(dictionary_of "${name}")"
  cp -R "fuzz/corpus/$(corpus_of "${name}")" "${work}/${name}/corpus"
  (
    cd "${work}/${name}"
    "${work}/${name}_fuzzer" -max_total_time="${seconds}" -max_len="$(max_len_of "${name}")" \
      ${dictionary:+-dict="${dictionary}"} \
      -print_final_stats=1 -artifact_prefix="${work}/${name}/" corpus >"${work}/${name}.log" 2>&1
  ) &
  pids+=($!)
done
status=0
for i in "${!fuzzers[@]}"; do
  name="${fuzzers[$i]}"
  if wait "${pids[$i]}"; then
    echo "=== ${name}: $(grep -E '^stat::number_of_executed_units' "${work}/${name}.log" | tr -d '\n') ok"
  else
    status=1
    echo "=== ${name} failed:"
    tail -n 40 "${work}/${name}.log"
    # Keep what made it fail: the artifacts are copied out before the
    # temporary directory goes.
    mkdir -p fuzz/artifacts
    cp "${work}/${name}"/crash-* "${work}/${name}"/leak-* "${work}/${name}"/timeout-* "${work}/${name}"/oom-* \
      fuzz/artifacts/ 2>/dev/null || true
  fi
done
exit "${status}"
