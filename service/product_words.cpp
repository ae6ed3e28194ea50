#include "product_parts.h"

#include <cstdio>
#include <string>

namespace mihuotong::service {
namespace {

// Shop name patterns per platform; "%s" is the brand.
const std::vector<Words>& shop_patterns() {
    static const std::vector<Words> all = {
        {"%s官方旗舰店", "%s旗舰店", "%s专卖店", "天猫超市"},
        {"%s京东自营旗舰店", "%s官方旗舰店", "京东超市", "%s专营店"},
        {"%s官方旗舰店", "%s品牌店", "优品生活馆", "%s专营店"},
        {"%s唯品会官方店", "%s品牌特卖", "唯品自营"},
        {"%s官方旗舰店", "%s抖音旗舰店", "%s直播间", "好物精选店"},
    };
    return all;
}

std::string format_pattern(const char* pattern, const char* brand) {
    char buf[256];
    std::snprintf(buf, sizeof buf, pattern, brand);
    return buf;
}

std::string join_name(std::initializer_list<const char*> parts) {
    std::string out;
    for (const char* p : parts) {
        if (p == nullptr || *p == '\0') {
            continue;
        }
        if (!out.empty()) {
            out += ' ';
        }
        out += p;
    }
    return out;
}

}  // namespace

const char* pick_word(Rng& rng, const Words& words) {
    return words.empty() ? nullptr : words[rng.below(words.size())];
}

void name_product(Product& p, const Category& c, const char* brand, Rng& rng) {
    // A model name starts with its own brand, so only models of the chosen brand may follow it.
    Words models;
    const std::string prefix = std::string(brand) + " ";
    for (const char* m : c.models) {
        if (std::string(m).rfind(prefix, 0) == 0) {
            models.push_back(m);
        }
    }
    const char* lead = !models.empty() && rng.chance(2, 3) ? pick_word(rng, models) : brand;
    // Kinds take turns within a category, shifted by platform, so that a shopper's word for one kind
    // ("连衣裙" finds "碎花连衣裙" and the others; "蓝牙耳机" only some headphones) finds goods on every
    // platform once it has a few products of the category, and in a small catalogue on some platform.
    const std::size_t round = static_cast<std::size_t>(p.index) / categories().size();
    const char* kind = c.kinds[(round + static_cast<std::size_t>(p.platform)) % c.kinds.size()];
    p.name = join_name({lead, kind, pick_word(rng, c.details), pick_word(rng, c.extras)});
}

void place_in_shop(Product& p, const char* brand, Rng& rng) {
    // Some platforms list items without a shop; fixed positions make sure every catalogue has a few.
    const bool shopless =
        (p.on(platforms::Id::Douyin) && p.index % 10 == 3) || (p.on(platforms::Id::Pdd) && p.index % 12 == 5);
    if (!shopless) {
        p.shop = format_pattern(pick_word(rng, shop_patterns()[static_cast<std::size_t>(p.platform)]), brand);
    }
}

}  // namespace mihuotong::service
