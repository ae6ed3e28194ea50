#!/usr/bin/env bash
# End to end: the row menu of the real program in a real X server with a window manager (openbox), driven by
# real input events, against a fake affiliate service on the program's built-in address whose rows are
#   1  every field and a web link, with a green thumbnail
#   2  no link
#   3  a javascript: link
# The desktop around the program is the test's own: xdg-open finds no desktop environment and runs the
# browser that BROWSER names (a script that records the address), the image viewer for PNG is a desktop entry
# that copies the file it is given, and the clipboard is read with xclip. Menu items are chosen with the
# keyboard: Down moves to the next enabled item, so "Down Return" runs the first item the row enables.
#
#   1. The placeholder row: a menu whose items do nothing.
#   2. Row 1, opened by a right-button click: the browser gets the link; the link, then the share text, reach
#      the clipboard; the QR code reaches the viewer and reads back as the link; the poster is saved under the
#      suggested name in the pictures folder, holding the link (zbarimg) and the green thumbnail.
#   3. Row 2, opened by the Menu key: nothing is enabled.
#   4. Row 3, opened by Shift+F10: the first enabled item is the link's copy, not the browser.
#   5. A right-button double-click still copies the cell.
#   6. A poster that cannot be written: the box "保存失败".
#
#   e2e_menu.sh PROGRAM SERVICE OUTDIR
set -euo pipefail

e2e_name=e2e_menu
address=127.0.0.1:18600
title='觅货通v1.1.0'
link='https://u.jd.com/aB3dE9x'
green='srgb(46,139,87)'
# shellcheck source=SCRIPTDIR/e2e_lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/e2e_lib.sh"

window_manager_runs() { wmctrl -m >/dev/null 2>&1; }
nothing_answers() { ! curl -s --max-time 1 "http://$address/" >/dev/null 2>&1; }
service_listens() { grep -q '^listening$' "$out/service.log"; }
five_searches() { [ "$(grep -c '^search ' "$out/service.log")" -ge 5 ]; }

# The program's popup menu: a shown window of the program whose type is a popup menu.
menu_window() {
    local w
    for w in $(xdotool search --onlyvisible --classname mihuotong 2>/dev/null); do
        if xprop -id "$w" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q _NET_WM_WINDOW_TYPE_POPUP_MENU; then
            echo "$w"
            return 0
        fi
    done
    return 1
}
menu_shown() { menu_window >/dev/null; }
menu_gone() { ! menu_shown; }

clipboard() { xclip -o -selection clipboard 2>/dev/null || true; }
clipboard_is() { [ "$(clipboard)" = "$1" ]; }
lines_of() { if [ -f "$1" ]; then wc -l <"$1"; else echo 0; fi; }
file_has_lines() { [ "$(lines_of "$1")" -ge "$2" ]; }
dialog_shown() { xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; }

# Window-relative places: the table's rows are some 31 pixels apart below its header, its columns share the
# width right of the controls.
row_y() { echo $((29 + 31 * $1)); }
platform_x=368
shop_x=532
name_x=696

# --sync waits for the pointer to arrive, which never happens when it is there already: it comes from aside.
at() {
    xdotool mousemove --window "$wid" 5 5
    xdotool mousemove --window "$wid" --sync "$1" "$(row_y "$2")"
}
right_click() {
    at "$1" "$2"
    xdotool click 3
}
left_click() {
    at "$1" "$2"
    xdotool click 1
}
double_click() {
    at "$1" "$2"
    xdotool click --repeat 2 --delay 80 "$3"
}

# Waits for the menu, then types the keys into it.
choose() {
    local what=$1
    shift
    wait_for 50 menu_shown || fail "$what: no menu"
    xdotool key --delay 60 "$@"
}

close_menu() {
    xdotool key Escape
    wait_for 30 menu_gone || fail "$1: the menu stayed"
}

start() {
    wait_for 600 nothing_answers || fail "another service answers on $address"
    "$service" 18600 "$tmp/green.png" >"$out/service.log" 2>&1 &
    service_pid=$!
    wait_for 100 service_listens || fail "the fake service did not start: $(cat "$out/service.log")"
    env -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION -u GNOME_DESKTOP_SESSION_ID -u KDE_FULL_SESSION \
        HOME="$home" XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/data" BROWSER="$tmp/browser.sh" \
        "$program" >"$out/program.log" 2>&1 &
    app_pid=$!
    wid=$(shown_window "^$title\$" 300)
    [ -n "$wid" ] || fail "the window did not appear"
    xdotool windowactivate --sync "$wid"
}

# The menu just opened enables nothing: "Down Return" runs no item. The positive event after it is a
# double-click's copy of the row's goods name; by then the browser, the viewer and the dialog have had their
# chance.
#   nothing_enabled WHAT ROW GOODS_NAME BROWSER_LINES VIEWER_LINES
nothing_enabled() {
    local what=$1 row=$2
    choose "$what" Down Return
    close_menu "$what"
    double_click "$name_x" "$row" 1
    wait_for 50 clipboard_is "$3" || fail "$what: the copy did not come ($(clipboard))"
    [ "$(lines_of "$tmp/browser.log")" = "$4" ] || fail "$what: the browser was started"
    [ "$(lines_of "$tmp/viewer.log")" = "$5" ] || fail "$what: a QR code was shown"
    ! dialog_shown '^保存推广海报$' || fail "$what: the save dialog opened"
    echo "e2e_menu: $what: nothing enabled"
}

placeholder() {
    right_click "$name_x" 1
    nothing_enabled placeholder 1 "" 0 0
}

# The first row shows the first product once a double-click on its name copies that name.
first_row_filled() {
    double_click "$name_x" 1 1
    wait_for 5 clipboard_is "无线鼠标 静音版"
}

search() {
    xdotool mousemove --window "$wid" --sync 60 30 click 1
    xdotool type x
    xdotool key Return
    wait_for 100 five_searches || fail "the search did not reach the service"
    wait_for 20 first_row_filled || fail "the table did not fill"
}

row_with_link() {
    right_click "$name_x" 1
    choose browser Down Return
    wait_for 50 file_has_lines "$tmp/browser.log" 1 || fail "browser: not started"
    [ "$(cat "$tmp/browser.log")" = "$link" ] || fail "browser: got '$(cat "$tmp/browser.log")'"

    right_click "$name_x" 1
    choose "copy link" Down Down Return
    wait_for 50 clipboard_is "$link" || fail "copy link: the clipboard holds '$(clipboard)'"

    local share
    share=$(printf '%s\n' '【京东】无线鼠标 静音版' '现价 ¥99.9（原价 ¥129）' '月销5万+' '店铺：罗技京东自营旗舰店' \
        "购买链接：$link")
    right_click "$name_x" 1
    choose "share text" Down Down Down Return
    wait_for 50 clipboard_is "$share" || fail "share text: the clipboard holds '$(clipboard)'"

    right_click "$name_x" 1
    choose "QR code" Down Down Down Down Return
    wait_for 100 file_has_lines "$tmp/viewer.log" 1 || fail "QR code: the viewer got nothing"
    [ "$(zbarimg --raw -q --nodbus -Sbinary "$out/qr.png")" = "$link" ] || fail "QR code: wrong symbol"

    right_click "$name_x" 1
    choose poster Down Down Down Down Down Return
    wait_for 100 dialog_shown '^保存推广海报$' || fail "poster: no save dialog"
    # The suggested name in the pictures folder is taken as it is.
    xdotool key Return
    local poster="$home/Pictures/京东-无线鼠标 静音版.png"
    wait_for 200 test -f "$poster" || fail "poster: no file $poster"
    [ "$(identify -format '%m %wx%h' "$poster")" = "PNG 750x1334" ] || fail "poster: $(identify "$poster")"
    [ "$(zbarimg --raw -q --nodbus -Sbinary "$poster")" = "$link" ] || fail "poster: wrong symbol"
    local colour
    colour=$(convert "$poster" -format '%[pixel:p{375,375}]' info:)
    [ "$colour" = "$green" ] || fail "poster: the picture area is $colour, not the green thumbnail"
    cp "$poster" "$out/poster.png"
    echo "e2e_menu: row with a link: browser, copies, QR code and poster"
}

row_without_link() {
    left_click "$name_x" 2
    xdotool key Menu
    nothing_enabled "row without a link" 2 "机械键盘" 1 1
}

javascript_link() {
    left_click "$name_x" 3
    xdotool key shift+F10
    choose javascript Down Return
    wait_for 50 clipboard_is "javascript:alert(1)" || fail "javascript: the clipboard holds '$(clipboard)'"
    [ "$(lines_of "$tmp/browser.log")" = 1 ] || fail "javascript: the browser was started"
    echo "e2e_menu: javascript link: not opened, copied"
}

right_double_click() {
    double_click "$shop_x" 1 3
    wait_for 50 clipboard_is "罗技京东自营旗舰店" || fail "right double-click: no copy ($(clipboard))"
    # A menu left over from the double-click would take the next click: the next menu must be the row's own.
    right_click "$platform_x" 3
    choose "after the double-click" Down Return
    wait_for 50 clipboard_is "javascript:alert(1)" || fail "after the double-click: '$(clipboard)'"
    echo "e2e_menu: right-button double-click copies"
}

poster_not_written() {
    # The suggested folder now leads where no file can be made, for root too.
    rm -rf "$home/Pictures"
    ln -s /proc/1 "$home/Pictures"
    right_click "$name_x" 1
    choose "failed poster" Down Down Down Down Down Return
    wait_for 100 dialog_shown '^保存推广海报$' || fail "failed poster: no save dialog"
    xdotool key Return
    local box
    box=$(shown_window '^保存失败$' 200)
    [ -n "$box" ] || fail "failed poster: no box"
    import -window root "$out/failed.png"
    xdotool windowactivate --sync "$box"
    xdotool key Return
    echo "e2e_menu: failed poster: box shown"
}

inside_x() {
    openbox --sm-disable >"$out/openbox.log" 2>&1 &
    wm_pid=$!
    wait_for 50 window_manager_runs || fail "openbox did not start"
    printf 'sentinel' | xclip -selection clipboard
    start
    placeholder
    search
    row_with_link
    row_without_link
    javascript_link
    right_double_click
    poster_not_written
    kill -0 "$app_pid" || fail "the program ended"
    if grep -E 'ASSERT|Sanitizer|runtime error' "$out/program.log"; then
        fail "complaints on the program's output"
    fi
}

[ $# -eq 3 ] || fail "usage: e2e_menu.sh PROGRAM SERVICE OUTDIR"
in_own_x 200 "$@"

e2e_arguments "$@"
home=$tmp/home
mkdir -p "$home/Pictures" "$tmp/config" "$tmp/data/applications"
convert -size 400x200 'xc:#2E8B57' "$tmp/green.png"
# The browser and the image viewer: scripts that record what they are given.
cat >"$tmp/browser.sh" <<EOF
#!/bin/sh
printf '%s\n' "\$1" >>"$tmp/browser.log"
EOF
cat >"$tmp/viewer.sh" <<EOF
#!/bin/sh
cp "\$1" "$out/qr.png" && printf '%s\n' "\$1" >>"$tmp/viewer.log"
EOF
chmod +x "$tmp/browser.sh" "$tmp/viewer.sh"
cat >"$tmp/data/applications/e2e-viewer.desktop" <<EOF
[Desktop Entry]
Type=Application
Name=viewer
Exec=$tmp/viewer.sh %f
MimeType=image/png;
EOF
printf '[Default Applications]\nimage/png=e2e-viewer.desktop\n' >"$tmp/config/mimeapps.list"

app_pid=""
service_pid=""
wm_pid=""
wid=""
trap 'kill "$app_pid" "$service_pid" "$wm_pid" 2>/dev/null || true; rm -rf "$tmp"' EXIT
inside_x
