#!/usr/bin/env bash
# Runs the meter trace natively and, in the session wine_session.sh started,
# as the 32-bit Windows build under Wine, and fails unless both print the
# same text: every rate the same bits, every label the same characters.
#   compare_meter_trace.sh <state-file> <native trace> <Windows trace .exe>
set -euo pipefail

if [ "$#" -ne 3 ]; then
  echo "usage: compare_meter_trace.sh <state-file> <native trace> <Windows trace .exe>" >&2
  exit 2
fi
state_file=$1
native=$2
windows=$3

# shellcheck source=wine_session_environment.sh
source "$(dirname "$0")/wine_session_environment.sh"
enter_wine_session "${state_file}"

native_out="${session_dir}/meter-trace-native.txt"
windows_out="${session_dir}/meter-trace-windows.txt"
"${native}" >"${native_out}"
# The Windows C runtime ends lines with CR LF.
if ! timeout 120 wine "${windows}" </dev/null 2>"${windows_out}.log" | tr -d '\r' >"${windows_out}"; then
  echo "FAIL: ${windows} did not run to completion under Wine:" >&2
  cat "${windows_out}.log" >&2
  exit 1
fi

frames=$(grep -vc -- '^--$' "${native_out}")
if ! cmp -s "${native_out}" "${windows_out}"; then
  echo "FAIL: the Windows build's meter differs from the native one (native first):" >&2
  diff "${native_out}" "${windows_out}" | head -20 >&2 || true
  exit 1
fi
echo "${frames} frames: the same rate bits and labels on both builds"
