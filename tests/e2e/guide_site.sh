# Sourced by the scripts that show orvane against the local guide site (the
# demo, the benchmarks): a scratch directory and the site, both gone when the
# script ends.
#
#   make_scratch NAME                  sets $work, a new directory in $TMPDIR
#                                      (or /tmp) whose name starts with NAME
#   start_guide_site [serve options]   starts guide_site.py on 127.0.0.1 with
#                                      its log in $work/requests.log; sets
#                                      $port; returns 1, its errors on standard
#                                      error, when it does not come up

guide_site_script="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/guide_site.py"
site_pid=""

stop_guide_site_and_scratch() {
  if [ -n "$site_pid" ]; then
    kill "$site_pid" 2>/dev/null || true
    wait "$site_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}

make_scratch() {
  work="$(mktemp -d "${TMPDIR:-/tmp}/$1-XXXXXX")"
  trap stop_guide_site_and_scratch EXIT
  trap 'exit 130' INT TERM
}

start_guide_site() {
  python3 "$guide_site_script" serve --port-file "$work/port" --log "$work/requests.log" "$@" \
    >"$work/site.out" 2>"$work/site.err" &
  site_pid=$!
  for _ in $(seq 1 100); do
    [ -s "$work/port" ] && break
    kill -0 "$site_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ ! -s "$work/port" ]; then
    cat "$work/site.err" >&2
    return 1
  fi
  port="$(cat "$work/port")"
}
