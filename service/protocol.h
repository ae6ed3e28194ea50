// The affiliate protocol, independent of the HTTP server that carries it: each request body in, one answer
// out.
#pragma once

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
    code_internal = 50001,
};

struct Answer {
    int status = 200;
    std::string body;
    std::string content_type = "application/json; charset=utf-8";
};

class Protocol {
  public:
    // `base_url` ("http://127.0.0.1:18600") starts every link and thumbnail address that answers carry;
    // `log` is told what goes wrong unseen by the client (a click that could not be saved).
    Protocol(Catalogue& catalogue, std::set<std::string> publishers, std::string base_url,
             std::function<void(const std::string&)> log);

    Answer search(const std::string& body);
    Answer convert(const std::string& body);
    Answer jingxuan(const std::string& body);
    // The page a purchase link leads to; a valid visit is recorded as a click (logged when it cannot be).
    Answer product_page(const std::string& source, const std::string& goods_id, const std::string& pub_id);
    Answer image(std::int64_t id, const std::string& extension);

    std::string purchase_link(const PlatformStyle& platform, const std::string& goods_id,
                              const std::string& pub_id) const;
    std::string thumbnail_url(const Item& item) const;
    bool knows_publisher(const std::string& pub_id) const { return publishers_.count(pub_id) != 0; }
    // Clicks recorded since the start.
    std::uint64_t clicks() const { return clicks_; }

  private:
    struct Common;
    bool read_common(const std::string& body, bool needs_keyword, Common& out, Answer& error);
    Answer items_answer(const std::vector<Item>& items);
    // Reads the common members, runs one catalogue query on them and answers with the items it found.
    template <typename Query>
    Answer listing(const std::string& body, bool needs_keyword, Query query);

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
