# Sourced by the benchmark scripts: start_private_xvfb <screen> starts an
# Xvfb of their own on a display that the server itself finds free
# (-displayfd), waits until it takes connections, exports DISPLAY and sets
# xvfb_pid; stop_private_xvfb stops it by that process id. Needs bench_dir,
# a temporary directory of the caller's.

start_private_xvfb() {
  local screen=$1 tries=0
  : >"${bench_dir}/display"
  Xvfb -displayfd 3 -screen 0 "${screen}" -nolisten tcp -noreset \
    3>"${bench_dir}/display" </dev/null >"${bench_dir}/xvfb.log" 2>&1 &
  xvfb_pid=$!
  until grep -q . "${bench_dir}/display" 2>/dev/null; do
    tries=$((tries + 1))
    if [ "${tries}" -gt 150 ] || ! kill -0 "${xvfb_pid}" 2>/dev/null; then
      echo "could not start Xvfb:" >&2
      cat "${bench_dir}/xvfb.log" >&2
      return 1
    fi
    sleep 0.1
  done
  export DISPLAY=":$(head -n1 "${bench_dir}/display")"
}

stop_private_xvfb() {
  [ -n "${xvfb_pid:-}" ] && kill "${xvfb_pid}" 2>/dev/null || true
  [ -n "${xvfb_pid:-}" ] && wait "${xvfb_pid}" 2>/dev/null || true
  xvfb_pid=""
}
