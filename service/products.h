// The generated catalogue: what each platform's products look like, built from word lists.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platforms/platforms.h"
#include "thumbnails.h"

namespace mihuotong::service {

// How a platform writes the members of an item: real platforms differ, and the client must cope with each.
struct PlatformStyle {
    const char* source;    // the name the protocol uses ("taobao", ...)
    const char* label;     // the name shoppers know ("淘宝", ...)
    const char* link_key;  // member of a conversion answer that holds the purchase link
    bool prices_as_text;   // "59.90" instead of 59.9
};

const std::vector<PlatformStyle>& platforms();
const PlatformStyle* find_platform(const std::string& source);
// The place of a platform of platforms() in it, which the catalogue keeps in its files.
int platform_index(const PlatformStyle& p);

// One generated product, exactly as its platform writes it.
struct Product {
    int platform = 0;  // index into platforms(): platforms::index_of(platforms::Id::...)
    int index = 0;     // position within its platform, from 0
    std::string goods_id;
    bool goods_id_is_int = false;
    std::string name;
    std::optional<std::string> shop;
    std::int64_t market_cents = 0;
    std::int64_t price_cents = 0;
    std::int64_t sales = 0;                // what the ranking uses
    std::optional<std::string> sales_tip;  // absent on some items
    bool sales_tip_is_int = false;
    bool featured = false;
    int category = 0;

    bool on(platforms::Id id) const { return platform == platforms::index_of(id); }
};

// The category names, e.g. for labels on thumbnails and tests: each is a keyword that finds products on every
// platform.
const std::vector<std::string>& category_keywords();

// The kind of goods that a category's thumbnails picture.
Goods category_goods(int category);
// The category of product `index` of a platform, as make_product gives it: categories take turns, and the
// number of categories divides distinct_thumbnails_per_platform, so that a shared thumbnail shows its
// product's category too.
int product_category(int platform, int index);

// Product `index` of a platform for a catalogue seed; the same arguments always give the same product, and
// every category appears on every platform once a platform has as many products as there are categories.
Product make_product(std::uint64_t seed, int platform, int index);

// Decimal text of an amount in cents as the platform writes it: "59.90" as text, "59.9" as a number.
std::string price_text(std::int64_t cents, bool as_text);

}  // namespace mihuotong::service
