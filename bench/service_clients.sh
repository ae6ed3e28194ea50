#!/usr/bin/env bash
# Many clients at once against mihuotong-service on loopback, with 10,000 products per platform:
#   1. 1,000 keep-alive clients, started evenly over one second, each searching again a second after every
#      answer for 10 s on its one connection: each client's first answer time (goal: p99 <= 100 ms);
#   2. 50 clients that open a new connection for every search, for 10 s: each request's time.
# Each prints p50/p99/max, the errors by kind, and the kernel's listen queue overflows and drops before and
# after (TcpExtListenOverflows as nstat shows it); the listen backlog is the Send-Q that ss shows.
# Usage: bench/service_clients.sh [build-dir] [products-per-platform]
#   (default: build-bench-service, the tree and catalogue of bench/service.sh; 10000)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench-service}
per_platform=${2:-10000}
# shellcheck source=SCRIPTDIR/build_tree.sh
source "$(dirname "${BASH_SOURCE[0]}")/build_tree.sh"
build_bench_tree "$build" mihuotong-service service_clients

# A socket each for a thousand clients, and as many in the service, which inherits the limit.
ulimit -n "$(ulimit -Hn)"
# shellcheck source=SCRIPTDIR/reference_service.sh
source "$(dirname "${BASH_SOURCE[0]}")/reference_service.sh"
trap stop_reference_service EXIT
start_reference_service "$build" "$build/bench-catalogue-$per_platform.sqlite" --products-per-platform "$per_platform"
cat "$service_log"
port=${service_url##*:}
echo "listen backlog (ss Send-Q): $(ss -Hltn "sport = :$port" | awk '{print $3}')"
echo "load average before: $(cat /proc/loadavg)"
"$build/bench/service_clients" --port "$port" --mode keep-alive --clients 1000 --seconds 10
"$build/bench/service_clients" --port "$port" --mode per-request --clients 50 --seconds 10
echo "load average after:  $(cat /proc/loadavg)"
if curl -s "http://127.0.0.1:$port/stats" 2>/dev/null | head -c 400; then echo; fi
