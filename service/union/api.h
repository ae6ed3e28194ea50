// What one platform's own affiliate ("联盟") open API asks and answers, as pure functions: the calls to send,
// signed, and what their answers mean. No I/O and no clock of its own: the gateway sends the calls, keeps
// the links and the quotas, and hands in the time, so each platform's rules can be checked against the
// documents' worked examples.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mihuotong::service::union_api {

// Name/value parameters in the order they are sent.
using Params = std::vector<std::pair<std::string, std::string>>;

// One upstream HTTP POST. The gateway sends it to the configured address: `path` is appended to the
// address's own path (Douyin puts the method there), `query` follows a '?' when not empty.
struct Call {
    std::string path;
    std::string query;
    std::string content_type = "application/x-www-form-urlencoded;charset=utf-8";
    std::string body;
};

// What a call may depend on besides the keys: the time (Unix seconds), an access token where the platform
// wants one, and a fresh id for platforms that want one per call.
struct Context {
    std::int64_t now = 0;
    std::string access_token;
    std::string request_id;
};

struct Query {
    std::string keyword;  // exactly as the client sent it
    int page = 1;
    int page_size = 20;  // already cut to max_page_size()
};

// A product as the gateway answers it. Prices are exact decimal text in yuan ("19.99"), never a double.
struct Row {
    std::string goods_id;  // the id the platform's link call takes
    bool goods_id_is_number = false;
    std::string name;
    std::optional<std::string> shop;
    std::string price;         // what the buyer pays after the best coupon
    std::string market_price;  // the price before it
    std::optional<std::string> sales_tip;
    bool sales_tip_is_number = false;
    std::string thumb_url;  // https
    // The affiliate link, where the search answer carries it.
    std::optional<std::string> link;
    // What the platform's link call needs besides the id (JD: the best coupon's link; Douyin: the product's
    // address). Never shown.
    std::string link_hint;
};

struct Page {
    std::vector<Row> rows;
    // What the platform wants back with the page's link call (Pinduoduo: its search_id).
    std::string link_hint;
};

// Why the platform said no, in its own words, sorted so that the gateway can act and report.
enum class ErrorKind {
    signature,      // bad or missing signature, wrong secret
    credentials,    // unknown or expired key, session or token; missing permission; unapproved position
    token_expired,  // the access token has expired: refresh it and send the call again once
    too_frequent,   // the platform's own rate limit or daily cap
    arguments,      // a missing or invalid parameter
    refused,        // any other answer that says no (business errors)
    malformed,      // not JSON, or JSON not of the documented shape
};

struct Error {
    ErrorKind kind = ErrorKind::malformed;
    std::string code;     // the platform's own code (and sub code), as it wrote it
    std::string message;  // the platform's own message (and sub message)
};

// How a page's links are made.
enum class LinkCalls {
    in_answer,  // the search answer carries them
    batch,      // one call for up to batch_max() ids
    one_each,   // one call per product
};

struct Token {
    std::string access_token;
    std::string refresh_token;
    std::int64_t expires_at = 0;  // Unix seconds
};

class Api {
  public:
    virtual ~Api() = default;

    virtual int max_page_size() const = 0;
    virtual LinkCalls link_calls() const = 0;
    virtual std::size_t batch_max() const { return 1; }
    // How long a link the platform made stays good. No platform documents it; a day is far longer than the
    // conversions that follow a search take, and short enough that a withdrawn promotion is not kept for
    // long.
    virtual std::chrono::seconds link_lifetime() const { return std::chrono::hours(24); }

    virtual Call search_call(const Query& q, const Context& c) const = 0;
    virtual bool parse_search(const std::string& body, Page& out, Error& error) const = 0;

    // The links of `rows` (all of one page, at most batch_max(); one for one_each). `links` gets one entry
    // per row, in order; an entry stays empty for a product the platform made no link for.
    virtual Call links_call(const std::vector<const Row*>& rows, const Page& page, const Context& c) const;
    virtual bool parse_links(const std::string& body, const std::vector<const Row*>& rows,
                             std::vector<std::optional<std::string>>& links, Error& error) const;

    // A goods id that no recent search gave, as the client sent it.
    virtual Call convert_call(const std::string& goods_id, bool is_number, const Context& c) const = 0;
    virtual bool parse_convert(const std::string& body, std::string& link, Error& error) const = 0;

    // The platform's featured list; none where it has none (the gateway then answers an empty list).
    virtual std::optional<Call> featured_call(int page, int page_size, const Context& c) const = 0;
    virtual bool parse_featured(const std::string& body, Page& out, Error& error) const = 0;

    // Platforms whose calls need an access token (Douyin): the call that gets one (without a refresh token)
    // or renews it.
    virtual bool needs_token() const { return false; }
    virtual Call token_call(const std::optional<std::string>& refresh_token, const Context& c) const;
    virtual bool parse_token(const std::string& body, std::int64_t now, Token& out, Error& error) const;
};

// The goods ids of `rows`, in order, as a page's link call lists them.
std::vector<std::string> goods_ids(const std::vector<const Row*>& rows);

// Keys of a platform's table in the configuration file.
enum class KeyKind {
    text,    // a TOML string
    id,      // a TOML integer or a string of decimal digits; kept as its digits
    number,  // a TOML integer or float
};

struct KeyRule {
    const char* name;
    KeyKind kind;
    bool required;
    std::vector<const char*> choices = {};  // for text: the values allowed, when not empty
    bool secret = false;                    // never shown, logged or answered
};

// A platform's validated keys, each as text (ids as their digits).
using Keys = std::map<std::string, std::string>;
// The value of an optional key, or `fallback` where the file gave none.
std::string key_value(const Keys& keys, const std::string& name, const std::string& fallback = "");

struct Platform {
    const char* source;           // "taobao", ...
    std::vector<KeyRule> keys;    // besides the gateway's own (backend, gateway, calls_per_second)
    const char* default_gateway;  // the production address
    double default_calls_per_second;
    std::function<std::unique_ptr<Api>(const Keys&)> make;
};

// The platforms whose union API the gateway speaks.
const std::vector<Platform>& platforms();
const Platform* find_platform(const std::string& source);

}  // namespace mihuotong::service::union_api
