#!/usr/bin/env bash
# Installs the build tree into a staging directory the way a package does (DESTDIR, prefix /usr) and checks
# what lands there: the file list, the desktop entry and the metainfo with their validators, the icons, the
# man pages.
#
#   install_test.sh BUILD_DIR EXPECTED_FILES ICON_SOURCE OUTDIR
set -euo pipefail

fail() {
    echo "install_test: $*" >&2
    exit 1
}

[ $# -eq 4 ] || fail "usage: install_test.sh BUILD_DIR EXPECTED_FILES ICON_SOURCE OUTDIR"
build=$1 expected=$2 icon_source=$3 out=$4
rm -rf "$out"
mkdir -p "$out"
stage=$out/stage

DESTDIR=$stage cmake --install "$build" --prefix /usr >"$out/install.log"
(cd "$stage" && find . -type f -o -type l | sed 's|^\.||' | LC_ALL=C sort) >"$out/installed.txt"
diff -u "$expected" "$out/installed.txt" || fail "the installed files differ from $expected"

desktop=$(echo "$stage"/usr/share/applications/*.desktop)
metainfo=$(echo "$stage"/usr/share/metainfo/*.metainfo.xml)
app_id=$(basename "$desktop" .desktop)

# The validators print hints too; their exit status says whether the files are valid.
desktop-file-validate "$desktop" || fail "desktop-file-validate refuses $desktop"
appstreamcli validate --no-net --pedantic "$metainfo" || fail "appstreamcli refuses $metainfo"
[ "$(basename "$metainfo" .metainfo.xml)" = "$app_id" ] || fail "metainfo and desktop entry bear different ids"

# One id everywhere: the desktop entry's name, its icon, the metainfo's id and launchable.
entry() { sed -n "s/^$1=//p" "$desktop"; }
[ "$(entry Icon)" = "$app_id" ] || fail "Icon=$(entry Icon), expected $app_id"
[ "$(entry Exec)" = mihuotong ] || fail "Exec=$(entry Exec)"
[ -x "$stage/usr/bin/$(entry Exec)" ] || fail "the entry starts a program that is not installed"
[ -n "$(entry StartupWMClass)" ] || fail "no StartupWMClass"
grep -q "<id>$app_id</id>" "$metainfo" || fail "metainfo id is not $app_id"
grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" ||
    fail "metainfo does not launch $app_id.desktop"
grep -q '<project_license>MIT</project_license>' "$metainfo" || fail "metainfo licence"
grep -q '^License: MIT$' "$stage/usr/share/doc/mihuotong/copyright" || fail "copyright licence"

# Icons: each size square at its size; the largest holds the picture padded, not stretched: the same opaque
# part as the source, moved down by half the padding.
for png in "$stage"/usr/share/icons/hicolor/*/apps/"$app_id".png; do
    dir_size=$(basename "$(dirname "$(dirname "$png")")")
    [ "$(identify -format '%m %wx%h' "$png")" = "PNG $dir_size" ] ||
        fail "$png is $(identify -format '%m %wx%h' "$png"), expected PNG $dir_size"
done
read -r src_w src_h <<<"$(identify -format '%w %h' "$icon_source")"
side=$((src_w > src_h ? src_w : src_h))
largest=$stage/usr/share/icons/hicolor/${side}x${side}/apps/$app_id.png
[ -f "$largest" ] || fail "no icon at the source's size, $side"
# The opaque part's geometry, e.g. "375x378+72+54".
opaque() { convert "$1" -alpha extract -threshold 0 -format '%@' info:; }
src=$(opaque "$icon_source")
got=$(opaque "$largest")
IFS='x+' read -r w h x y <<<"$src"
expected_box=${w}x${h}+$((x + (side - src_w) / 2))+$((y + (side - src_h) / 2))
[ "$got" = "$expected_box" ] || fail "the ${side}px icon's picture is at $got, expected $expected_box (source $src)"

# Man pages: formatted without a warning, each with its name.
for page in "$stage"/usr/share/man/man1/*.1.gz; do
    name=$(basename "$page" .1.gz)
    text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>"$out/man.err")
    [ ! -s "$out/man.err" ] || fail "$name: $(cat "$out/man.err")"
    grep -Eq "^ *$name +- " <<<"$text" || fail "$name: no NAME line"
done
echo "install_test: $(wc -l <"$out/installed.txt") files, validators and checks passed"
