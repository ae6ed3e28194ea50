#!/usr/bin/env bash
# The service's systemd unit as the package installs it: systemd-analyze verify finds nothing wrong with it,
# and its exposure by systemd-analyze security is at most 2.0 (of 10). verify needs the programs that the unit
# starts and the man pages it names: it reads a copy of the installed unit whose ExecStart names the staged
# program, with the staged man pages on MANPATH; the copy differs from the unit in that path alone.
#
#   systemd_unit_test.sh BUILD_DIR UNIT_DIR OUTDIR     (UNIT_DIR: where the package puts units)
set -euo pipefail

fail() {
    echo "systemd_unit_test: $*" >&2
    exit 1
}

[ $# -eq 3 ] || fail "usage: systemd_unit_test.sh BUILD_DIR UNIT_DIR OUTDIR"
build=$1 unit_dir=$2 out=$3
if ! command -v systemd-analyze >/dev/null; then
    echo "systemd_unit_test: skipped: no systemd-analyze (package systemd)"
    exit 77
fi
rm -rf "$out"
mkdir -p "$out"
stage=$out/stage
DESTDIR=$stage cmake --install "$build" --prefix /usr --component service >"$out/install.log"
unit=$stage$unit_dir/mihuotong-service.service
[ -f "$unit" ] || fail "no unit at $unit_dir/mihuotong-service.service"

program=$(sed -n 's/^ExecStart=\([^ ]*\) .*/\1/p' "$unit")
[ "$program" = /usr/bin/mihuotong-service ] || fail "ExecStart starts '$program', not /usr/bin/mihuotong-service"
[ -x "$stage$program" ] || fail "the package does not hold $program"
mkdir "$out/verify"
copy=$out/verify/mihuotong-service.service
sed "s|^ExecStart=$program |ExecStart=$stage$program |" "$unit" >"$copy"
[ "$(diff "$unit" "$copy" | grep -c '^[<>]')" -eq 2 ] || fail "the copy for verify differs in more than ExecStart"
# verify reports on standard error and, for some findings, still ends with status 0: both must be clean.
MANPATH=$stage/usr/share/man systemd-analyze verify "$copy" >"$out/verify.log" 2>&1 ||
    fail "systemd-analyze verify: $(cat "$out/verify.log")"
[ ! -s "$out/verify.log" ] || fail "systemd-analyze verify: $(cat "$out/verify.log")"

systemd-analyze security --offline=true "$unit" >"$out/security.log" 2>&1 ||
    fail "systemd-analyze security: $(cat "$out/security.log")"
exposure=$(sed -n 's/^→ Overall exposure level for mihuotong-service.service: \([0-9.]*\) .*/\1/p' "$out/security.log")
[ -n "$exposure" ] || fail "no overall exposure in: $(cat "$out/security.log")"
awk -v e="$exposure" 'BEGIN { exit !(e <= 2.0) }' ||
    fail "exposure $exposure is over 2.0: $(grep '✗' "$out/security.log")"
echo "systemd_unit_test: verify clean, exposure $exposure"
