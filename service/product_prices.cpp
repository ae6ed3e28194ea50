#include "product_parts.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>

namespace mihuotong::service {

void price_product(Product& p, const Category& c, Rng& rng) {
    // Prices end like shop prices do, in .00, .50, .90 or .99, and stay within the category's range of yuan.
    // Pinduoduo and Vipshop sell below the others, JD a little above: the same goods cost more or less by
    // platform, as a shopper comparing them finds.
    static const long endings[] = {0, 90, 99, 50};
    static const long percent_of_range[] = {100, 105, 80, 88, 95};
    const long yuan = std::min(
        c.max_yuan,
        c.min_yuan +
            (rng.between(c.min_yuan, c.max_yuan) - c.min_yuan) *
                percent_of_range[static_cast<std::size_t>(p.platform) % std::size(percent_of_range)] / 100);
    p.price_cents = yuan * 100 + rng.pick(endings) - (yuan > c.min_yuan ? 100 : 0);
    p.market_cents = p.price_cents + p.price_cents * static_cast<long>(rng.below(60)) / 100 / 10 * 10;
}

void count_sales(Product& p, Rng& rng) {
    const int magnitude = static_cast<int>(rng.between(1, 6));
    std::int64_t top = 1;
    for (int k = 0; k < magnitude; ++k) {
        top *= 10;
    }
    p.sales = rng.between(0, static_cast<long>(top));
    p.featured = rng.chance(1, 4);
}

std::string price_text(std::int64_t cents, bool as_text) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld.%02lld", static_cast<long long>(cents / 100),
                  static_cast<long long>(cents % 100));
    std::string s = buf;
    if (as_text) {
        return s;
    }
    // As a JSON number: no trailing zeros, and a whole amount is written as an integer.
    while (s.back() == '0') {
        s.pop_back();
    }
    if (s.back() == '.') {
        s.pop_back();
    }
    return s;
}

}  // namespace mihuotong::service
