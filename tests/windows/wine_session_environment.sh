# Sourced by the scripts that run programs under Wine in the session
# wine_session.sh started: enter_wine_session <state-file> exports DISPLAY,
# WINEPREFIX and Wine's quiet settings, and sets session_dir.

enter_wine_session() {
  local state_file=$1 key value
  [ -e "${state_file}" ] || { echo "no Wine session: ${state_file} is missing" >&2; exit 1; }
  while IFS='=' read -r key value; do
    case "${key}" in
      display) export DISPLAY=${value} ;;
      session_dir) session_dir=${value} ;;
    esac
  done <"${state_file}"
  export WINEPREFIX="${session_dir}/prefix"
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
}
