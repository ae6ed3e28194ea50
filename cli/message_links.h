// The product links of a chat message, found the way chat clients find links: pure text work, no network.
// A link is a run of characters that addresses may hold (printable ASCII but for white space and "<>\^`{|}),
// so it ends at white space, at Chinese text or full-width punctuation (，。！？；、）」》】), and at any
// control or invalid byte; ASCII punctuation that ends a sentence or closes a bracket (. , : ; ! ? ' and
// an unmatched ) or ]) at its end belongs to the sentence, not the link. Host names match without regard to
// case, with or without http:// or https://, with any port. The host is the one after any user name and
// password ("user:password@host"); such a link is never taken for a product or short link.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "getdata/getdata.h"

namespace cli::links {

enum class Kind {
    product,      // a product page: the platform and its goods id
    short_link,   // a platform's short link, which only its redirects can read
    no_goods_id,  // an address on a platform's product host that names no product in any known form
    password,     // a Taobao password (淘口令), text between two currency signs: only Taobao can read it
    userinfo,     // names a platform's host, but with a user name or password before "@": it leads to the
                  // host after the "@", and what stands before it would be sent as credentials
};

struct Found {
    std::size_t offset = 0;  // where it starts in the message, in bytes
    std::size_t size = 0;    // its length in bytes
    Kind kind = Kind::product;
    getdata::Platform platform = getdata::Platform::Jd;
    std::string goods_id;  // for a product: as the link gives it
    std::string host;      // for a link with a user name: the host it really leads to
};

// Every link and Taobao password in the message, in order; they never overlap. Any bytes at all; linear in
// the message's length.
std::vector<Found> find(std::string_view message);

// A whole address, such as the Location of a redirect, when it is a product page of one of the platforms
// (http, https or no scheme): offset 0, size the address's length.
std::optional<Found> product_page(std::string_view address);

}  // namespace cli::links
