#!/usr/bin/env bash
# The real program on an X server, as the desktop sees it: on a screen of normal density and on a 2x one the
# window maps at its size times the scale, its WM_CLASS is what the desktop entry's StartupWMClass names, its
# title is exactly the window's title and it carries an icon.
#
#   window_x11_test.sh PROGRAM DESKTOP_FILE OUTDIR
set -euo pipefail

fail() {
    echo "window_x11_test: $*" >&2
    exit 1
}

[ $# -eq 3 ] || fail "usage: window_x11_test.sh PROGRAM DESKTOP_FILE OUTDIR"
program=$(realpath "$1")
desktop=$(realpath "$2")
out=$(realpath -m "$3")
title='觅货通v1.1.0'

if [ "${WINDOW_X11_INSIDE:-}" = "" ]; then
    rm -rf "$out"
    mkdir -p "$out"
    for scale in 1 2; do
        # timeout inside xvfb-run, so xvfb-run itself always ends and cleans up.
        WINDOW_X11_INSIDE=$scale "$(dirname "$0")/../support/xvfb_dpi.sh" $((96 * scale)) \
            timeout 60 bash "$0" "$@" || fail "at scale $scale"
    done
    exit 0
fi

# shellcheck source-path=SCRIPTDIR source=../tablelist/e2e_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/../tablelist/e2e_lib.sh"
scale=$WINDOW_X11_INSIDE
"$program" >"$out/program.$scale.log" 2>&1 &
app_pid=$!
trap 'kill "$app_pid" 2>/dev/null || true' EXIT
wid=$(shown_window "^$title\$" 100)
[ -n "$wid" ] || fail "scale $scale: the window did not appear ($(cat "$out/program.$scale.log"))"

geometry=$(xwininfo -id "$wid" | sed -n 's/^ *Width: //p; s/^ *Height: //p' | paste -sd x)
[ "$geometry" = "$((1280 * scale))x$((768 * scale))" ] ||
    fail "scale $scale: the window maps at $geometry, expected $((1280 * scale))x$((768 * scale))"

wm_class=$(xprop -id "$wid" WM_CLASS)
startup_class=$(sed -n 's/^StartupWMClass=//p' "$desktop")
[ "$wm_class" = "WM_CLASS(STRING) = \"mihuotong\", \"$startup_class\"" ] ||
    fail "scale $scale: $wm_class, but the desktop entry says StartupWMClass=$startup_class"
name=$(xprop -id "$wid" _NET_WM_NAME)
[ "$name" = "_NET_WM_NAME(UTF8_STRING) = \"$title\"" ] || fail "scale $scale: $name"
# The first two numbers are the width and height of the first icon.
icon=$(xprop -id "$wid" -notype 32c _NET_WM_ICON)
grep -Eq '^_NET_WM_ICON = [1-9][0-9]*, [1-9]' <<<"${icon:0:100}" || fail "scale $scale: the window has no icon"
import -window "$wid" "$out/window.$scale.png"
echo "window_x11_test: scale $scale: ${geometry}, $wm_class"
