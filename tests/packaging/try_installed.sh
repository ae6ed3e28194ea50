#!/usr/bin/env bash
# Tries the installed packages as a user of the system does: every program finds its libraries, the installed
# mihuotong-service answers a search from the installed mihuotong-cli with rows, and `mihuotong-cli qr` writes
# a PNG that zbarimg reads back; the service's unit and config are in place, the config unreadable to the user.
# scripts/package runs it in a fresh system where both are installed.
#
#   try_installed.sh WORKDIR
set -euo pipefail

fail() {
    echo "try_installed: $*" >&2
    exit 1
}

[ $# -eq 1 ] || fail "usage: try_installed.sh WORKDIR"
mkdir -p "$1"
cd "$1"

for program in /usr/bin/mihuotong /usr/bin/mihuotong-cli /usr/bin/mihuotong-service; do
    missing=$(ldd "$program" | grep "not found" || true)
    [ -z "$missing" ] || fail "$program misses libraries: $missing"
done

# The service's unit is where systemd looks, and its config, which will hold the platforms' secrets, is
# root's: this user cannot read it.
unit_found=no
for dir in /usr/lib/systemd/system /lib/systemd/system; do
    [ ! -f "$dir/mihuotong-service.service" ] || unit_found=yes
done
[ "$unit_found" = yes ] || fail "no systemd unit mihuotong-service.service"
config=/etc/mihuotong/service.toml
[ -f "$config" ] || fail "no $config"
[ ! -r "$config" ] || fail "$(id -un) can read $config"

mihuotong-service --listen 127.0.0.1:0 --db "$PWD/catalogue.sqlite" 2>service.log &
service=$!
trap 'kill "$service" 2>/dev/null || true' EXIT
# It names its address on a line of its own once it answers, after filling its catalogue on the first start.
url=""
for _ in $(seq 1200); do
    url=$(sed -n 's/^正在监听 \(http:.*\)$/\1/p' service.log)
    [ -z "$url" ] || break
    kill -0 "$service" 2>/dev/null || fail "the service ended: $(cat service.log)"
    sleep 0.1
done
[ -n "$url" ] || fail "the service did not start in 2 minutes: $(cat service.log)"

mihuotong-cli search --service "$url" --format json 手机 >rows.json || fail "search failed: $(cat rows.json)"
rows=$(grep -o '"goods_name":' rows.json | wc -l)
[ "$rows" -gt 0 ] || fail "the search found no rows: $(cat rows.json)"

link="$url/go/jd/100012043978?pub=518006"
mihuotong-cli qr -o qr.png "$link"
read=$(zbarimg --raw -q --nodbus qr.png) || fail "zbarimg finds no QR code in qr.png"
[ "$read" = "$link" ] || fail "zbarimg read \"$read\" from the QR code of \"$link\""

kill "$service"
wait "$service" || fail "the service did not end cleanly: $(cat service.log)"
trap - EXIT
echo "try_installed: mihuotong-cli search: $rows rows from the service at $url; mihuotong-cli qr: qr.png reads back"
