#!/usr/bin/env bash
# End to end: pinyin typed through an input method (fcitx5 or ibus, through its Qt 5 frontend) into the real
# program in a real X server, against the reference service on the program's built-in address. "shouji" shows
# as a composition in the keyword box (the box is drawn anew while nothing is searched), the commit puts 手机
# there (fcitx5: space, its first candidate; ibus: 2, since its first one is 收集), Return searches, and the
# table fills with rows for 手机 while the box holds exactly 手机 (read through AT-SPI, e2e_atspi.py typed).
#
#   e2e_pinyin.sh fcitx5|ibus PROGRAM SERVICE OUTDIR
#
# Where the input method is missing or cannot start, the test is skipped (exit status 77) with the reason.
set -euo pipefail

e2e_name=e2e_pinyin
im=${1:-}
address=127.0.0.1:18600
stats_url=http://$address/stats
here=$(dirname "${BASH_SOURCE[0]}")
# shellcheck source=SCRIPTDIR/e2e_lib.sh
source "$here/e2e_lib.sh"

skip() {
    echo "e2e_pinyin: SKIPPED: $*" >&2
    exit 77
}

# A profile of pinyin only, active from the start, in a home folder of the test's own.
write_fcitx5_profile() {
    mkdir -p "$HOME/.config/fcitx5"
    cat >"$HOME/.config/fcitx5/profile" <<'PROFILE'
[Groups/0]
Name=Default
Default Layout=us
DefaultIM=pinyin

[Groups/0/Items/0]
Name=keyboard-us
Layout=

[Groups/0/Items/1]
Name=pinyin
Layout=

[GroupOrder]
0=Default
PROFILE
    printf '[Behavior]\nActiveByDefault=True\n' >"$HOME/.config/fcitx5/config"
}

# shellcheck disable=SC2317 # called through wait_for
fcitx5_on_bus() {
    dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.fcitx.Fcitx5 2>/dev/null | grep -q true
}

# shellcheck disable=SC2317 # called through wait_for
ibus_answers() { ibus list-engine >/dev/null 2>&1; }

# Starts the input method daemon and waits until it serves; sets im_pid, qt_module and commit_key.
start_input_method() {
    case "$im" in
        fcitx5)
            write_fcitx5_profile
            fcitx5 --disable=all --enable=pinyin,dbus,dbusfrontend,xcb,punctuation,keyboard \
                >"$out/im.log" 2>&1 &
            im_pid=$!
            wait_for 150 fcitx5_on_bus || skip "fcitx5 did not start: $(tail -n 5 "$out/im.log")"
            qt_module=fcitx
            commit_key=space
            ;;
        ibus)
            GSETTINGS_BACKEND=memory ibus-daemon --panel=disable --emoji-extension=disable >"$out/im.log" 2>&1 &
            im_pid=$!
            wait_for 150 ibus_answers || skip "ibus-daemon did not start: $(tail -n 5 "$out/im.log")"
            qt_module=ibus
            commit_key=2
            ;;
    esac
}

# The keyword box: the top of the controls column.
box_shot() {
    import -window "$1" -crop 220x44+10+10 +repage "$2"
}

inside_x() {
    program=$1
    out=$2
    export HOME=$out/home
    rm -rf "$HOME"
    trap 'kill "${im_pid:-}" "${app_pid:-}" 2>/dev/null || true' EXIT
    start_input_method

    start_accessible_program QT_IM_MODULE="$qt_module" "$program"
    # An input context exists only for a focused window.
    xdotool windowfocus --sync "$wid"
    xdotool mousemove --window "$wid" --sync 60 22 click 1
    sleep 0.5
    if [ "$im" = ibus ]; then
        # It sets the engine and still exits 1 (no global engine was set before): ask afterwards instead.
        ibus engine libpinyin >/dev/null 2>&1 || true
        [ "$(ibus engine 2>/dev/null)" = libpinyin ] || skip "ibus has no libpinyin engine (ibus-libpinyin)"
    fi
    box_shot "$wid" "$out/box.empty.png"
    xdotool type --delay 100 shouji
    local changed=0
    for _ in $(seq 30); do
        box_shot "$wid" "$out/box.preedit.png"
        changed=$(compare -metric AE "$out/box.empty.png" "$out/box.preedit.png" null: 2>&1 || true)
        [ "${changed%%.*}" -gt 100 ] && break
        sleep 0.1
    done
    [ "${changed%%.*}" -gt 100 ] || fail "no composition showed in the keyword box ($changed pixels changed)"
    local before
    before=$(count /union/search)
    [ "$before" = 0 ] || fail "a search started while composing"
    xdotool key "$commit_key"
    xdotool key Return
    wait_for 100 five_searches || fail "Return did not search (searches: $(count /union/search))"
    /usr/bin/python3 "$here/e2e_atspi.py" typed 手机 || fail "see above"
}

if [ "${2:-}" = "--inside-x" ]; then
    inside_x "$3" "$4"
    exit 0
fi

[ $# -eq 4 ] || fail "usage: e2e_pinyin.sh fcitx5|ibus PROGRAM SERVICE OUTDIR"
case "$im" in
    fcitx5) daemon=fcitx5 frontend=fcitx5 package=fcitx5-frontend-qt5 ;;
    ibus) daemon=ibus-daemon frontend=ibus package=libqt5gui5 ;;
    *) fail "unknown input method $im" ;;
esac
for tool in "$daemon" dbus-run-session; do
    command -v "$tool" >/dev/null || skip "$tool is not installed"
done
[ -n "$(find /usr/lib -path '*platforminputcontexts*' -name "*$frontend*" -print -quit 2>/dev/null)" ] ||
    skip "$im's Qt 5 frontend is not installed ($package)"
shift
e2e_arguments "$@"
trap 'stop_service; rm -rf "$tmp"' EXIT
# shellcheck disable=SC2119 # no further options for the service
start_service
status=0
xvfb-run -a -s "-screen 0 1600x1000x24" timeout 180 dbus-run-session -- bash "$0" "$im" --inside-x "$program" "$out" ||
    status=$?
[ "$status" = 0 ] && echo "e2e_pinyin: passed"
exit "$status"
