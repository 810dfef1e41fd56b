# shellcheck shell=bash
# Sourced by the scripts whose programs write into the home directory or the
# temporary directory (Wine, the window manager, the tests' scratch files):
#   enter_private_environment <dir>
# points HOME, the XDG base directories and TMPDIR into <dir>, which the
# caller made and removes at the end, so that nothing is left in the user's
# home or in /tmp. Access to the user's own X display keeps working: its
# authority file is named explicitly before HOME moves.
enter_private_environment() {
  local dir=$1
  if [ -z "${XAUTHORITY:-}" ] && [ -n "${HOME:-}" ] && [ -e "${HOME}/.Xauthority" ]; then
    export XAUTHORITY="${HOME}/.Xauthority"
  fi
  mkdir -p "${dir}/home" "${dir}/config" "${dir}/data" "${dir}/cache" "${dir}/state" \
    "${dir}/runtime" "${dir}/tmp"
  chmod 700 "${dir}/runtime"
  export HOME="${dir}/home"
  export XDG_CONFIG_HOME="${dir}/config"
  export XDG_DATA_HOME="${dir}/data"
  export XDG_CACHE_HOME="${dir}/cache"
  export XDG_STATE_HOME="${dir}/state"
  export XDG_RUNTIME_DIR="${dir}/runtime"
  export TMPDIR="${dir}/tmp"
}
