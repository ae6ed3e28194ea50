#include "getdata.h"

#include <utility>

#include "calls.h"
#include "fields.h"
#include "page.h"

namespace getdata {

namespace {

// Chooses how a featured list's two price columns are read. Pdd keeps both as received, Taobao
// converts the market price but keeps the price as received, and the others convert both to
// doubles.
PriceRule featured_rule(Platform p, bool market) {
    switch (p) {
        case Platform::Pdd:
            return &field_as_received;
        case Platform::Taobao:
            return market ? &field_to_double : &field_as_received;
        default:
            return &field_to_double;
    }
}

CallResult search_call(const Settings& s, Platform p, long long page, long long page_size,
                       const std::string& keyword, const Exchange& exchange) {
    // Searches convert both prices to doubles on every platform and use the configured sid in the
    // link conversions.
    const Plan plan{p,     "/union/search",  "搜索",          search_request(s, p, page, page_size, keyword),
                    s.sid, &field_to_double, &field_to_double};
    return run(s, plan, exchange);
}

CallResult featured_call(const Settings& s, Platform p, long long page, const Exchange& exchange) {
    if (p == Platform::Douyin) {
        CallResult r;
        r.failure = Failure{FailureKind::refused, "该平台没有精选列表"};
        return r;
    }
    const Plan plan{p,
                    "/union/jingxuan",
                    "精选列表",
                    featured_request(s, p, page),
                    "123456",
                    featured_rule(p, true),
                    featured_rule(p, false)};
    return run(s, plan, exchange);
}

// A public call: its work through the catch boundary, a failure in place of anything thrown.
template <typename Work>
CallResult guarded_call(Work&& work) noexcept {
    CallResult result;
    if (std::optional<Failure> why = failure_thrown_by([&] { result = work(); }))
        result.failure = std::move(why);
    return result;
}

}  // namespace

CallResult search_with(const Settings& s, Platform p, long long page, long long page_size,
                       const std::string& keyword, const Exchange& exchange) noexcept {
    return guarded_call([&] { return search_call(s, p, page, page_size, keyword, exchange); });
}

CallResult featured_with(const Settings& s, Platform p, long long page, const Exchange& exchange) noexcept {
    return guarded_call([&] { return featured_call(s, p, page, exchange); });
}

CallResult search(const Settings& s, Platform p, long long page, long long page_size,
                  const std::string& keyword) noexcept {
    return guarded_call([&] {
        return with_session(
            s, [&](const Exchange& e) { return search_call(s, p, page, page_size, keyword, e); });
    });
}

CallResult featured(const Settings& s, Platform p, long long page) noexcept {
    return guarded_call(
        [&] { return with_session(s, [&](const Exchange& e) { return featured_call(s, p, page, e); }); });
}

}  // namespace getdata

// ---------------------------------------------------------------------------------------------------------
// The operations as the window calls them: the rows alone, whatever went wrong.

namespace {

// The failure text is discarded here: an empty list can mean no products or a failed call, and a
// short one may be a page that was cut off. Callers that need the reason have to use
// getdata::search.
getdata::ProductList search_rows(getdata::Platform p, long long page, long long page_size,
                                 const std::string& kw) {
    return getdata::search(getdata::default_settings(), p, page, page_size, kw).rows;
}

getdata::ProductList featured_rows(getdata::Platform p, long long page) {
    return getdata::featured(getdata::default_settings(), p, page).rows;
}

}  // namespace
// In this family `pagecount` is passed on as the page to fetch and `pagenum` as the number of
// items per page. Both are long long, so swapping them would compile without complaint.
getdata::ProductList getsearchdata_tb(long long pagecount, long long pagenum,
                                      const std::string& searchword_tb) {
    return search_rows(getdata::Platform::Taobao, pagecount, pagenum, searchword_tb);
}
getdata::ProductList getsearchdata_jd(long long pagecount, long long pagenum,
                                      const std::string& searchword_tb) {
    return search_rows(getdata::Platform::Jd, pagecount, pagenum, searchword_tb);
}
getdata::ProductList getsearchdata_pdd(long long pagecount, long long pagenum,
                                       const std::string& searchword_tb) {
    return search_rows(getdata::Platform::Pdd, pagecount, pagenum, searchword_tb);
}
getdata::ProductList getsearchdata_vip(long long pagecount, long long pagenum,
                                       const std::string& searchword_tb) {
    return search_rows(getdata::Platform::Vip, pagecount, pagenum, searchword_tb);
}
getdata::ProductList getsearchdata_douyin(long long pagecount, long long pagenum,
                                          const std::string& searchword_tb) {
    return search_rows(getdata::Platform::Douyin, pagecount, pagenum, searchword_tb);
}

// Here too `pagecount` is the page to fetch. There is no page size to pass, because
// featured_request fixes it.
getdata::ProductList get_data_jp_jd(long long pagecount) {
    return featured_rows(getdata::Platform::Jd, pagecount);
}
getdata::ProductList get_data_jp_taobao(long long pagecount) {
    return featured_rows(getdata::Platform::Taobao, pagecount);
}
getdata::ProductList get_data_jp_pdd(long long pagecount) {
    return featured_rows(getdata::Platform::Pdd, pagecount);
}
getdata::ProductList get_data_jp_vip(long long pagecount) {
    return featured_rows(getdata::Platform::Vip, pagecount);
}
