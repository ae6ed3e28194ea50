# shellcheck shell=bash
# Helpers shared by the end-to-end scripts; sourced, not run. count needs the caller's stats_url; start_service
# its service, address, db and out; fail its e2e_name, set before this file is sourced.

# Runs the calling script again inside an X server of its own, unless it runs in one already; `timeout` goes
# inside xvfb-run, so that xvfb-run itself always ends and cleans up.
#   in_own_x SECONDS "$@"
in_own_x() {
    local seconds=$1
    shift
    if [ "${E2E_INSIDE_X:-}" != 1 ]; then
        E2E_INSIDE_X=1 exec xvfb-run -a -s "-screen 0 1600x1000x24" timeout "$seconds" bash "$0" "$@"
    fi
}

# Reads one request counter from the service's statistics ("/union/search", "/union/convert").
count() {
    # shellcheck disable=SC2154
    curl -sf --max-time 2 "$stats_url" | jq -r --arg p "$1" '.requests[$p] // 0' || echo 0
}

# Pixels that differ between the table areas of two window screenshots: all but the left LEFT_PERCENT of the
# width, where the controls are.
#   table_difference LEFT_PERCENT BEFORE AFTER
table_difference() {
    local left=$1 w h x
    w=$(identify -format '%w' "$2")
    h=$(identify -format '%h' "$2")
    x=$((w * left / 100))
    # ImageMagick's policy here refuses /dev/fd, so the crops go through files.
    convert "$2" -crop "$((w - x))x${h}+${x}+0" +repage "$2.table.png"
    convert "$3" -crop "$((w - x))x${h}+${x}+0" +repage "$3.table.png"
    compare -metric AE "$2.table.png" "$3.table.png" null: 2>&1 || true
}

# Takes screenshots of window WID into AFTER for at most 10 s, until its table area differs from BEFORE's in
# more than 20000 pixels. Prints the last difference; fails when the table did not fill.
#   table_filled LEFT_PERCENT WID BEFORE AFTER
table_filled() {
    local left=$1 wid=$2 before=$3 after=$4 diff=0
    for _ in $(seq 50); do
        import -window "$wid" "$after"
        diff=$(table_difference "$left" "$before" "$after")
        [ "${diff%%.*}" -gt 20000 ] && break
        sleep 0.2
    done
    echo "$diff"
    [ "${diff%%.*}" -gt 20000 ]
}

# Waits at most $2 tenths of a second for a shown window whose title matches $1. Prints its id, or nothing.
shown_window() {
    local id=""
    for _ in $(seq "$2"); do
        id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1 || true)
        [ -n "$id" ] && break
        sleep 0.1
    done
    echo "$id"
}

# Waits at most $2 tenths of a second until no shown window's title matches $1; fails when one still does.
window_gone() {
    for _ in $(seq "$2"); do
        xdotool search --onlyvisible --name "$1" >/dev/null 2>&1 || return 0
        sleep 0.1
    done
    return 1
}

# Waits at most 10 s until window WID is drawn, with a screenshot of it in FILE: drawn, it shows many colours
# (text, anti-aliased edges) where an unpainted window shows one or two, and two screenshots in a row are the
# same. Fails when that did not happen.
#   window_drawn WID FILE
window_drawn() {
    local wid=$1 file=$2 previous="$2.previous.png" same
    import -window "$wid" "$previous"
    for _ in $(seq 50); do
        sleep 0.2
        import -window "$wid" "$file"
        same=$(compare -metric AE "$previous" "$file" null: 2>&1 || true)
        if [ "$(identify -format '%k' "$file")" -gt 16 ] && [ "$same" = 0 ]; then
            rm -f "$previous"
            return 0
        fi
        mv "$file" "$previous"
    done
    rm -f "$previous"
    return 1
}

# Waits until a command succeeds, trying every 0.1 s for at most $1 tenths of a second.
#   wait_for TENTHS COMMAND [ARGS...]
wait_for() {
    local tries=$1
    shift
    for _ in $(seq "$tries"); do
        if "$@"; then
            return 0
        fi
        sleep 0.1
    done
    return 1
}

# Conditions for wait_for.
nothing_answers() { ! curl -s --max-time 1 "$stats_url" >/dev/null 2>&1; }
service_answers() { curl -sf --max-time 1 "$stats_url" >/dev/null 2>&1; }
# shellcheck disable=SC2317 # called through wait_for
five_searches() { [ "$(count /union/search)" -ge 5 ]; }
# The program started as app_pid is gone.
# shellcheck disable=SC2317
program_ended() { ! kill -0 "$app_pid" 2>/dev/null; }
# No question box ("确认") is shown.
# shellcheck disable=SC2317
question_gone() { ! xdotool search --onlyvisible --name '^确认$' >/dev/null 2>&1; }

# The reference service on the program's built-in address with $products products per platform; by default
# 100, a catalogue made in a fraction of a second that still has every category twice on each platform. Further
# arguments go to the service; the caller's fail reports what went wrong.
service_pid=""
# shellcheck disable=SC2154
start_service() {
    # A service left on the address would keep this one from binding it: wait until none answers there.
    wait_for 600 nothing_answers || fail "another service answers on $address"
    "$service" --listen "$address" --db "$db" --products-per-platform "${products:-100}" "$@" \
        >>"$out/service.log" 2>&1 &
    service_pid=$!
    wait_for 300 service_answers ||
        fail "the service does not answer on $address: $(cat "$out/service.log")"
}

stop_service() {
    if [ -n "$service_pid" ]; then
        kill "$service_pid" 2>/dev/null || true
        wait "$service_pid" 2>/dev/null || true
        service_pid=""
    fi
}

# Ends an end-to-end script with the reason, and a screenshot of the screen for a look afterwards.
fail() {
    echo "${e2e_name:-e2e}: $*" >&2
    [ -z "${DISPLAY:-}" ] || [ -z "${out:-}" ] || import -window root "$out/failure.png" 2>/dev/null || true
    exit 1
}

# The arguments PROGRAM SERVICE OUTDIR of an end-to-end script: sets program and service (absolute), out
# (without the screenshots and logs of a run before), and tmp, a new folder, with db, the service's catalogue.
#   e2e_arguments "$@"
# shellcheck disable=SC2034 # set for the caller
e2e_arguments() {
    [ $# -eq 3 ] || fail "usage: ${e2e_name:-e2e}.sh PROGRAM SERVICE OUTDIR"
    program=$(realpath "$1")
    service=$(realpath "$2")
    out=$(realpath -m "$3")
    mkdir -p "$out"
    rm -f "$out"/*.png "$out"/*.log
    tmp=$(mktemp -d)
    db=$tmp/catalogue.sqlite
}

# Starts PROGRAM (with the environment assignments given before it) for a screen reader in a D-Bus session,
# waits until its window is drawn, and starts the accessibility bus. Qt joins that bus only when the bus starts
# after the program, and only when a screen reader says it runs (org.a11y.Status.ScreenReaderEnabled, which no
# screen reader sets here): Qt's own switch stands in. Sets app_pid and wid.
#   start_accessible_program [NAME=VALUE...] PROGRAM
# shellcheck disable=SC2034 # set for the caller
start_accessible_program() {
    env QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$@" >"$out/program.log" 2>&1 &
    app_pid=$!
    wid=$(shown_window '^觅货通v1.1.0$' 300)
    [ -n "$wid" ] || fail "the window did not appear"
    window_drawn "$wid" "$out/start.png" || fail "the window was not drawn"
    dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
        >/dev/null || fail "the accessibility bus did not start"
}

# Types KEYWORD into the keyword box of window WID with real key events and starts the search with the command
# START (the arguments after it), until the condition command STARTED holds (tried for 3 s each time); fails
# after three tries. xdotool now and then loses Chinese text while it switches the keymap in a fresh X server:
# the program then shows its empty-keyword box, which is answered before the keyword is typed again.
#   search_typed WID KEYWORD STARTED START [ARGS...]
search_typed() {
    local wid=$1 keyword=$2 started=$3 error
    shift 3
    for _ in 1 2 3; do
        # The keyword box is the top of the left column; the window's layout margin is about 10 pixels.
        xdotool mousemove --window "$wid" --sync 60 22 click 1
        xdotool key ctrl+a BackSpace
        xdotool type --delay 60 "$keyword"
        "$@"
        wait_for 30 "$started" && return 0
        error=$(shown_window '^错误$' 10)
        [ -n "$error" ] || break
        xdotool windowactivate --sync "$error" 2>/dev/null || xdotool windowfocus --sync "$error"
        xdotool key Return
        window_gone '^错误$' 30 || fail "the box about the empty keyword stayed"
    done
    fail "the search for $keyword did not start"
}
