#!/usr/bin/env bash
# Runs the Windows build's fixed-seed digest program under Wine, in the
# session wine_session.sh started, and fails unless it prints the digest
# every other target prints.
#   check_fixed_seed_digest.sh <state-file> <velmoran_fixed_seed_digest.exe> <expected line>
set -euo pipefail

if [ "$#" -ne 3 ]; then
  echo "usage: check_fixed_seed_digest.sh <state-file> <velmoran_fixed_seed_digest.exe> <expected line>" >&2
  exit 2
fi
state_file=$1
exe=$2
expected=$3

# shellcheck source=wine_session_environment.sh
source "$(dirname "$0")/wine_session_environment.sh"
enter_wine_session "${state_file}"

log="${session_dir}/fixed-seed-digest.log"
# The Windows C runtime ends lines with CR LF.
if ! output=$(timeout 120 wine "${exe}" </dev/null 2>"${log}" | tr -d '\r'); then
  echo "FAIL: ${exe} did not run to completion under Wine:" >&2
  cat "${log}" >&2
  exit 1
fi
if [ "${output}" != "${expected}" ]; then
  echo "FAIL: the Windows build's digest differs:" >&2
  echo "  Windows:  ${output}" >&2
  echo "  expected: ${expected}" >&2
  exit 1
fi
echo "Windows build under Wine: ${output}"
