#!/usr/bin/env bash
# The README and docs/ state what the build makes, where no build step can write it into them:
# - every phrase of FACTS (lines "FILE<TAB>PHRASE", configured with the build's values) is in its file;
# - every IPv4 address with a port that the README or docs/ name is the reference service's built-in one
#   (ADDRESS, host:port), so that no stale copy of it outlives a change of the setting;
# - docs/ARCHITECTURE.md says what every folder of src/ and service/ holds and names only paths that exist;
# - docs/publishers.md shows the example config exactly as the package installs it (INSTALLED_EXAMPLE), and its
#   lines fit in 120 columns (Chinese characters take two).
#
#   agree.sh SOURCE_DIR FACTS ADDRESS INSTALLED_EXAMPLE
set -euo pipefail

fail() {
    echo "docs_agree: $*" >&2
    exit 1
}

[ $# -eq 4 ] || fail "usage: agree.sh SOURCE_DIR FACTS ADDRESS INSTALLED_EXAMPLE"
source_dir=$1 facts=$2 address=$3 example=$4

# A file's text on one line, with each run of white space one space: a phrase may be wrapped anywhere.
flat() {
    tr -s ' \n' '  ' <"$source_dir/$1"
}

failed=0
checked=0
while IFS=$'\t' read -r file phrase; do
    [[ -z $file || $file == '#'* ]] && continue
    checked=$((checked + 1))
    if ! flat "$file" | grep -qF -- "$phrase"; then
        echo "docs_agree: $file no longer says: $phrase" >&2
        failed=$((failed + 1))
    fi
done <"$facts"
[ "$checked" -gt 0 ] || fail "$facts lists no phrase"

docs=("$source_dir/README.md" "$source_dir"/docs/*.md)
# Port 0 is "any free port", which examples may name.
while IFS= read -r hit; do
    [ "${hit#*:*:}" = "$address" ] && continue # FILE:LINE:ADDRESS
    echo "docs_agree: ${hit#"$source_dir"/} names an address with a port that is not the built-in $address" >&2
    failed=$((failed + 1))
done < <(grep -noE '\b[0-9]+\.[0-9]+\.[0-9]+\.[0-9]+:[1-9][0-9]*\b' "${docs[@]}" || true)

# docs/ARCHITECTURE.md names every folder of src/ and service/, and every path it names is in the tree (the
# generated settings header aside), so that a move or a new part cannot leave it behind.
arch=$source_dir/docs/ARCHITECTURE.md
for dir in "$source_dir"/src/*/ "$source_dir"/service/*/; do
    dir=${dir#"$source_dir"/}
    grep -qF "\`$dir\`" "$arch" && continue
    echo "docs_agree: docs/ARCHITECTURE.md does not say what $dir holds" >&2
    failed=$((failed + 1))
done
while IFS= read -r path; do
    [[ -e $source_dir/$path || $path == mihuotong/config.h ]] && continue
    echo "docs_agree: docs/ARCHITECTURE.md names $path, which is not in the tree" >&2
    failed=$((failed + 1))
done < <(grep -oE "\`[A-Za-z0-9_.-]+/[A-Za-z0-9_./-]*\`" "$arch" | tr -d '`' | sort -u)

doc=$source_dir/docs/publishers.md
# The backticks are the fence of the block, no command.
# shellcheck disable=SC2016
shown=$(sed -n '/^```toml$/,/^```$/{/^```/d;p}' "$doc")
[ -n "$shown" ] || fail "$doc shows no toml block"
diff -u "$example" <(printf '%s\n' "$shown") || fail "the example in $doc is not the installed one ($example)"
width=$(LC_ALL=C.UTF-8 wc -L <"$doc")
[ "$width" -le 120 ] || fail "$doc has lines $width columns wide: $(LC_ALL=C.UTF-8 awk 'length > 120' "$doc" | head -3)"

[ "$failed" = 0 ] || fail "$failed statements disagree with the build"
echo "docs_agree: $checked phrases hold, every address with a port is $address, docs/ARCHITECTURE.md names" \
    "every folder and only paths that exist; the example in $doc is the installed one, its lines at most $width columns"
