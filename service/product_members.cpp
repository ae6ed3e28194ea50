#include "product_parts.h"

#include <algorithm>
#include <string>

namespace mihuotong::service {
namespace {

// "3245" below ten thousand, "1万+" above: how Chinese shops round large counts.
std::string rounded_count(std::int64_t n) {
    if (n < 10000) {
        return std::to_string(n);
    }
    return std::to_string(n / 10000) + "万+";
}

std::string base36(std::uint64_t n) {
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string out;
    do {
        out.insert(out.begin(), digits[n % 36]);
        n /= 36;
    } while (n != 0);
    return out;
}

// Goods ids of digits: base + index * step + a random part below step. Every `huge_every`-th id (the one at
// `huge_at`) starts at `huge_base` instead.
struct IntegerIds {
    std::uint64_t base;
    std::uint64_t step;
    std::uint64_t huge_every;
    std::uint64_t huge_at;
    std::uint64_t huge_base;
};

// The platforms of digit ids; Taobao's are letters and digits.
const IntegerIds& integer_ids(const Product& p) {
    static const IntegerIds jd{100012000000ULL, 7919, 0, 0, 0};
    static const IntegerIds pdd{300000000000ULL, 9973, 25, 7, 9223372036854775808ULL};
    static const IntegerIds vip{6917000000000000000ULL, 104729, 0, 0, 0};
    static const IntegerIds douyin{3400000000000000000ULL, 1000003, 40, 11, 10000000000000000000ULL};
    if (p.on(platforms::Id::Jd))
        return jd;
    if (p.on(platforms::Id::Pdd))
        return pdd;
    return p.on(platforms::Id::Vip) ? vip : douyin;
}

}  // namespace

// Goods ids as each platform hands them out: opaque text on Taobao and Vipshop, integers elsewhere, and a few
// beyond 2^63 on Pinduoduo and Douyin so that clients must keep them exact.
void make_goods_id(Product& p, Rng& rng) {
    const auto i = static_cast<std::uint64_t>(p.index);
    if (p.on(platforms::Id::Taobao)) {
        static const char alnum[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
        std::string id;
        for (int k = 0; k < 10; ++k) {
            id += alnum[rng.below(sizeof alnum - 1)];
        }
        p.goods_id = id + "-" + base36(i);
        p.goods_id_is_int = false;
        return;
    }
    const IntegerIds& ids = integer_ids(p);
    const bool huge = ids.huge_every != 0 && i % ids.huge_every == ids.huge_at;
    p.goods_id = std::to_string((huge ? ids.huge_base : ids.base) + i * ids.step + rng.below(ids.step));
    // Vipshop's ids are digits written as text, as the platform table says.
    p.goods_id_is_int =
        platforms::all[static_cast<std::size_t>(p.platform)].id_kind == platforms::IdKind::Integer;
}

void make_sales_tip(Product& p) {
    switch (static_cast<platforms::Id>(p.platform)) {
        case platforms::Id::Taobao:
            p.sales_tip = "月销" + rounded_count(p.sales);
            break;
        case platforms::Id::Jd:
            p.sales_tip = std::to_string(p.sales);
            p.sales_tip_is_int = true;
            break;
        case platforms::Id::Pdd:
            p.sales_tip = "已拼" + rounded_count(p.sales) + "件";
            break;
        case platforms::Id::Vip:
            if (p.index % 3 != 1) {
                p.sales_tip = "已售" + std::to_string(p.sales) + "件";
            }
            break;
        case platforms::Id::Douyin:
            if (p.index % 8 == 6) {
                break;
            }
            if (p.index % 5 == 2) {
                p.sales_tip = "已售" + rounded_count(p.sales) + "件";
            } else {
                p.sales_tip = std::to_string(p.sales);
                p.sales_tip_is_int = true;
            }
            break;
    }
}

}  // namespace mihuotong::service
