#!/usr/bin/env bash
# End to end: the real program in a real X server and a D-Bus session with the accessibility bus, against the
# reference service on the program's built-in address, as a screen reader and a keyboard user meet it
# (e2e_atspi.py access): the accessible tree, a search run and read through AT-SPI alone, then a walk by real
# key events (the Tab cycle out of the table and back, Ctrl+F, Ctrl+C and Return on cells, a search by Return
# shown from its top, the box "错误" closed with Escape). Qt 5 keeps popup menus out of the accessible tree
# (a screen reader hears their items as they take the focus), so the row menu's items are checked in process.
#
#   e2e_access.sh PROGRAM SERVICE OUTDIR
set -euo pipefail

e2e_name=e2e_access
address=127.0.0.1:18600
stats_url=http://$address/stats
here=$(dirname "${BASH_SOURCE[0]}")
# shellcheck source=SCRIPTDIR/e2e_lib.sh
source "$here/e2e_lib.sh"

inside_x() {
    program=$1
    out=$2
    trap 'kill "${app_pid:-}" 2>/dev/null || true' EXIT
    start_accessible_program "$program"
    /usr/bin/python3 "$here/e2e_atspi.py" access "$stats_url" || fail "see above"
    kill -0 "$app_pid" || fail "the program ended"
}

if [ "${1:-}" = "--inside-x" ]; then
    inside_x "$2" "$3"
    exit 0
fi

e2e_arguments "$@"
# Enough products for a result longer than the table, so that a new one has somewhere to scroll back from.
products=300
trap 'stop_service; rm -rf "$tmp"' EXIT
# shellcheck disable=SC2119 # no further options for the service
start_service
xvfb-run -a -s "-screen 0 1600x1000x24" timeout 240 dbus-run-session -- bash "$0" --inside-x "$program" "$out"
echo "e2e_access: passed"
