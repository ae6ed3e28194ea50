#include "products.h"

#include <algorithm>
#include <cstdio>

#include "platforms/platforms.h"
#include "rng.h"

namespace mihuotong::service {
namespace {

using Words = std::vector<const char*>;

struct Category {
    const char* keyword;  // appears in every product name of the category
    Words brands;
    Words models;  // "brand model"; may be empty
    Words kinds;   // each contains the keyword
    Words specs;
    Words extras;
    long min_yuan;
    long max_yuan;
};

const std::vector<Category>& categories() {
    static const std::vector<Category> all = {
        {"手机",
         {"华为", "小米", "荣耀", "OPPO", "vivo", "一加", "真我", "Redmi"},
         {"华为 Mate 60", "华为 nova 12", "小米 14 Pro", "荣耀 Magic6", "OPPO Reno11", "vivo X100",
          "一加 Ace 3", "Redmi K70", "真我 GT Neo6"},
         {"5G手机", "智能手机", "全网通手机", "拍照手机", "游戏手机"},
         {"8GB+256GB", "12GB+256GB", "12GB+512GB", "16GB+1TB", "8GB+128GB"},
         {"雅川青", "曜石黑", "冰川白", "星河银", "", "官方标配"},
         799,
         6999},
        {"耳机",
         {"漫步者", "索尼", "华为", "小米", "倍思", "JBL", "QCY", "森海塞尔"},
         {"华为 FreeBuds 5", "索尼 WH-1000XM5", "小米 Air 3", "漫步者 W820NB", "QCY T16", "JBL Tune 230NC"},
         {"蓝牙耳机", "降噪耳机", "头戴式耳机", "运动耳机", "无线耳机", "有线耳机"},
         {"入耳式", "半入耳式", "主动降噪", "超长续航", "开放式"},
         {"黑色", "白色", "", "游戏低延迟", "送收纳包"},
         39,
         2499},
        {"牛奶",
         {"伊利", "蒙牛", "光明", "特仑苏", "君乐宝", "安佳", "德亚", "三元"},
         {},
         {"纯牛奶", "脱脂牛奶", "高钙牛奶", "有机牛奶", "全脂牛奶", "低脂牛奶"},
         {"250ml*24盒", "200ml*12盒", "1L*6盒", "250ml*16盒", "200ml*24盒"},
         {"整箱", "礼盒装", "", "早餐奶", "新日期"},
         29,
         139},
        {"洗发水",
         {"海飞丝", "潘婷", "清扬", "沙宣", "霸王", "阿道夫", "滋源", "施华蔻"},
         {},
         {"去屑洗发水", "控油洗发水", "柔顺洗发水", "防脱洗发水", "洗发水护发素套装"},
         {"500ml", "750ml", "400ml*2瓶", "1L", "300ml"},
         {"男女通用", "持久留香", "", "家庭装", "无硅油"},
         19,
         169},
        {"T恤",
         {"优衣库", "李宁", "安踏", "耐克", "海澜之家", "森马", "太平鸟", "回力"},
         {},
         {"纯棉T恤", "短袖T恤", "圆领T恤", "速干T恤", "宽松T恤", "POLO衫T恤"},
         {"男款 白色 XL", "女款 黑色 M", "男款 藏青 L", "女款 杏色 S", "情侣款 灰色 XXL"},
         {"夏季新款", "2件装", "", "透气", "潮牌"},
         29,
         299},
        {"纸巾",
         {"维达", "清风", "心相印", "洁柔", "植护", "得宝"},
         {},
         {"抽纸纸巾", "卷纸纸巾", "湿纸巾", "厨房纸巾", "手帕纸巾"},
         {"3层120抽*24包", "4层140g*27卷", "80片*10包", "3层100抽*18包"},
         {"整箱", "母婴可用", "", "家用实惠装"},
         15,
         99},
        {"牙膏",
         {"云南白药", "高露洁", "佳洁士", "黑人", "舒适达", "冷酸灵"},
         {},
         {"美白牙膏", "防蛀牙膏", "抗敏感牙膏", "清新口气牙膏"},
         {"120g*3支", "180g", "90g*4支", "210g*2支"},
         {"家庭装", "", "薄荷味", "含氟"},
         12,
         89},
        {"充电宝",
         {"安克", "倍思", "小米", "绿联", "罗马仕", "品胜"},
         {},
         {"充电宝", "磁吸充电宝", "快充充电宝", "迷你充电宝"},
         {"10000毫安", "20000毫安", "22.5W", "65W"},
         {"可上飞机", "", "自带线", "双向快充"},
         49,
         399},
        {"运动鞋",
         {"李宁", "安踏", "耐克", "阿迪达斯", "特步", "361度", "鸿星尔克", "匹克"},
         {"李宁 飞电", "李宁 赤兔6", "耐克 Air Zoom", "阿迪达斯 Ultraboost", "特步 160X"},
         {"跑步鞋运动鞋", "篮球鞋运动鞋", "休闲运动鞋", "减震运动鞋"},
         {"42码", "39码 女款", "43码", "41码", "37码 女款"},
         {"透气网面", "", "轻便", "耐磨防滑"},
         129,
         1299},
        {"电饭煲",
         {"美的", "苏泊尔", "九阳", "小熊", "松下", "虎牌"},
         {},
         {"电饭煲", "智能电饭煲", "IH电饭煲", "迷你电饭煲"},
         {"3L", "4L", "5L", "1.6L"},
         {"家用", "", "预约定时", "不粘内胆"},
         99,
         1599},
        {"坚果",
         {"三只松鼠", "良品铺子", "百草味", "洽洽", "沃隆", "来伊份"},
         {},
         {"每日坚果", "坚果礼盒", "混合坚果", "夏威夷果坚果"},
         {"750g/30袋", "500g", "1kg/40袋", "25g*20袋"},
         {"孕妇零食", "", "年货", "独立小包装"},
         29,
         199},
        {"洗衣",
         {"蓝月亮", "奥妙", "立白", "超能", "汰渍", "威露士"},
         {},
         {"洗衣液", "除菌洗衣液", "洗衣凝珠", "浓缩洗衣液"},
         {"3kg*2瓶", "2kg", "52颗", "1kg*4袋"},
         {"持久留香", "", "机洗手洗", "整箱"},
         19,
         129},
        {"大米",
         {"金龙鱼", "福临门", "十月稻田", "五常", "柴火大院", "太粮"},
         {},
         {"东北大米", "香米大米", "五常稻花香大米", "珍珠大米"},
         {"5kg", "10kg", "2.5kg", "25kg"},
         {"新米", "", "真空包装", "当季"},
         25,
         229},
        {"面膜",
         {"百雀羚", "自然堂", "珀莱雅", "韩束", "一叶子", "敷尔佳"},
         {},
         {"补水面膜", "保湿面膜", "修护面膜", "睡眠面膜"},
         {"25ml*10片", "5片装", "30片", "100g"},
         {"男女适用", "", "敏感肌", "熬夜急救"},
         19,
         259},
        {"保温杯",
         {"膳魔师", "象印", "虎牌", "富光", "希诺", "哈尔斯"},
         {},
         {"保温杯", "不锈钢保温杯", "大容量保温杯", "儿童保温杯"},
         {"500ml", "350ml", "1L", "750ml"},
         {"316不锈钢", "", "带茶隔", "车载"},
         39,
         399},
        {"键盘",
         {"罗技", "雷蛇", "达尔优", "雷柏", "樱桃", "黑爵"},
         {"罗技 K380", "罗技 MX Keys", "达尔优 EK87", "雷柏 V500PRO"},
         {"机械键盘", "无线键盘", "蓝牙键盘", "静音键盘"},
         {"87键", "104键", "青轴", "红轴", "茶轴"},
         {"RGB背光", "", "办公游戏", "三模"},
         59,
         899},
        {"笔记本电脑",
         {"联想", "华为", "惠普", "戴尔", "华硕", "荣耀"},
         {"联想 小新Pro 14", "华为 MateBook 14", "惠普 星14", "戴尔 灵越14", "华硕 无畏Pro15",
          "荣耀 MagicBook X"},
         {"笔记本电脑", "轻薄笔记本电脑", "游戏笔记本电脑"},
         {"i5 16G 512G", "R7 16G 1T", "i7 32G 1T", "Ultra5 16G 1T"},
         {"2.8K高刷屏", "", "办公学生", "高色域"},
         2999,
         9999},
        {"咖啡",
         {"雀巢", "三顿半", "瑞幸", "星巴克", "隅田川", "永璞"},
         {},
         {"速溶咖啡", "冷萃咖啡", "挂耳咖啡", "咖啡豆", "即饮咖啡"},
         {"30条装", "24颗", "10包", "500g", "268ml*15瓶"},
         {"黑咖啡", "", "0蔗糖", "美式"},
         29,
         219},
        {"四件套",
         {"水星家纺", "罗莱", "富安娜", "梦洁", "博洋", "南极人"},
         {},
         {"床上四件套", "纯棉四件套", "冰丝四件套", "磨毛四件套"},
         {"1.8m床", "1.5m床", "2.0m床", "1.2m床"},
         {"全棉", "", "裸睡", "简约"},
         89,
         999},
        {"洗面奶",
         {"旁氏", "珂润", "芙丽芳丝", "欧莱雅", "妮维雅", "曼秀雷敦"},
         {},
         {"氨基酸洗面奶", "控油洗面奶", "男士洗面奶", "保湿洗面奶"},
         {"100g", "150ml", "120g*2支", "200ml"},
         {"温和", "", "深层清洁", "敏感肌"},
         19,
         169},
    };
    return all;
}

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

// "3245" below ten thousand, "1万+" above: how Chinese shops round large counts.
std::string rounded_count(std::int64_t n) {
    if (n < 10000) {
        return std::to_string(n);
    }
    return std::to_string(n / 10000) + "万+";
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

const char* pick_word(Rng& rng, const Words& words) {
    return words.empty() ? nullptr : words[rng.below(words.size())];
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

// Integer goods ids: base + index * step + a random part below step. Every `huge_every`-th id (the one at
// `huge_at`) starts at `huge_base` instead.
struct IntegerIds {
    std::uint64_t base;
    std::uint64_t step;
    bool as_int;
    std::uint64_t huge_every;
    std::uint64_t huge_at;
    std::uint64_t huge_base;
};

const IntegerIds& integer_ids(int platform) {
    static const IntegerIds per_platform[] = {
        {100012000000ULL, 7919, true, 0, 0, 0},
        {300000000000ULL, 9973, true, 25, 7, 9223372036854775808ULL},
        {6917000000000000000ULL, 104729, false, 0, 0, 0},
        {3400000000000000000ULL, 1000003, true, 40, 11, 10000000000000000000ULL},
    };
    return per_platform[std::min(platform, 4) - 1];
}

// Goods ids as each platform hands them out: opaque text on Taobao and Vipshop, integers elsewhere, and a few
// beyond 2^63 on Pinduoduo and Douyin so that clients must keep them exact.
void make_goods_id(Product& p, Rng& rng) {
    const auto i = static_cast<std::uint64_t>(p.index);
    if (p.platform == 0) {
        static const char alnum[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
        std::string id;
        for (int k = 0; k < 10; ++k) {
            id += alnum[rng.below(sizeof alnum - 1)];
        }
        p.goods_id = id + "-" + base36(i);
        p.goods_id_is_int = false;
        return;
    }
    const IntegerIds& ids = integer_ids(p.platform);
    const bool huge = ids.huge_every != 0 && i % ids.huge_every == ids.huge_at;
    p.goods_id = std::to_string((huge ? ids.huge_base : ids.base) + i * ids.step + rng.below(ids.step));
    p.goods_id_is_int = ids.as_int;
}

void make_sales_tip(Product& p) {
    switch (p.platform) {
        case 0:
            p.sales_tip = "月销" + rounded_count(p.sales);
            break;
        case 1:
            p.sales_tip = std::to_string(p.sales);
            p.sales_tip_is_int = true;
            break;
        case 2:
            p.sales_tip = "已拼" + rounded_count(p.sales) + "件";
            break;
        case 3:
            if (p.index % 3 != 1) {
                p.sales_tip = "已售" + std::to_string(p.sales) + "件";
            }
            break;
        default:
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

}  // namespace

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

Product make_product(std::uint64_t seed, int platform, int index) {
    Rng rng(mix64(seed ^
                  mix64((static_cast<std::uint64_t>(platform) << 32) | static_cast<std::uint32_t>(index))));
    Product p;
    p.platform = platform;
    p.index = index;
    // Categories in turn, so that every category is on every platform.
    const auto& cats = categories();
    p.category = static_cast<int>((static_cast<std::size_t>(index) + static_cast<std::size_t>(platform) * 3) %
                                  cats.size());
    const Category& c = cats[static_cast<std::size_t>(p.category)];

    const char* brand = pick_word(rng, c.brands);
    // A model name starts with its own brand, so only models of the chosen brand may follow it.
    Words models;
    const std::string prefix = std::string(brand) + " ";
    for (const char* m : c.models) {
        if (std::string(m).rfind(prefix, 0) == 0) {
            models.push_back(m);
        }
    }
    const char* lead = !models.empty() && rng.chance(2, 3) ? pick_word(rng, models) : brand;
    p.name = join_name({lead, pick_word(rng, c.kinds), pick_word(rng, c.specs), pick_word(rng, c.extras)});

    // Some platforms list items without a shop; fixed positions make sure every catalogue has a few.
    const bool shopless = (platform == 4 && index % 10 == 3) || (platform == 2 && index % 12 == 5);
    if (!shopless) {
        p.shop = format_pattern(pick_word(rng, shop_patterns()[static_cast<std::size_t>(platform)]), brand);
    }

    // Prices end like shop prices do, in .00, .50, .90 or .99, and stay within the category's range of yuan.
    static const long endings[] = {0, 90, 99, 50};
    const long yuan = rng.between(c.min_yuan, c.max_yuan);
    p.price_cents = yuan * 100 + rng.pick(endings) - (yuan > c.min_yuan ? 100 : 0);
    p.market_cents = p.price_cents + p.price_cents * static_cast<long>(rng.below(60)) / 100 / 10 * 10;

    const int magnitude = static_cast<int>(rng.between(1, 6));
    std::int64_t top = 1;
    for (int k = 0; k < magnitude; ++k) {
        top *= 10;
    }
    p.sales = rng.between(0, static_cast<long>(top));
    p.featured = rng.chance(1, 4);

    make_goods_id(p, rng);
    make_sales_tip(p);
    return p;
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
