#!/usr/bin/env bash
# A deal message's links turned into the publisher's own against the reference service with 20 ms of latency
# per answer: the wall time of mihuotong-cli convert --text on a message of 100 product links of the five
# platforms in every form (median of 5 runs, by hyperfine) and its ratio to 100 × 20 ms (goal: at most 1.05).
# Then the time to read a 1 MiB message without links, where only finding the links counts.
# Beside it, the floor: curl sending the same conversion requests one after another on one kept-alive
# connection, which is all the waiting there is and nothing else; the difference is the client's own work.
# Usage: bench/convert_text.sh [build-dir] [links] [latency-ms]
#        (default: build-bench-convert, shared with bench/convert.sh, Release; 100; 20)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench-convert}
count=${2:-100}
latency=${3:-20}
# shellcheck source=SCRIPTDIR/build_tree.sh
source "$(dirname "${BASH_SOURCE[0]}")/build_tree.sh"
build_bench_tree "$build" mihuotong-service mihuotong-cli

work=$(mktemp -d)
# Five platforms share the links; featured lists hold about a fifth of a platform's products, and Douyin's
# come from searches.
per=$(((count + 4) / 5))
products=$((per * 10 > 300 ? per * 10 : 300))
# shellcheck source=SCRIPTDIR/reference_service.sh
source "$(dirname "${BASH_SOURCE[0]}")/reference_service.sh"
trap 'stop_reference_service; rm -rf "$work"' EXIT
start_reference_service "$build" "$build/bench-catalogue-$products.sqlite" --products-per-platform "$products" \
  --latency-ms "$latency"
url=$service_url
config=$build/generated/mihuotong/config.h
pub=$(sed -n 's/^inline constexpr char pub_id\[\] = "\(.*\)";$/\1/p' "$config")
sid=$(sed -n 's/^inline constexpr char sid\[\] = "\(.*\)";$/\1/p' "$config")

# The goods ids of an answer as the service wrote them: JSON text, so that ids beyond 2^53 keep their digits
# (jq would round them). sed reads all of its input, where head would leave the writer a broken pipe.
ids_of() { grep -o '"goodsId":[^,}]*' | sed 's/^"goodsId"://; s/"//g'; }
first_lines() { sed -n "1,${1}p"; }
post() { curl -sf -X POST -H 'Content-Type: application/json' "$url$1" -d "$2"; }
featured() {
  post /union/jingxuan "{\"pub_id\":\"$pub\",\"type\":1,\"source\":\"$1\",\"page\":1,\"pageSize\":100}" | ids_of |
    first_lines "$per"
}
douyin() {
  for keyword in 手机 耳机 牛奶 洗发水; do
    post /union/search "{\"pub_id\":\"$pub\",\"sid\":\"$sid\",\"is_blockword\":2,\"keyword\":\"$keyword\",\"source\":\"douyin\",\"page\":1,\"pageSize\":100}" |
      ids_of
  done | first_lines "$per"
}

# Every form of each platform in turn, with tracking parameters and the punctuation of a chat message.
link_of() { # platform id n
  local id=$2 n=$3
  case "$1" in
    jd) forms=("https://item.jd.com/$id.html?spm=a.b" "item.m.jd.com/product/$id.html"
      "HTTPS://ITEM.M.JD.COM/ware/view.action?skuId=9&wareId=$id") ;;
    taobao) forms=("https://item.taobao.com/item.htm?spm=a1z10&id=$id&ns=1" "detail.tmall.com/item.htm?id=$id&skuId=5"
      "https://detail.m.tmall.com/item.htm?id=$id" "h5.m.taobao.com/awp/core/detail.htm?id=$id") ;;
    pdd) forms=("https://mobile.yangkeduo.com/goods.html?goods_id=$id&page_from=35" "yangkeduo.com/goods1.html?goods_id=$id") ;;
    vip) forms=("https://detail.vip.com/detail-1710613449-$id.html" "m.vip.com/product-1710613449-$id.html?f=ad") ;;
    douyin) forms=("https://haohuo.jinritemai.com/views/product/item2?id=$id&origin_type=604") ;;
  esac
  printf '%s' "${forms[n % ${#forms[@]}]}"
}
n=0
for platform in jd taobao pdd vip douyin; do
  if [ "$platform" = douyin ]; then douyin; else featured "$platform"; fi >"$work/$platform.ids"
  while read -r id; do
    printf '【第%d件】今日好价 %s，快抢！\r\n' "$((n + 1))" "$(link_of "$platform" "$id" "$n")"
    printf '%s %s\n' "$platform" "$id" >>"$work/products.txt"
    n=$((n + 1))
  done <"$work/$platform.ids"
done | first_lines "$count" >"$work/message.txt"
found=$(wc -l <"$work/message.txt")
[ "$found" -eq "$count" ] || { echo "only $found distinct products for $count links" >&2; exit 1; }

cli=("$build/cli/mihuotong-cli" convert --text --service "$url" --input)
# Once to check that every link is converted (hyperfine then fails the run on exit status 1 as well).
"${cli[@]}" "$work/message.txt" 2>"$work/report.txt" >/dev/null || { cat "$work/report.txt" >&2; exit 1; }
tail -n 1 "$work/report.txt"
echo "load average before: $(cat /proc/loadavg)"

# The client's conversion request for each product, as a curl config: ids of Taobao and Vipshop as text, the
# others as numbers.
request_of() { # platform id
  local id=$2
  case "$1" in taobao | vip) id="\\\"$id\\\"" ;; esac
  printf 'url = "%s/union/convert"\nheader = "Content-Type: application/json"\noutput = "/dev/null"\n' "$url"
  printf 'data = "{\\"pub_id\\":\\"%s\\",\\"source\\":\\"%s\\",\\"goodsId\\":%s,\\"sid\\":%s}"\n' "$pub" "$1" "$id" "$sid"
}
first_lines "$count" <"$work/products.txt" | while read -r platform id; do
  [ -s "$work/curl.conf" ] && echo next >>"$work/curl.conf"
  request_of "$platform" "$id" >>"$work/curl.conf"
done
# Once to check that each of them is answered with a link.
answered=$(grep -v '^output = ' "$work/curl.conf" | curl -sf -K - | grep -o '"code":0,' | wc -l)
[ "$answered" -eq "$count" ] || { echo "curl got $answered links for $count requests" >&2; exit 1; }

runs=10
hyperfine --runs $runs --export-json "$work/times.json" --style basic "${cli[*]} $work/message.txt" \
  "curl -sf -K $work/curl.conf" >/dev/null
echo "load average after:  $(cat /proc/loadavg)"
jq -r --argjson n "$count" --argjson ms "$latency" '
  def ms: . * 1000 | round;
  def ratio: . / ($n * $ms / 1000) * 1000 | round / 1000;
  .results[0] as $cli | .results[1] as $curl |
  "converted a message of \($n) links with \($ms) ms latency: median \($cli.median | ms) ms over" +
  " \($cli.times | length) runs (min \($cli.min | ms), max \($cli.max | ms)); ratio to \($n) x \($ms) ms: " +
  "\($cli.median | ratio) (goal <= 1.05)\n" +
  "curl alone, the same \($n) conversion requests on one connection: median \($curl.median | ms) ms" +
  " (min \($curl.min | ms), max \($curl.max | ms)); ratio \($curl.median | ratio)"' "$work/times.json"

# A megabyte of chat text without a link: no request at all, the time is reading and scanning it.
for _ in $(seq 12000); do printf '这是一段很长的商品介绍，价格￥99。Words, 3.14 and a.b too! \r\n'; done >"$work/big.txt"
hyperfine --runs 10 --export-json "$work/big.json" --style basic "${cli[*]} $work/big.txt" >/dev/null
jq -r --arg bytes "$(wc -c <"$work/big.txt")" '.results[0] |
  "a message of \($bytes) bytes without links: median \(.median * 1000 * 10 | round / 10) ms over \(.times | length) runs"' \
  "$work/big.json"
