# shellcheck shell=bash disable=SC2034  # service_url is for the caller
# Sourced by the benchmarks that run the reference service.
#   start_reference_service BUILD DB [service options...]
# starts BUILD's mihuotong-service on a free loopback port with the catalogue file DB, waits until it listens
# (the first fill of a large catalogue takes minutes) and sets service_url; stop_reference_service, from the
# caller's EXIT trap, stops it.
service_pid=""
service_log=""
service_url=""

start_reference_service() {
  local build=$1 db=$2
  shift 2
  service_log=$(mktemp)
  "$build/service/mihuotong-service" --listen 127.0.0.1:0 --db "$db" "$@" 2>"$service_log" &
  service_pid=$!
  for _ in $(seq 6000); do
    grep -q '^正在监听 ' "$service_log" && break
    kill -0 "$service_pid" 2>/dev/null || break
    sleep 0.1
  done
  if ! grep -q '^正在监听 ' "$service_log"; then
    echo "the service did not start:" >&2
    cat "$service_log" >&2
    return 1
  fi
  service_url=$(sed -n 's/^正在监听 //p' "$service_log")
}

stop_reference_service() {
  if [ -n "$service_pid" ]; then
    kill -TERM "$service_pid" 2>/dev/null
    wait "$service_pid" 2>/dev/null
  fi
  rm -f "$service_log"
}
