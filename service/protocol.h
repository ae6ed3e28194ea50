// The affiliate protocol, independent of the HTTP server that carries it: each request body in, one answer
// out.
#pragma once

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "catalogue.h"
#include "request.h"

namespace mihuotong::service {

// Answer codes: 0 is success; the others come with a message and without data.
enum AnswerCode : int {
    code_ok = 0,
    code_bad_request = 40001,
    code_unknown_source = 40002,
    code_unknown_publisher = 40003,
    code_goods_not_found = 40004,
    code_too_frequent = 42901,  // the platform's own quota of calls per second is used up
    code_client_limit = 42902,  // this client address made too many searches this minute
    code_internal = 50001,
    code_upstream_refused = 50201,  // the platform's API (or a relay) said no
    code_upstream_failed =
        50202,  // the platform's API (or a relay) could not be reached, or answered nonsense
};

struct Answer {
    int status = 200;
    std::string body;
    std::string content_type = "application/json; charset=utf-8";
};

enum class CallKind { search, convert, featured };

// A protocol request, read and checked: what every backend gets.
struct ProtocolCall {
    CallKind kind = CallKind::search;
    const PlatformStyle* platform = nullptr;
    int platform_index = 0;
    std::string pub_id;
    std::string keyword;  // search
    int page = 1;
    int page_size = 20;
    std::string goods_id;  // convert: its text or digits
    bool goods_id_is_number = false;
    std::string body;    // as it came, for a relay (set by the connection: read() does not copy it)
    std::string client;  // the client's address, for its limits
};

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;
void write_string(JsonWriter& w, const std::string& s);
// Numbers are written from their exact decimal text.
void write_number(JsonWriter& w, const std::string& digits);
// A successful answer: code 0, "success", and the data member that `write_data` writes.
Answer success_answer(const std::function<void(JsonWriter&)>& write_data);
// A conversion's answer: the link under the platform's link key.
Answer link_answer(const PlatformStyle& platform, const std::string& link);

class Protocol {
  public:
    // `base_url` ("http://127.0.0.1:18600") starts every link and thumbnail address that answers carry;
    // `log` is told what goes wrong unseen by the client (a click that could not be saved).
    Protocol(Catalogue& catalogue, std::set<std::string> publishers, std::string base_url,
             std::function<void(const std::string&)> log);

    // Reads a request body of the kind, checking what every request carries: the publisher, the platform,
    // the paging members, the keyword of a search and the goods id of a conversion.
    bool read(const std::string& body, CallKind kind, ProtocolCall& out, Answer& error) const;
    // The catalogue's answer to a request that read() accepted.
    Answer answer(const ProtocolCall& call);
    // The page a purchase link leads to; with `visit`, a valid visit is recorded as a click (logged when it
    // cannot be).
    Answer product_page(const std::string& source, const std::string& goods_id, const std::string& pub_id,
                        bool visit);
    Answer image(std::int64_t id, const std::string& extension);

    std::string purchase_link(const PlatformStyle& platform, const std::string& goods_id,
                              const std::string& pub_id) const;
    std::string thumbnail_url(const Item& item) const;
    bool knows_publisher(const std::string& pub_id) const { return publishers_.count(pub_id) != 0; }
    // Clicks recorded since the start.
    std::uint64_t clicks() const { return clicks_; }

  private:
    Answer items_answer(const std::vector<Item>& items);
    Answer convert(const ProtocolCall& call);

    Catalogue& catalogue_;
    std::set<std::string> publishers_;
    std::string base_url_;
    std::function<void(const std::string&)> log_;
    std::atomic<std::uint64_t> clicks_{0};
};

// An answer with a code other than 0, a message and no data.
Answer error_answer(int code, const std::string& msg, int status = 200);
// Percent-encodes everything but RFC 3986's unreserved characters.
std::string url_encode(const std::string& s);
// Undoes percent-encoding; with `plus_is_space`, as in a query, '+' is a space. A '%' not followed by two hex
// digits stays as it is.
std::string url_decode(std::string_view s, bool plus_is_space);

}  // namespace mihuotong::service
