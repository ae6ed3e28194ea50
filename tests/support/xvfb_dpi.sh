#!/usr/bin/env bash
# Runs a command under its own Xvfb whose screen has the given density, told to programs the two ways an X
# desktop tells them: the server's screen size in millimetres and the Xft.dpi resource. Qt 5.15.8 (Debian 12)
# scales by the first, Qt 5.15.15 (Debian 13) only by the second.
#
#   xvfb_dpi.sh DPI COMMAND [ARGS...]
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: xvfb_dpi.sh DPI COMMAND [ARGS...]" >&2; exit 2; }
dpi=$1
shift
# -noreset: otherwise the server starts afresh, resources gone, when xrdb, its only client, disconnects. The
# inner shell expands its own arguments.
# shellcheck disable=SC2016
exec xvfb-run -a -s "-dpi $dpi -noreset -screen 0 3200x2000x24" \
    sh -c 'echo "Xft.dpi: $0" | xrdb -nocpp -merge && exec "$@"' "$dpi" "$@"
