// Client of the affiliate service: keyword searches, link conversions and featured lists, turned into rows.
#pragma once

#include <chrono>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "failure.h"
#include "http.h"
#include "platforms/platforms.h"
#include "product_row.h"

namespace getdata {

namespace json {
class Value;
}

struct Settings {
    std::string base_url;  // scheme and host, e.g. http://127.0.0.1:18600
    std::string pub_id;    // 6 decimal digits
    std::string sid;       // 4 decimal digits
    // Names and certificates of the caller's own; empty, the system's.
    http::Network network{};
};

// The build-time settings.
Settings build_settings();
// The settings that the unqualified operations below use: the build-time ones unless replaced. Replace them
// only before any call runs (tests, benchmarks); calls only read them.
const Settings& default_settings();
void set_default_settings(Settings s);

using Platform = mihuotong::platforms::Id;

// How a platform writes its goods ids, and so the JSON kind of a goodsId made from an id typed by a user.
using IdKind = mihuotong::platforms::IdKind;

struct PlatformInfo {
    Platform platform;
    std::string_view source;    // the name the service knows: "taobao", "jd", ...
    std::string_view label;     // the name the user sees: "淘宝", "京东", ...
    std::string_view link_key;  // member of a conversion answer's data that holds the link
    IdKind id_kind;
};
const PlatformInfo& platform_info(Platform p);
std::optional<Platform> platform_from_source(std::string_view source);

// What one call produced: the rows, and when something outside the per-item guarded step went wrong, what it
// was: its kind, and a reason in Chinese for people, which names no platform (a caller that shows several
// names them).
// Rows may be present together with a failure (a call cut short). An internal error always gives a failure,
// and so does a page whose every item was dropped: products were found, and not one row came of them.
struct CallResult {
    ProductList rows;
    std::optional<Failure> failure;
    int requests = 0;  // HTTP requests sent
};

CallResult search(const Settings& s, Platform p, long long page, long long page_size,
                  const std::string& keyword) noexcept;
// Featured lists exist for Taobao, JD, Pinduoduo and Vipshop; Douyin gives a failure without a request.
CallResult featured(const Settings& s, Platform p, long long page) noexcept;

// One goods id's link conversion: the id as given, and the purchase link or the failure (its reason naming no
// platform) why there is none.
struct Conversion {
    std::string id;
    std::optional<std::string> link;
    std::optional<Failure> failure;
};

struct ConvertResult {
    // In the order of the ids, one for each; fewer only when an internal error cut the batch short, and then
    // `failure` says why the rest have none.
    std::vector<Conversion> conversions;
    std::optional<Failure> failure;
    int requests = 0;  // HTTP requests sent
};

// Converts goods ids into the publisher's purchase links with the link conversion request of a keyword search
// (sid as a number), one request per id, strictly in order, all over one HTTP session. An id becomes the
// goodsId of the platform's id kind with exactly its text or digits; an id that cannot be one (empty, not
// UTF-8, not a whole number on an integer platform) is refused without a request. A failed id does not stop
// the others, except that after service_gone_after_failures requests in a row that could not reach the
// service at all (see config.h) it is taken for gone and the ids left are refused without a request.
ConvertResult convert(const Settings& s, Platform p, const std::vector<std::string>& ids) noexcept;

// The same for a list of any length, one id at a time: `next` gives the ids in order and nothing after the
// last; each conversion goes to `done` as soon as it is made, before the next id is asked for, and `done`
// returning false ends the run. The result's conversions stay empty: they all went to `done`.
ConvertResult convert_each(const Settings& s, Platform p,
                           const std::function<std::optional<std::string>()>& next,
                           const std::function<bool(Conversion&&)>& done) noexcept;

// A product of any platform, by its goods id as given.
struct Goods {
    Platform platform;
    std::string id;
};
// The same for products of several platforms, in the order given, all over one HTTP session.
ConvertResult convert(const Settings& s, const std::vector<Goods>& goods) noexcept;

// Where an address leads through its HTTP redirects, followed one at a time (http and https only, at most
// short_link_max_redirects of them, each request with the service's time limits) until a Location that
// `wanted` accepts, which is not requested itself. No body is read, only the status and headers of each
// answer. A loop, a Location of another scheme, an answer that is not a redirect or a network failure ends
// the search with its reason, in Chinese.
struct Destination {
    std::optional<std::string> url;  // the first Location accepted
    std::optional<Failure> failure;  // when there is none: why
    int requests = 0;
};
// With a `deadline`, no request runs past it: each has the time left, at most its own limit, and none starts
// once it has passed.
using Deadline = std::chrono::steady_clock::time_point;
Destination follow_redirects(const http::Network& network, const std::string& url,
                             const std::function<bool(const std::string&)>& wanted,
                             Deadline deadline = Deadline::max()) noexcept;

// The nested lookup in an answer: follows `keys` from the outside in. With one key: the member, or absent
// when the object lacks it or holds null there. With more keys: the member named by the first key (an empty
// object in its place when missing) is looked into with the rest. Looking into anything but an object fails;
// so does an empty key list.
struct Lookup {
    enum class State { Failed, Absent, Found };
    State state = State::Failed;
    const json::Value* value = nullptr;  // when Found

    bool failed() const { return state == State::Failed; }
    bool found() const { return state == State::Found; }
};

Lookup get_value(const json::Value& v, std::initializer_list<std::string_view> keys);
Lookup get_value(const json::Value& v, const std::vector<std::string>& keys);

}  // namespace getdata

// The operations as the window uses them: default settings, rows only, never throw.
getdata::ProductList getsearchdata_tb(long long pagecount, long long pagenum,
                                      const std::string& searchword_tb);
getdata::ProductList getsearchdata_jd(long long pagecount, long long pagenum,
                                      const std::string& searchword_tb);
getdata::ProductList getsearchdata_pdd(long long pagecount, long long pagenum,
                                       const std::string& searchword_tb);
getdata::ProductList getsearchdata_vip(long long pagecount, long long pagenum,
                                       const std::string& searchword_tb);
getdata::ProductList getsearchdata_douyin(long long pagecount, long long pagenum,
                                          const std::string& searchword_tb);

getdata::ProductList get_data_jp_jd(long long pagecount);
getdata::ProductList get_data_jp_taobao(long long pagecount);
getdata::ProductList get_data_jp_pdd(long long pagecount);
getdata::ProductList get_data_jp_vip(long long pagecount);
