#!/usr/bin/env bash
# End to end: the real program in a real X server, driven by real input events, against the real service on the
# program's built-in address as a gateway to the five platforms' own affiliate APIs: every platform's backend is
# "union", served by its loopback fake over HTTPS (e2e_union_fakes). 手机 is typed into the keyword box and
# "搜索" clicked; once every fake had its search, the table is read through AT-SPI (e2e_atspi.py rows): the count
# label and the rows are every product the fakes listed, each once, each under its own platform, and every
# fake's calls were the gateway's search and link calls, none of them refused. "关闭" answered Yes ends it.
#
#   e2e_gateway.sh PROGRAM SERVICE FAKES OUTDIR
#
# OUTDIR keeps the logs (fakes.log: the calls the fakes received), rows.txt and the screenshots.
set -euo pipefail

e2e_name=e2e_gateway
address=127.0.0.1:18600
stats_url=http://$address/stats
here=$(dirname "${BASH_SOURCE[0]}")
# shellcheck source=SCRIPTDIR/e2e_lib.sh
source "$here/e2e_lib.sh"

platforms=(taobao pdd jd vip douyin)

# Conditions for wait_for.
# shellcheck disable=SC2317 # called through wait_for
fakes_ready() { grep -q '^ready ' "$out/fakes.log"; }
searches() { grep -c '^call [a-z]* search ' "$out/fakes.log" || true; }
# shellcheck disable=SC2317
a_search() { [ "$(searches)" -ge 1 ]; }
# The fakes' searches, which the library's five_searches (the service's own count) does not see.
# shellcheck disable=SC2317
five_searches() { [ "$(searches)" -ge 5 ]; }

# A real click on the middle of the push button with this name, found through AT-SPI.
click_button() {
    local x y
    read -r x y < <(/usr/bin/python3 "$here/e2e_atspi.py" centre "$1") || fail "no button $1"
    # --sync waits for the pointer to arrive, which never happens when it is there already: it comes from aside.
    xdotool mousemove --sync 1 1
    xdotool mousemove --sync "$x" "$y" click 1
}

# The fakes' calls of one kind (search, link, other) from one platform.
calls() { grep -c "^call $1 $2 " "$out/fakes.log" || true; }

inside_x() {
    program=$1
    out=$2
    local tmp=$3
    trap 'kill "${app_pid:-}" 2>/dev/null || true' EXIT
    start_accessible_program "$program"
    xdotool windowfocus --sync "$wid"
    ! grep -E '^call [a-z]+ (search|link) ' "$out/fakes.log" || fail "a search or link call before any input"

    search_typed "$wid" 手机 a_search click_button 搜索
    wait_for 100 five_searches || fail "$(searches) of the five fakes got a search"
    /usr/bin/python3 "$here/e2e_atspi.py" rows 手机 >"$out/rows.txt" || fail "see above"

    local listed rows
    listed=$(wc -l <"$tmp/products.txt")
    rows=$(wc -l <"$out/rows.txt")
    [ "$rows" = "$listed" ] || fail "the count label and the table say $rows products, the fakes listed $listed"
    diff <(sort "$tmp/products.txt") <(cut -f 3 "$out/rows.txt" | sort) >"$out/rows.diff" ||
        fail "the rows are not the products the fakes listed: $(cat "$out/rows.diff")"
    # Each fake's goods names begin with its platform's label: the row's platform column must be that label.
    local misplaced
    misplaced=$(awk -F '\t' 'index($3, $1 "测试手机 ") != 1' "$out/rows.txt")
    [ -z "$misplaced" ] || fail "rows under another platform: $misplaced"

    # One search each; the links come from link calls, except Taobao's, whose search answer carries them.
    local p
    for p in "${platforms[@]}"; do
        [ "$(calls "$p" search)" = 1 ] || fail "$p: $(calls "$p" search) search calls, expected 1"
        if [ "$p" = taobao ]; then
            [ "$(calls "$p" link)" = 0 ] || fail "taobao: link calls beside the links its search gave"
        else
            [ "$(calls "$p" link)" -ge 1 ] || fail "$p: no link call"
        fi
    done
    # Else only Douyin's access token, made once: the service starts without a token of an earlier run.
    local others
    others=$(grep '^call [a-z]* other ' "$out/fakes.log" || true)
    [ "$others" = "call douyin other token.create" ] || fail "calls beside the searches and links: $others"
    [ "$(count /union/search)" = 5 ] || fail "the service saw $(count /union/search) searches, expected 5"
    echo "e2e_gateway: $rows rows from five fakes, $(count /union/convert) conversions at the service"

    click_button 关闭
    local box
    box=$(shown_window '^确认$' 50)
    [ -n "$box" ] || fail "no question box after 关闭"
    xdotool windowactivate --sync "$box" 2>/dev/null || xdotool windowfocus --sync "$box"
    xdotool key alt+y
    wait_for 50 question_gone || fail "the question box stayed"
    wait_for 100 program_ended || fail "the program still runs after the close"
    local status=0
    wait "$app_pid" || status=$?
    [ "$status" = 0 ] || fail "the program ended with status $status: $(cat "$out/program.log")"
}

if [ "${1:-}" = "--inside-x" ]; then
    shift
    inside_x "$@"
    exit 0
fi

[ $# -eq 4 ] || fail "usage: e2e_gateway.sh PROGRAM SERVICE FAKES OUTDIR"
fakes=$(realpath "$3")
e2e_arguments "$1" "$2" "$4"
fakes_pid=""
trap 'stop_service; [ -z "$fakes_pid" ] || kill "$fakes_pid" 2>/dev/null || true; rm -rf "$tmp"' EXIT

"$fakes" "$tmp" >"$out/fakes.log" 2>&1 &
fakes_pid=$!
wait_for 100 fakes_ready || fail "the fakes did not start: $(cat "$out/fakes.log")"
config=$(sed -n 's/^ready //p' "$out/fakes.log")
# The service's own state (Douyin's token), not one an earlier run left in the home folder.
unset STATE_DIRECTORY
export XDG_STATE_HOME=$tmp/state
start_service --config "$config"
status=0
xvfb-run -a -s "-screen 0 1600x1000x24" timeout 180 dbus-run-session -- bash "$0" --inside-x "$program" "$out" \
    "$tmp" || status=$?
stop_service

kill -TERM "$fakes_pid"
fakes_status=0
wait "$fakes_pid" || fakes_status=$?
fakes_pid=""
grep '^refused ' "$out/fakes.log" >&2 || true
if [ "$fakes_status" != 0 ] || ! grep -q '^no refusals$' "$out/fakes.log"; then
    fail "the fakes refused calls or ended badly (status $fakes_status)"
fi
[ "$status" = 0 ] && echo "e2e_gateway: passed"
exit "$status"
