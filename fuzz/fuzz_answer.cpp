// libFuzzer target: the service's answer bytes turned into rows, without a network.
//
// The input picks the operation and platform from its first byte, then holds the first answer and the link
// conversion answers one after another (each a length-prefixed piece, as FuzzedDataProvider cuts them).
// When the pieces run out, the exchange reports a lost connection, which ends the call like a service that
// went away. Checked besides "no crash, no leak, no undefined behaviour": every row has its eight fields and
// its platform's label, and any document the reader accepts is written back to text that reads the same.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "getdata/exchange.h"
#include "getdata/getdata.h"
#include "getdata/json.h"
#include "getdata/utf8.h"

namespace {

void check(bool ok) {
    if (!ok)
        std::abort();
}

void check_roundtrip(const std::string& text) {
    const auto parsed = getdata::json::parse(text);
    if (!parsed.value)
        return;
    const std::string written = getdata::json::write(*parsed.value);
    const auto again = getdata::json::parse(written);
    check(again.value.has_value());
    check(getdata::json::write(*again.value) == written);
    check(getdata::utf8::valid(written));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const uint8_t mode = in.ConsumeIntegral<uint8_t>();
    const bool featured = mode & 0x80;
    const auto platform = static_cast<getdata::Platform>((mode & 0x7F) % 5);

    std::vector<std::string> answers;
    while (in.remaining_bytes() > 0 && answers.size() < 64)
        answers.push_back(in.ConsumeRandomLengthString(1 << 20));
    if (!answers.empty())
        check_roundtrip(answers.front());

    std::size_t next = 0;
    const getdata::Exchange exchange = [&](std::string_view, const std::string& body) {
        check(!body.empty() && body.front() == '{' && body.back() == '}');
        getdata::http::Response r;
        if (next < answers.size()) {
            r.failure = std::nullopt;
            r.status = 200;
            r.body = answers[next++];
        } else {
            r.failure = getdata::FailureKind::cut_off;
            r.error = "connection lost";
        }
        return r;
    };
    const getdata::Settings settings{"http://127.0.0.1:9", "518006", "2718"};
    const getdata::CallResult result = featured
                                           ? getdata::featured_with(settings, platform, 1, exchange)
                                           : getdata::search_with(settings, platform, 1, 20, "k", exchange);
    const std::string_view label = getdata::platform_info(platform).label;
    for (const getdata::ProductRow& row : result.rows) {
        check(row.size() == getdata::column_count);
        check(row[getdata::col_platform] == getdata::Field::text(std::string(label)));
        check(row[getdata::col_sales_tip].kind() == getdata::Field::Kind::Text);
    }
    check(result.rows.size() + 1 <= static_cast<std::size_t>(result.requests) || result.rows.empty());
    return 0;
}
