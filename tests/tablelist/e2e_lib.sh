# shellcheck shell=bash
# Helpers shared by the end-to-end scripts; sourced, not run. count needs the caller's stats_url.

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
