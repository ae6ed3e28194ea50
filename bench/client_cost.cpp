// The affiliate service client's own CPU cost per request, the service's excluded.
//
//   RowsFromAnswers   a whole keyword search (20 products: 1 + 20 answers) built from answers held in memory:
//                     request bodies written, answers parsed, rows built. No network.
//   ParseSearchAnswer parsing one 20-product search answer.
//   LoopbackCall      a whole keyword search against an in-process loopback service. The CPU column is the
//                     calling thread's CPU time (curl, system calls, parsing), the service's threads
//                     excluded.
// Per-request figures: the counter "per_request" divides each call by its 21 requests.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "fake_service.h"
#include "getdata/exchange.h"
#include "getdata/getdata.h"
#include "getdata/json.h"

namespace {

constexpr int products = 20;

std::string search_answer() {
    std::string items;
    for (int i = 0; i < products; ++i) {
        if (i)
            items += ',';
        items += R"({"shopName":"官方旗舰店)" + std::to_string(i) +
                 R"(","goodsName":"新款手机壳 防摔 全包 磨砂 )" + std::to_string(i) +
                 R"(","marketPrice":"129.00","price":89.9,"sales_tip":"月销1万+","goodsId":)" +
                 std::to_string(100000000000000000LL + i) +
                 R"(,"goodsThumbUrl":"https://img.example.com/i/2026/12/15/abcdef0123456789.jpg",)"
                 R"("couponAmount":10,"commission":"5.20","tags":["包邮","退货宝"]})";
    }
    return R"({"code":0,"msg":"success","data":[)" + items + "]}";
}

const std::string convert_answer =
    R"({"code":0,"msg":"success","data":{"url":"https://u.jd.com/AbCdEfG","short_click_url":"https://s.click.taobao.com/abc",)"
    R"("click_url":"https://v.douyin.com/xyz","we_app_info":null}})";

const getdata::Settings settings{"http://127.0.0.1:9", "518006", "2718"};

void set_per_request(benchmark::State& state) {
    state.counters["per_request"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * (products + 1),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void RowsFromAnswers(benchmark::State& state) {
    const std::string first = search_answer();
    for (auto _ : state) {
        int n = 0;
        const getdata::Exchange exchange = [&](std::string_view, const std::string& body) {
            benchmark::DoNotOptimize(body.data());
            getdata::http::Response r;
            r.failure.reset();
            r.status = 200;
            r.body = n++ == 0 ? first : convert_answer;
            return r;
        };
        getdata::CallResult result =
            getdata::search_with(settings, getdata::Platform::Jd, 1, 20, "手机壳", exchange);
        if (result.rows.size() != products)
            state.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(result);
    }
    set_per_request(state);
}
BENCHMARK(RowsFromAnswers);

void ParseSearchAnswer(benchmark::State& state) {
    const std::string text = search_answer();
    for (auto _ : state) {
        auto parsed = getdata::json::parse(text);
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(ParseSearchAnswer);

void LoopbackCall(benchmark::State& state) {
    getdata::http::global_init();
    test_support::FakeService fake;
    const std::string first = search_answer();
    fake.on("/union/search", [&](const test_support::RecordedRequest&) {
        return test_support::Answer{200, first};
    });
    fake.on("/union/convert", [](const test_support::RecordedRequest&) {
        return test_support::Answer{200, convert_answer};
    });
    const getdata::Settings s{fake.base_url(), "518006", "2718"};
    for (auto _ : state) {
        getdata::CallResult result = getdata::search(s, getdata::Platform::Jd, 1, 20, "手机壳");
        if (result.rows.size() != products)
            state.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(result);
    }
    set_per_request(state);
}
BENCHMARK(LoopbackCall)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
