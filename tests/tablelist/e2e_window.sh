#!/usr/bin/env bash
# End to end: closing the real program in a real X server with a window manager (openbox), driven by real input
# events, while a search runs against the reference service on the program's built-in address.
#
#   1. "关闭" answered Yes while every platform waits on a service that never answers: exit status 0 at once.
#   2. The frame's close (wmctrl -c, what a frame's close button sends) answered Yes in the same situation:
#      exit status 0 at once.
#   3. With a slow service: "关闭" answered with Enter (the default, No) and the frame's close answered with
#      Escape while the search runs; the window stays and the search goes on until its results fill the table.
#      Then the frame's close answered Yes ends the program with status 0.
#
#   e2e_window.sh PROGRAM SERVICE OUTDIR
#
# OUTDIR keeps the screenshots and the logs for a look afterwards.
set -euo pipefail

e2e_name=e2e_window
address=127.0.0.1:18600
stats_url=http://$address/stats
# shellcheck source=SCRIPTDIR/e2e_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/e2e_lib.sh"
title='觅货通v1.1.0'
# The longest a confirmed close may take before the process is gone.
max_exit_ms=1000

now_ms() { date +%s%3N; }

# The table area of the window: right of the left 25 %.
table_left_percent=25

# Conditions for wait_for.
window_manager_runs() { wmctrl -m >/dev/null 2>&1; }

app_pid=""
wid=""
start_program() {
    local name=$1
    "$program" >"$out/$name.program.log" 2>&1 &
    app_pid=$!
    wid=$(shown_window "^$title\$" 100)
    [ -n "$wid" ] || fail "$name: the window did not appear"
    xdotool windowactivate --sync "$wid"
    window_drawn "$wid" "$out/$name.start.png" || fail "$name: the window was not drawn"
}

# Window-relative places of the controls. The left column keeps its width from its widgets' size hints, the
# three window buttons (80 by 32 each) sit at its bottom, below the layout's margin of about 11 pixels.
click_at() {
    xdotool mousemove --window "$wid" --sync "$1" "$2" click 1
}
click_search() { click_at 130 92; }
click_close_button() {
    local height
    height=$(xdotool getwindowgeometry --shell "$wid" | sed -n 's/^HEIGHT=//p')
    click_at 218 $((height - 27))
}

# Starts a search for a keyword typed into the keyword box, and waits until all five platforms asked.
search_and_wait_for_five() {
    echo "e2e_window: $1: searching" >&2
    search_typed "$wid" 手机 five_searches click_search
}

# The question box: a window of its own titled "确认". Prints its id.
question_box() {
    local box
    box=$(shown_window '^确认$' 50)
    [ -n "$box" ] || fail "$1: no question box appeared"
    echo "$box"
}

# Answers the question box with a key; a screenshot of the question is kept when asked for. Sets answered_at.
answered_at=0
answer() {
    local name=$1 box=$2 key=$3 shot=${4:-}
    xdotool windowactivate --sync "$box"
    [ -z "$shot" ] || import -window root "$out/$name.question.png"
    answered_at=$(now_ms)
    xdotool key "$key"
}

box_gone() {
    wait_for 50 question_gone || fail "$1: the question box stayed"
}

# Waits for the program to end after a confirmed close and checks it ended at once, with status 0 and without
# Qt's or the sanitizers' complaints.
expect_quick_exit() {
    local name=$1 started=$2
    wait_for 50 program_ended || fail "$name: the program still runs after the close"
    local elapsed=$(($(now_ms) - started))
    local status=0
    wait "$app_pid" || status=$?
    [ "$status" = 0 ] || fail "$name: exit status $status, expected 0 ($(cat "$out/$name.program.log"))"
    [ "$elapsed" -le "$max_exit_ms" ] || fail "$name: the program took $elapsed ms to end"
    if grep -E 'QThread|Destroyed while|ASSERT|Sanitizer|runtime error|Aborted' "$out/$name.program.log"; then
        fail "$name: complaints on the program's output"
    fi
    echo "e2e_window: $name: status 0 after $elapsed ms"
}

# 1 and 2: a confirmed close while every worker waits on a service that never answers.
close_during_hang() {
    local name=$1 how=$2
    start_service --fault-rate 1 --fault hang
    start_program "$name"
    search_and_wait_for_five "$name"
    [ "$(count /union/convert)" = 0 ] || fail "$name: the hanging service answered"
    if [ "$how" = button ]; then
        click_close_button
    else
        wmctrl -c "$title"
    fi
    local box
    box=$(question_box "$name")
    kill -0 "$app_pid" || fail "$name: the program ended before the answer"
    answer "$name" "$box" alt+y shot
    expect_quick_exit "$name" "$answered_at"
    stop_service
}

# 3: refused closes leave the running search alone.
refuse_during_search() {
    local name=refused
    # Each answer takes 1.5 s, so a page (one search and two conversions per platform in this catalogue) runs
    # for about 4.5 s, longer than the two refused questions take.
    start_service --latency-ms 1500
    start_program "$name"
    search_and_wait_for_five "$name"
    import -window "$wid" "$out/$name.before.png"

    click_close_button
    answer "$name-button" "$(question_box "$name")" Return
    box_gone "$name"
    wmctrl -c "$title"
    answer "$name-frame" "$(question_box "$name")" Escape
    box_gone "$name"

    kill -0 "$app_pid" || fail "$name: the program ended after a refused close"
    xdotool search --onlyvisible --name "^$title\$" >/dev/null || fail "$name: the window is gone"
    local converts_during
    converts_during=$(count /union/convert)

    # The table shows the results only when the cycle ends in the program, with every platform's report in.
    local diff
    diff=$(table_filled "$table_left_percent" "$wid" "$out/$name.before.png" "$out/$name.after.png") ||
        fail "$name: the table did not fill (only $diff pixels changed)"
    local converts
    converts=$(count /union/convert)
    [ "$converts" -gt "$converts_during" ] ||
        fail "$name: no link conversion after the refused closes ($converts_during before, $converts after)"
    [ "$(count /union/search)" = 5 ] || fail "$name: a second cycle started"

    # Confirmed from the frame with nothing running: the event loop ends and the program with it.
    wmctrl -c "$title"
    answer "$name-last" "$(question_box "$name-last")" alt+y
    expect_quick_exit "$name" "$answered_at"
    stop_service
}

inside_x() {
    openbox --sm-disable >"$out/openbox.log" 2>&1 &
    wm_pid=$!
    wait_for 50 window_manager_runs || fail "openbox did not start"

    close_during_hang hang-button button
    close_during_hang hang-frame frame
    refuse_during_search
}

[ $# -eq 3 ] || fail "usage: e2e_window.sh PROGRAM SERVICE OUTDIR"
in_own_x 150 "$@"

e2e_arguments "$@"
wm_pid=""
trap 'kill "$app_pid" 2>/dev/null || true; stop_service; kill "$wm_pid" 2>/dev/null || true; rm -rf "$tmp"' EXIT
inside_x
