#!/usr/bin/env bash
# The Linux program's command line, with no display at all: --help and
# --version must answer without reaching for a window (which would fail
# here), anything else is refused with one line and the usage.
#   check_command_line.sh <velmoran> <version>
set -euo pipefail
program=$1
version=$2
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "${out}" "${err}"' EXIT

failures=0
# expect <exit code> <first line of stdout> <first line of stderr> -- arguments...
expect() {
  local code=$1 stdout_line=$2 stderr_line=$3
  shift 4
  local status=0
  env -u DISPLAY -u WAYLAND_DISPLAY "${program}" "$@" >"${out}" 2>"${err}" </dev/null || status=$?
  local got_out got_err
  got_out=$(head -n 1 "${out}")
  got_err=$(head -n 1 "${err}")
  if [ "${status}" != "${code}" ] || [ "${got_out}" != "${stdout_line}" ] || [ "${got_err}" != "${stderr_line}" ]; then
    echo "FAIL: velmoran $*: exit ${status}, stdout '${got_out}', stderr '${got_err}';" \
      "expected exit ${code}, '${stdout_line}', '${stderr_line}'" >&2
    failures=$((failures + 1))
  fi
  # Refusals end with the usage.
  if [ "${code}" = 2 ] && ! grep -q '^  --version' "${err}"; then
    echo "FAIL: velmoran $*: no usage after the error" >&2
    failures=$((failures + 1))
  fi
}

usage="Usage: velmoran [--help | --version]"
expect 0 "${usage}" "" -- --help
expect 0 "velmoran ${version}" "" -- --version
expect 0 "${usage}" "" -- --help --version
expect 2 "" "velmoran: unknown option '--bogus'" -- --bogus
expect 2 "" "velmoran: unknown option '-h'" -- -h
expect 2 "" "velmoran: unknown option '--version=2'" -- --version=2
expect 2 "" "velmoran: unknown option '--bogus'" -- --version --bogus
expect 2 "" "velmoran: unexpected argument 'file.txt'" -- file.txt
expect 2 "" "velmoran: unknown option '-'" -- -

[ "${failures}" = 0 ] || exit 1
echo "command line: ok"
