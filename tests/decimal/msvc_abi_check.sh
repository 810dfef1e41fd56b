#!/usr/bin/env bash
# Compiles msvc_abi_wide_arithmetic.cpp for x86-64 Windows with the MSVC ABI
# and fails if the object needs any symbol from outside (such as __udivti3).
# Only the compiler's own headers are at hand for that target, so <cstdint>
# is given as a wrapper of its <stdint.h>.
#   msvc_abi_check.sh CLANG NM SOURCE_DIR
set -euo pipefail
clang="$1" nm="$2" source_dir="$3"
work="$(mktemp -d)"
trap 'rm -rf "${work}"' EXIT
mkdir "${work}/include"
printf '#pragma once\n#include <stdint.h>\n' >"${work}/include/cstdint"
"${clang}" --target=x86_64-pc-windows-msvc -std=c++17 -O2 -ffreestanding -isystem "${work}/include" \
  -I "${source_dir}" -c "${source_dir}/tests/decimal/msvc_abi_wide_arithmetic.cpp" -o "${work}/check.obj"
undefined="$("${nm}" --undefined-only "${work}/check.obj")"
if [ -n "${undefined}" ]; then
  echo "the MSVC-ABI object needs: ${undefined}"
  exit 1
fi
echo "no external symbols needed"
