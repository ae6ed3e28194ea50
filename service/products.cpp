#include "products.h"

#include "category_words.h"
#include "platforms/platforms.h"
#include "product_parts.h"
#include "rng.h"

namespace mihuotong::service {

const std::vector<PlatformStyle>& platforms() {
    static const std::vector<PlatformStyle> all = [] {
        std::vector<PlatformStyle> styles;
        for (const auto& p : mihuotong::platforms::all) {
            // Taobao and Vipshop write prices as text ("59.90"), the others as numbers. The table's views are
            // of string literals, so their data() ends in a NUL.
            const bool as_text = p.source == "taobao" || p.source == "vip";
            styles.push_back({p.source.data(), p.label.data(), p.link_key.data(), as_text});
        }
        return styles;
    }();
    return all;
}

const PlatformStyle* find_platform(const std::string& source) {
    for (const auto& p : platforms()) {
        if (source == p.source) {
            return &p;
        }
    }
    return nullptr;
}

int platform_index(const PlatformStyle& p) {
    return static_cast<int>(&p - platforms().data());
}

const std::vector<std::string>& category_keywords() {
    static const std::vector<std::string> all = [] {
        std::vector<std::string> out;
        for (const auto& c : categories()) {
            out.emplace_back(c.keyword);
        }
        return out;
    }();
    return all;
}

Goods category_goods(int category) {
    return categories()[static_cast<std::size_t>(category) % categories().size()].goods;
}

// Categories in turn, so that every category is on every platform.
int product_category(int platform, int index) {
    return static_cast<int>((static_cast<std::size_t>(index) + static_cast<std::size_t>(platform) * 3) %
                            categories().size());
}

Product make_product(std::uint64_t seed, int platform, int index) {
    Rng rng(mix64(seed ^
                  mix64((static_cast<std::uint64_t>(platform) << 32) | static_cast<std::uint32_t>(index))));
    Product p;
    p.platform = platform;
    p.index = index;
    p.category = product_category(platform, index);
    const Category& c = categories()[static_cast<std::size_t>(p.category)];

    const char* brand = pick_word(rng, c.brands);
    name_product(p, c, brand, rng);
    place_in_shop(p, brand, rng);
    price_product(p, c, rng);
    count_sales(p, rng);
    make_goods_id(p, rng);
    make_sales_tip(p);
    return p;
}

}  // namespace mihuotong::service
