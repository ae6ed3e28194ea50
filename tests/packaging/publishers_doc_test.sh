#!/usr/bin/env bash
# docs/publishers.md shows the example config exactly as the package installs it, and its lines fit in 120
# columns (Chinese characters take two).
#
#   publishers_doc_test.sh DOC INSTALLED_EXAMPLE
set -euo pipefail

fail() {
    echo "publishers_doc_test: $*" >&2
    exit 1
}

[ $# -eq 2 ] || fail "usage: publishers_doc_test.sh DOC INSTALLED_EXAMPLE"
doc=$1 example=$2
# The backticks are the fence of the block, no command.
# shellcheck disable=SC2016
shown=$(sed -n '/^```toml$/,/^```$/{/^```/d;p}' "$doc")
[ -n "$shown" ] || fail "$doc shows no toml block"
diff -u "$example" <(printf '%s\n' "$shown") || fail "the example in $doc is not the installed one ($example)"
width=$(LC_ALL=C.UTF-8 wc -L <"$doc")
[ "$width" -le 120 ] || fail "$doc has lines $width columns wide: $(LC_ALL=C.UTF-8 awk 'length > 100' "$doc" | head -3)"
echo "publishers_doc_test: the example is the installed one; lines at most $width columns"
