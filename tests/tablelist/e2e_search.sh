#!/usr/bin/env bash
# End to end: the real program in a real X server, driven by real input events, against the reference service
# on the program's built-in address. A keyword is typed into the keyword box and Enter pressed; the test then
# waits until the service has seen one full cycle (five searches and their link conversions) and until the
# table area of the window shows rows it did not show before.
#
#   e2e_search.sh PROGRAM SERVICE OUTDIR
#
# OUTDIR keeps the screenshots (before.png, after.png) and the logs for a look afterwards.
set -euo pipefail

e2e_name=e2e_search
address=127.0.0.1:18600
stats_url=http://$address/stats
# shellcheck source=SCRIPTDIR/e2e_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/e2e_lib.sh"

# shellcheck disable=SC2317 # called through wait_for
searched() { [ "$(count /union/search)" != 0 ]; }

# The table half of the window: right of the left 45 %.
table_left_percent=45

inside_x() {
    local program=$1 out=$2
    "$program" >"$out/program.log" 2>&1 &
    app_pid=$!
    trap 'kill "$app_pid" 2>/dev/null || true' EXIT

    # Only a mapped window takes the focus; a slow start (a sanitizer build) is found before it is mapped.
    local wid
    wid=$(shown_window '^觅货通v1.1.0$' 300)
    [ -n "$wid" ] || fail "the window did not appear"
    xdotool windowfocus --sync "$wid"
    # The window system gets the icon in the small sizes that taskbars and switchers show.
    local icons
    icons=$(xprop -id "$wid" -notype _NET_WM_ICON | grep -o 'Icon ([0-9]* x [0-9]*)' | tr '\n' ' ')
    for size in 16 32 48; do
        [[ $icons == *"Icon ($size x $size)"* ]] || fail "no $size-pixel window icon (icons: $icons)"
    done
    window_drawn "$wid" "$out/before.png" || fail "the window was not drawn"
    [ "$(count /union/search)" = 0 ] || fail "a search reached the service before any input"
    # The HTTP library comes with the first search, not with the window.
    ! grep -q libcurl "/proc/$app_pid/maps" || fail "libcurl was loaded before any search"

    search_typed "$wid" 手机 searched xdotool key Return

    local searches=0 converts=-1 previous=-2
    for _ in $(seq 200); do
        searches=$(count /union/search)
        previous=$converts
        converts=$(count /union/convert)
        # A cycle is complete at the service when all five searches arrived and the conversions stopped.
        if [ "$searches" -ge 5 ] && [ "$converts" -gt 0 ] && [ "$converts" = "$previous" ]; then
            break
        fi
        sleep 0.2
    done
    [ "$searches" = 5 ] || fail "expected 5 searches at the service, saw $searches"
    [ "$converts" -gt 0 ] || fail "no link conversion reached the service"

    local diff
    diff=$(table_filled "$table_left_percent" "$wid" "$out/before.png" "$out/after.png") ||
        fail "the table area did not fill (only $diff pixels changed)"
    kill -0 "$app_pid" || fail "the program ended"
    # One cycle only: the Return did not start a second one.
    [ "$(count /union/search)" = 5 ] || fail "more than one cycle reached the service"
    echo "e2e_search: 5 searches, $converts conversions, $diff table pixels changed"
}

if [ "${1:-}" = "--inside-x" ]; then
    shift
    inside_x "$@"
    exit 0
fi

[ $# -eq 3 ] || fail "usage: e2e_search.sh PROGRAM SERVICE OUTDIR"
program=$(realpath "$1")
service=$(realpath "$2")
out=$3
mkdir -p "$out"
rm -f "$out"/*.png
tmp=$(mktemp -d)

# A service left on the address (a demo, a run that did not hold the lock) would keep this one from binding
# it and answer in its place: wait for it to go.
for _ in $(seq 120); do
    curl -s --max-time 1 -o /dev/null "$stats_url" || break
    sleep 1
done
curl -s --max-time 1 -o /dev/null "$stats_url" && fail "another service keeps answering on $address"

"$service" --listen "$address" --db "$tmp/catalogue.sqlite" >"$out/service.log" 2>&1 &
service_pid=$!
trap 'kill "$service_pid" 2>/dev/null || true; wait "$service_pid" 2>/dev/null || true; rm -rf "$tmp"' EXIT

for _ in $(seq 600); do
    curl -sf --max-time 2 "$stats_url" >/dev/null 2>&1 && break
    kill -0 "$service_pid" 2>/dev/null || fail "the service did not start: $(cat "$out/service.log")"
    sleep 0.1
done
curl -sf --max-time 2 "$stats_url" >/dev/null || fail "the service does not answer on $address"

# timeout inside xvfb-run, so xvfb-run itself always ends and cleans up.
xvfb-run -a -s "-screen 0 1600x1000x24" timeout 120 bash "$0" --inside-x "$program" "$out"
