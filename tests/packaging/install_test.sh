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

# The service's config comes commented out, every line, so that it reads as an empty config; and readable by
# its owner alone, or the service refuses it once it holds secrets.
config=$stage/etc/mihuotong/service.toml
[ "$(stat -c %a "$config")" = 600 ] || fail "the config has mode $(stat -c %a "$config"), not 600"
if grep -nv '^\(#.*\)\?$' "$config"; then
    fail "the config has lines that are no comment"
fi
for table in service taobao pdd jd vip douyin; do
    grep -q "^# \[$table\]$" "$config" || fail "the config has no example table [$table]"
done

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

# Man pages, each with its name and formatted without a warning: the English ones in the C locale too, where
# groff drops every character beyond ASCII (so they hold none), and a Chinese one beside each, which
# man -L zh_CN finds. groff 1.22's rules for breaking Chinese lines loop for ever on a run they cannot break
# that is wider than the line (ASCII words joined by Chinese punctuation): narrow terminals must get their
# page too.
man_page() {  # LOCALE PAGE [WIDTH]: the page formatted, or a failure with what man said
    local text
    text=$(LC_ALL=$1 MANWIDTH=${3:-80} timeout 20 man --warnings -E UTF-8 -l "$2" 2>"$out/man.err") ||
        fail "$2 in $1 at ${3:-80} columns: man ended with status $?"
    [ ! -s "$out/man.err" ] || fail "$2 in $1: $(cat "$out/man.err")"
    printf '%s\n' "$text"
}
for page in "$stage"/usr/share/man/man1/*.1.gz; do
    name=$(basename "$page" .1.gz)
    if zcat "$page" | LC_ALL=C grep -n '[^[:print:][:space:]]'; then
        fail "$name: the English page holds characters beyond ASCII"
    fi
    for locale in C C.UTF-8; do
        grep -Eq "^ *$name +- " <<<"$(man_page "$locale" "$page")" || fail "$name: no NAME line in $locale"
    done
    chinese=$stage/usr/share/man/zh_CN/man1/$name.1.gz
    text=$(man_page C.UTF-8 "$chinese")
    if ! grep -Eq "^ *$name +- " <<<"$text" || ! grep -q "觅货通" <<<"$text"; then
        fail "$name: no Chinese NAME line"
    fi
    man_page C.UTF-8 "$chinese" 132 >/dev/null
    for columns in 40 60; do  # a narrow page may warn of lines it cannot break, but it must come
        LC_ALL=C.UTF-8 MANWIDTH=$columns timeout 20 man -E UTF-8 -l "$chinese" >/dev/null 2>&1 ||
            fail "$name: the Chinese page at $columns columns: man ended with status $?"
    done
    found=$(MANPATH=$stage/usr/share/man LC_ALL=C.UTF-8 man -L zh_CN -w "$name")
    [ "$found" = "$chinese" ] || fail "man -L zh_CN $name finds ${found:-nothing}, not $chinese"
done
echo "install_test: $(wc -l <"$out/installed.txt") files, validators and checks passed"
