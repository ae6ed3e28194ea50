#!/usr/bin/env bash
# Runs every example command of the README and docs/ that is written for the shipped reference service: the
# lines of each fenced block marked ```console-demo, one after another in one empty directory, with
# `mihuotong-cli` the built one, asking a reference service with its default catalogue (the one users get) on
# a free loopback port instead of the built-in address. A command fails the test when it exits non-zero, or
# when it finds nothing, or when it prints nothing and writes no file: an example that stopped working.
#
#   examples.sh SOURCE_DIR CLI SERVICE
set -euo pipefail

fail() {
    echo "examples: $*" >&2
    exit 1
}

[ $# -eq 3 ] || fail "usage: examples.sh SOURCE_DIR CLI SERVICE"
source_dir=$(realpath "$1")
cli=$(realpath "$2")
service=$(realpath "$3")

tmp=$(mktemp -d)
service_pid=""
# shellcheck disable=SC2317 # run by the EXIT trap
cleanup() {
    [ -z "$service_pid" ] || kill "$service_pid" 2>/dev/null || true
    [ -z "$service_pid" ] || wait "$service_pid" 2>/dev/null || true
    rm -rf "$tmp"
}
trap cleanup EXIT

# The examples, as "FILE:LINE<TAB>COMMAND" lines.
examples() {
    local file
    while IFS= read -r -d '' file; do
        awk -v file="${file#"$source_dir"/}" '
            /^```console-demo *$/ { inside = 1; next }
            /^```/ { inside = 0; next }
            inside && NF && $1 !~ /^#/ { printf "%s:%d\t%s\n", file, FNR, $0 }' "$file"
    done < <(find "$source_dir/README.md" "$source_dir/docs" -name '*.md' -print0 | sort -z)
}
examples >"$tmp/examples.txt"
grep -q '^README.md:' "$tmp/examples.txt" || fail "README.md has no console-demo block"

# The shipped service, listening on a port of its own choosing; it says where once it answers.
mkfifo "$tmp/service.err"
"$service" --listen 127.0.0.1:0 --db "$tmp/catalogue.sqlite" 2>"$tmp/service.err" &
service_pid=$!
url=""
while IFS= read -r -t 60 line; do
    echo "$line" >>"$tmp/service.log"
    if [[ $line =~ 正在监听\ (http://[0-9.:]+) ]]; then
        url=${BASH_REMATCH[1]}
        break
    fi
done <"$tmp/service.err"
[ -n "$url" ] || fail "the service did not start: $(cat "$tmp/service.log")"
# The service goes on writing its log; something must read the pipe.
cat "$tmp/service.err" >>"$tmp/service.log" &

# `mihuotong-cli` in the examples: the built one, sent to that service. Only the subcommands that ask a service
# take --service.
mkdir "$tmp/bin" "$tmp/work"
cat >"$tmp/bin/mihuotong-cli" <<EOF
#!/usr/bin/env bash
case "\${1:-}" in
    search | featured | convert) sub=\$1; shift; exec "$cli" "\$sub" --service "$url" "\$@" ;;
    *) exec "$cli" "\$@" ;;
esac
EOF
chmod +x "$tmp/bin/mihuotong-cli"

failed=0
total=0
while IFS=$'\t' read -r where command; do
    total=$((total + 1))
    before=$(find "$tmp/work" -type f | wc -l)
    status=0
    (cd "$tmp/work" && PATH="$tmp/bin:$PATH" timeout 60 bash -o pipefail -c "$command") \
        >"$tmp/out.txt" 2>"$tmp/err.txt" </dev/null || status=$?
    after=$(find "$tmp/work" -type f | wc -l)
    if [ "$status" != 0 ]; then
        echo "examples: $where: exit status $status: $command" >&2
        sed 's/^/    /' "$tmp/err.txt" >&2
        failed=$((failed + 1))
    elif grep -q '没有找到商品' "$tmp/err.txt"; then
        echo "examples: $where: found nothing: $command" >&2
        failed=$((failed + 1))
    elif [ ! -s "$tmp/out.txt" ] && [ "$after" = "$before" ]; then
        echo "examples: $where: printed nothing and wrote no file: $command" >&2
        failed=$((failed + 1))
    else
        echo "examples: $where: ok: $command"
    fi
done <"$tmp/examples.txt"

echo "examples: $((total - failed)) of $total commands worked"
[ "$failed" = 0 ]
