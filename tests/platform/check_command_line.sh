#!/usr/bin/env bash
# The Linux program's command line, with no display at all: --help and
# --version must answer without reaching for a window (which would fail
# here), anything else is refused with one line and the usage; an answer
# that cannot be written is an error; the help names every environment
# variable the program's sources read, and the exit codes.
#   check_command_line.sh <velmoran> <version> <source dir>
set -euo pipefail
program=$1
version=$2
source_dir=$3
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

# An answer that does not get out (a full disk; stdout closed) is an error,
# with a message, as GNU programs have it.
for argument in --help --version; do
  status=0
  "${program}" "${argument}" >/dev/full 2>"${err}" || status=$?
  if [ "${status}" != 1 ] || [ "$(cat "${err}")" != "velmoran: write error: No space left on device" ]; then
    echo "FAIL: velmoran ${argument} >/dev/full: exit ${status}, stderr '$(cat "${err}")'" >&2
    failures=$((failures + 1))
  fi
  status=0
  "${program}" "${argument}" >&- 2>"${err}" || status=$?
  if [ "${status}" != 1 ] || ! grep -q '^velmoran: write error: ' "${err}"; then
    echo "FAIL: velmoran ${argument} with stdout closed: exit ${status}, stderr '$(cat "${err}")'" >&2
    failures=$((failures + 1))
  fi
done

# The help names each variable that the sources read, and each exit code.
"${program}" --help >"${out}"
for variable in $(grep -rhoE 'getenv\("[A-Z_]+"\)' "${source_dir}/platform" "${source_dir}/app" |
                  sed 's/getenv("\(.*\)")/\1/' | sort -u); do
  if ! grep -qE "^  ${variable} " "${out}"; then
    echo "FAIL: velmoran --help does not name the environment variable ${variable}" >&2
    failures=$((failures + 1))
  fi
done
for code in 0 1 2; do
  if ! sed -n '/^Exit status:/,$p' "${out}" | grep -qE "^  ${code} "; then
    echo "FAIL: velmoran --help does not name the exit code ${code}" >&2
    failures=$((failures + 1))
  fi
done

[ "${failures}" = 0 ] || exit 1
echo "command line: ok"
