# shellcheck shell=bash
# Sourced by the scripts that run programs under Wine in the session
# wine_session.sh started: enter_wine_session <state-file> exports DISPLAY,
# WINEPREFIX, Wine's quiet settings and the session's own home, XDG and
# temporary directories, and sets session_dir.

# shellcheck source=../../scripts/private_environment.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/private_environment.sh"

enter_wine_session() {
  local state_file=$1 key value
  [ -e "${state_file}" ] || { echo "no Wine session: ${state_file} is missing" >&2; exit 1; }
  while IFS='=' read -r key value; do
    case "${key}" in
      display) export DISPLAY=${value} ;;
      session_dir) session_dir=${value} ;;
    esac
  done <"${state_file}"
  enter_private_environment "${session_dir}"
  export WINEPREFIX="${session_dir}/prefix"
  export WINEDEBUG=-all
  # No .NET or HTML engine: the boot neither needs nor downloads them.
  export WINEDLLOVERRIDES="mscoree,mshtml="
}
