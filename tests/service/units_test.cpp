// The service's parts on their own: request reading, keyword terms, generated products and the catalogue
// file.
#include <gd.h>
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "catalogue.h"
#include "products.h"
#include "request.h"
#include "rng.h"
#include "search_terms.h"
#include "server.h"
#include "service_support.h"
#include "thumbnails.h"

using namespace servicetest;
namespace svc = mihuotong::service;

namespace {

TEST(RequestReading, AcceptsFlatObjectsAndKeepsNumbersExact) {
    svc::RequestMembers m;
    std::string error;
    ASSERT_TRUE(svc::parse_request(
        R"({"pub_id":"518006","goodsId":18446744073709551615,"page":2,"ok":true,"none":null,"list":[1,{"a":2}]})",
        8, m, error))
        << error;
    EXPECT_EQ(m["pub_id"].kind, svc::JsonScalar::Kind::string);
    EXPECT_EQ(m["goodsId"].kind, svc::JsonScalar::Kind::number);
    EXPECT_EQ(m["goodsId"].text, "18446744073709551615");
    EXPECT_EQ(m["ok"].kind, svc::JsonScalar::Kind::boolean);
    EXPECT_EQ(m["none"].kind, svc::JsonScalar::Kind::null);
    EXPECT_EQ(m["list"].kind, svc::JsonScalar::Kind::composite);
    EXPECT_EQ(m.count("a"), 0u) << "members of nested objects are not request members";
}

TEST(RequestReading, RefusesWhatIsNotOneBoundedObjectInTheProtocolsWords) {
    const std::string huge_number(400, '9');
    const auto many_terms = [](int n) {
        std::string keyword;
        for (int i = 0; i < n; ++i)
            keyword += (i ? " " : "") + std::string("手机");
        return keyword;
    };
    const struct {
        std::string body;
        std::string error;  // what the message holds
    } cases[] = {
        {"", "请求体是空的"},
        {"   ", "请求体是空的"},
        {"[]", "请求体必须是 JSON 对象"},
        {"42", "请求体必须是 JSON 对象"},
        {"\"x\"", "请求体必须是 JSON 对象"},
        {"{\"a\":1} {\"b\":2}", "请求体不是有效的 JSON：值之后还有内容（第 9 个字节处）"},
        {"{\"a\":1,}", "对象缺少成员名（第 8 个字节处）"},
        {"{\"a\":" + std::string(9, '[') + std::string(9, ']') + "}", "请求嵌套过深"},
        {std::string("{\"a\":\"x\0\"}", 10), "字符串缺少结束的引号"},
        {std::string("{\"a\":1}\0", 8), "第 8 个字节是 NUL"},
        {"{\"a\":\"\xc3\x28\"}", "字符串不是有效的 UTF-8"},
        {"{\"goodsId\":" + huge_number + "}", "数字太长，无法读取"},
        {"{\"page\":1e400}", "数字太长，无法读取"},
        {"{\"page\":1.}", "小数点之后缺少数字"},
        {"{\"a\":\"\\uZZZZ\"}", "\\u 之后不是四位十六进制数"},
        // A NUL escaped inside a string: no keyword or name holds one.
        {"{\"keyword\":\"手机\\u0000耳机\"}", "关键词含有 NUL 字符（\\u0000），无法处理"},
        {"{\"a\":[\"x\\u0000\"]}", "请求中的文字含有 NUL 字符"},
        {"{\"a\\u0000\":1}", "成员名含有 NUL 字符"},
        // Every term counts: a ninth is refused, not dropped.
        {"{\"keyword\":\"" + many_terms(9) + "\"}", "关键词最多 8 个词（以空格分开），这个关键词有 9 个"},
        {"{\"keyword\":\"" + many_terms(8) + "\u3000x\"}", "这个关键词有 9 个"},
    };
    {
        svc::RequestMembers m;
        std::string error;
        EXPECT_TRUE(svc::parse_request("{\"keyword\":\"" + many_terms(8) + "\"}", 8, m, error)) << error;
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body.substr(0, 40));
        svc::RequestMembers m;
        std::string error;
        EXPECT_FALSE(svc::parse_request(c.body, 8, m, error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        EXPECT_TRUE(m.empty());
        // No English words of the parser's: the client shows this text to its user.
        std::string words = error;
        for (const char* name : {"JSON", "UTF", "NUL", "\\u"}) {
            for (std::size_t at; (at = words.find(name)) != std::string::npos;) {
                words.erase(at, std::strlen(name));
            }
        }
        EXPECT_EQ(
            std::count_if(words.begin(), words.end(), [](unsigned char ch) { return std::isalpha(ch); }), 0)
            << error;
    }
}

TEST(RequestReading, AgreesWithAFullParserOnMangledBodies) {
    // Bodies mangled at random: the request reader must accept exactly the JSON objects that a complete
    // parser accepts, and never crash on the rest.
    const std::string seeds[] = {
        R"({"pub_id":"518006","sid":"2718","is_blockword":2,"keyword":"手机","source":"jd","page":1,"pageSize":20})",
        R"({"pub_id":"518006","source":"pdd","goodsId":18446744073709551615,"sid":2718})",
        R"({"a":[1,{"b":[true,false,null]},"\u624b\"x"],"c":-1.5e3})",
    };
    const char alphabet[] = "{}[]\":,\\0123456789.eE+-truefalsn \xe6\x89\x8b\xff";
    svc::Rng rng(2024);
    int accepted = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string body = seeds[rng.below(std::size(seeds))];
        const int edits = 1 + static_cast<int>(rng.below(4));
        for (int e = 0; e < edits && !body.empty(); ++e) {
            const std::size_t at = rng.below(body.size());
            switch (rng.below(3)) {
                case 0:
                    body.erase(at, 1 + rng.below(3));
                    break;
                case 1:
                    body.insert(at, 1, alphabet[rng.below(sizeof alphabet - 1)]);
                    break;
                default:
                    body[at] = alphabet[rng.below(sizeof alphabet - 1)];
                    break;
            }
        }
        svc::RequestMembers m;
        std::string error;
        const bool ours = svc::parse_request(body, 64, m, error);
        rapidjson::Document d;
        d.Parse<rapidjson::kParseValidateEncodingFlag>(body.c_str(), body.size());
        const bool full = !d.HasParseError() && d.IsObject();
        EXPECT_EQ(ours, full) << body;
        EXPECT_EQ(ours, error.empty()) << body;
        if (ours && full) {
            std::set<std::string> names;
            for (const auto& member : d.GetObject()) {
                names.insert(std::string(member.name.GetString(), member.name.GetStringLength()));
            }
            EXPECT_EQ(m.size(), names.size()) << body;
            ++accepted;
        }
    }
    EXPECT_GT(accepted, 100) << "the mangling leaves enough valid bodies to compare";
}

TEST(RequestReading, IntegersFromNumbersOrDigitText) {
    using K = svc::JsonScalar::Kind;
    const struct {
        svc::JsonScalar v;
        std::optional<std::int64_t> want;
    } cases[] = {
        {{K::number, "20"}, 20},
        {{K::string, "3"}, 3},
        {{K::number, "-4"}, -4},
        {{K::number, "99999999999999999999"}, INT_MAX},
        {{K::number, "1.5"}, std::nullopt},
        {{K::number, "1e3"}, std::nullopt},
        {{K::string, ""}, std::nullopt},
        {{K::string, "-"}, std::nullopt},
        {{K::string, " 1"}, std::nullopt},
        {{K::boolean, "true"}, std::nullopt},
        {{K::null, ""}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(svc::member_integer(c.v), c.want) << c.v.text;
    }
}

TEST(KeywordTerms, SplitAtAsciiAndIdeographicSpace) {
    const struct {
        std::string keyword;
        std::vector<std::string> terms;
    } cases[] = {
        {"手机", {"手机"}},
        {"  手机\t", {"手机"}},
        {"华为 手机", {"华为", "手机"}},
        {"华为\xe3\x80\x80手机", {"华为", "手机"}},
        {"a  b\nc", {"a", "b", "c"}},
        {"   ", {}},
        {"", {}},
        {"1 2 3 4 5 6 7 8 9 10", {"1", "2", "3", "4", "5", "6", "7", "8"}},
        {"\"手机\"", {"\"手机\""}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(svc::keyword_terms(c.keyword, 8), c.terms) << c.keyword;
    }
}

TEST(Products, SameSeedSameProductsAndSaneValues) {
    std::set<std::string> ids;
    for (int p = 0; p < static_cast<int>(svc::platforms().size()); ++p) {
        for (int i = 0; i < 200; ++i) {
            const svc::Product a = svc::make_product(99, p, i);
            const svc::Product b = svc::make_product(99, p, i);
            EXPECT_EQ(a.goods_id, b.goods_id);
            EXPECT_EQ(a.name, b.name);
            EXPECT_EQ(a.price_cents, b.price_cents);
            EXPECT_GT(a.price_cents, 0);
            EXPECT_GE(a.market_cents, a.price_cents);
            EXPECT_NE(a.name.find(svc::category_keywords()[static_cast<std::size_t>(a.category)]),
                      std::string::npos)
                << a.name;
            EXPECT_TRUE(ids.insert(std::to_string(p) + "/" + a.goods_id).second)
                << "duplicate id " << a.goods_id;
            if (a.goods_id_is_int) {
                EXPECT_EQ(a.goods_id.find_first_not_of("0123456789"), std::string::npos);
                EXPECT_LE(a.goods_id.size(), 20u);
            }
        }
    }
    int differing = 0;
    for (int i = 0; i < 50; ++i) {
        differing += svc::make_product(99, 0, i).name != svc::make_product(100, 0, i).name ? 1 : 0;
    }
    EXPECT_GT(differing, 25) << "another seed gives another catalogue";
}

TEST(Products, ShoppersEverydayWordsFindGoodsOnEveryPlatformOfTheDefaultCatalogue) {
    // What a shopper types first, a few words from each kind of goods the shops sell.
    const char* words[] = {
        "连衣裙",   "T恤",    "衬衫",   "卫衣",   "牛仔裤", "羽绒服",          // clothing
        "运动鞋",   "皮鞋",   "凉鞋",                                          // shoes
        "背包",     "行李箱",                                                  // bags
        "口红",     "面膜",   "香水",   "防晒",   "洗发水", "洗面奶", "牙膏",  // beauty and care
        "牛奶",     "咖啡",   "零食",   "茶叶",   "坚果",   "大米",            // food and drink
        "奶粉",     "纸尿裤", "婴儿车",                                        // baby
        "猫粮",     "狗粮",                                                    // pets
        "纸巾",     "四件套", "保温杯", "炒锅",   "洗衣液",                    // home and kitchen
        "空调",     "冰箱",   "吹风机", "电饭煲",                              // appliances
        "手机",     "耳机",   "平板",   "电脑",   "鼠标",   "键盘",   "充电宝",
        "蓝牙耳机",                    // phones and computers
        "瑜伽垫",   "羽毛球",          // sports
        "图书",     "玩具",   "积木",  // books and toys
    };
    const svc::CatalogueOptions defaults;
    for (const char* w : words) {
        for (int p = 0; p < static_cast<int>(svc::platforms().size()); ++p) {
            int found = 0;
            for (int i = 0; i < defaults.products_per_platform; ++i) {
                found += svc::make_product(defaults.seed, p, i).name.find(w) != std::string::npos ? 1 : 0;
            }
            EXPECT_GT(found, 0) << w << " on " << svc::platforms()[static_cast<std::size_t>(p)].source;
        }
    }
}

TEST(Products, SharedThumbnailsShowTheirProductsCategory) {
    // Beyond distinct_thumbnails_per_platform products a platform's thumbnails are reused in turn.
    for (int p = 0; p < static_cast<int>(svc::platforms().size()); ++p) {
        for (int i = 0; i < 3 * svc::distinct_thumbnails_per_platform; i += 7) {
            EXPECT_EQ(svc::product_category(p, i),
                      svc::product_category(p, i % svc::distinct_thumbnails_per_platform))
                << p << "/" << i;
        }
    }
}

// A thumbnail decoded, with the number of its pixels that are dark (below a grey of 100) inside a rectangle.
struct Decoded {
    gdImagePtr image = nullptr;
    ~Decoded() {
        if (image != nullptr) {
            gdImageDestroy(image);
        }
    }
    int dark(int x0, int y0, int x1, int y1) const {
        int n = 0;
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                const int c = gdImageGetTrueColorPixel(image, x, y);
                n +=
                    (gdTrueColorGetRed(c) + gdTrueColorGetGreen(c) + gdTrueColorGetBlue(c)) / 3 < 100 ? 1 : 0;
            }
        }
        return n;
    }
};

TEST(Thumbnails, EachKindOfGoodsIsDrawnWithTheCategorysName) {
    // 240×240: the drawing in the upper four fifths, the name on a white band below it, in the package's font
    // (fonts-wqy-microhei, which the tests' machine has).
    const svc::Goods kinds[] = {svc::Goods::clothing, svc::Goods::shoes,  svc::Goods::bags,
                                svc::Goods::beauty,   svc::Goods::food,   svc::Goods::baby,
                                svc::Goods::pets,     svc::Goods::home,   svc::Goods::appliances,
                                svc::Goods::digital,  svc::Goods::sports, svc::Goods::books};
    std::set<std::string> drawings;
    for (const svc::Goods g : kinds) {
        SCOPED_TRACE(static_cast<int>(g));
        // The same key for every kind: only the drawing differs.
        const svc::Thumbnail t = svc::draw_thumbnail(42, svc::ImageFormat::png, 240, 240, g, "连衣裙");
        ASSERT_FALSE(t.bytes.empty());
        Decoded d{
            gdImageCreateFromPngPtr(static_cast<int>(t.bytes.size()), const_cast<char*>(t.bytes.data()))};
        ASSERT_NE(d.image, nullptr);
        EXPECT_GT(d.dark(40, 20, 200, 172), 2000) << "a drawing in the picture area";
        const int band_top = 240 * 4 / 5;
        EXPECT_EQ(gdImageGetTrueColorPixel(d.image, 2, band_top + 2) & 0xffffff, 0xffffff) << "a white band";
        EXPECT_GT(d.dark(0, band_top, 240, 240), 100) << "the name written on the band";
        EXPECT_EQ(d.dark(0, band_top, 60, 240), 0) << "the name centred";
        drawings.insert(t.bytes);
    }
    EXPECT_EQ(drawings.size(), std::size(kinds)) << "every kind of goods its own drawing";

    const svc::Thumbnail unnamed =
        svc::draw_thumbnail(42, svc::ImageFormat::png, 240, 240, svc::Goods::pets, "");
    Decoded d{gdImageCreateFromPngPtr(static_cast<int>(unnamed.bytes.size()),
                                      const_cast<char*>(unnamed.bytes.data()))};
    ASSERT_NE(d.image, nullptr);
    EXPECT_EQ(d.dark(0, 240 * 4 / 5, 240, 240), 0);
}

TEST(Products, PricesAreWrittenAsThePlatformWritesThem) {
    const struct {
        std::int64_t cents;
        bool as_text;
        const char* want;
    } cases[] = {
        {5990, true, "59.90"}, {5990, false, "59.9"}, {12900, false, "129"},      {12900, true, "129.00"},
        {99, false, "0.99"},   {5, true, "0.05"},     {100001, false, "1000.01"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(svc::price_text(c.cents, c.as_text), c.want);
    }
}

TEST(ListenAddress, HostAndPort) {
    const struct {
        const char* text;
        bool ok;
        const char* host;
        int port;
    } cases[] = {
        {"127.0.0.1:18600", true, "127.0.0.1", 18600},
        {"localhost:0", true, "localhost", 0},
        {"[::1]:8080", true, "::1", 8080},
        {"127.0.0.1", false, "", 0},
        {":80", false, "", 0},
        {"127.0.0.1:", false, "", 0},
        {"127.0.0.1:65536", false, "", 0},
        {"127.0.0.1:http", false, "", 0},
        {"127.0.0.1:99999999999", false, "", 0},
    };
    for (const auto& c : cases) {
        std::string host, error;
        int port = -1;
        EXPECT_EQ(svc::parse_listen_address(c.text, host, port, error), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(host, c.host);
            EXPECT_EQ(port, c.port);
        } else {
            EXPECT_FALSE(error.empty());
        }
    }
}

TEST(CatalogueFile, ReusedWhenCurrentRefilledForOtherOptions) {
    TempDir dir;
    svc::CatalogueOptions o{dir.file("sub/dir/catalogue.sqlite"), 5, 20};
    std::string error;
    {
        auto c = svc::Catalogue::open(o, error);
        ASSERT_TRUE(c) << error;
        EXPECT_TRUE(c->filled());
        EXPECT_EQ(c->product_count(), 100);
        EXPECT_TRUE(c->record_click(0, "x", "518006", error)) << error;
    }
    {
        auto c = svc::Catalogue::open(o, error);
        ASSERT_TRUE(c) << error;
        EXPECT_FALSE(c->filled());
    }
    o.products_per_platform = 24;
    {
        auto c = svc::Catalogue::open(o, error);
        ASSERT_TRUE(c) << error;
        EXPECT_TRUE(c->filled());
        EXPECT_EQ(c->product_count(), 120);
    }
    for (const auto& e : std::filesystem::directory_iterator(dir.file("sub/dir"))) {
        EXPECT_EQ(e.path().filename().string().find(".fill"), std::string::npos)
            << "no leftover temporary file";
    }
}

TEST(CatalogueFile, SomethingElseInItsPlaceIsLeftAlone) {
    TempDir dir;
    std::filesystem::create_directories(dir.file("a-directory"));
    {
        std::ofstream notes(dir.file("notes.txt"));
        notes << "not a database\n";
    }
    {
        // A SQLite database of something else.
        svc::CatalogueOptions o{dir.file("other.sqlite"), 1, 20};
        std::string error;
        ASSERT_TRUE(svc::Catalogue::open(o, error)) << error;
    }
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(dir.file("other.sqlite").c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, "DELETE FROM meta WHERE key = 'schema'", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    for (const char* name : {"a-directory", "notes.txt", "other.sqlite"}) {
        SCOPED_TRACE(name);
        const auto before = std::filesystem::last_write_time(dir.file(name));
        std::string error;
        EXPECT_FALSE(svc::Catalogue::open({dir.file(name), 1, 20}, error));
        EXPECT_EQ(error, dir.file(name) + " 已经存在，但不是 mihuotong-service 的商品库；保持原样，不会覆盖");
        EXPECT_EQ(std::filesystem::last_write_time(dir.file(name)), before);
    }
    std::ifstream notes(dir.file("notes.txt"));
    std::string line;
    std::getline(notes, line);
    EXPECT_EQ(line, "not a database");
}

// A catalogue that SQLite cannot read may still hold clicks worth keeping: it is left as it was, and the
// reason says in Chinese what is wrong with it. Damage is what makes a file unreadable to root as well.
TEST(CatalogueFile, OneThatCannotBeReadIsLeftAloneWithItsReason) {
    TempDir dir;
    const std::string path = dir.file("catalogue.sqlite");
    std::string error;
    ASSERT_TRUE(svc::Catalogue::open({path, 1, 20}, error)) << error;
    std::string whole;
    {
        std::ifstream in(path, std::ios::binary);
        whole.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::size_t page = 4096;  // the service's page size; page 2 holds the table `meta`
    ASSERT_GT(whole.size(), 4 * page);
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"a page overwritten", whole.substr(0, page) + std::string(page, '\xFF') + whole.substr(2 * page)},
        {"cut short", whole.substr(0, page + 100)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
        EXPECT_FALSE(svc::Catalogue::open({path, 1, 20}, error));
        EXPECT_EQ(error,
                  "无法读取商品库 " + path +
                      "：文件已损坏（database disk image is malformed）；保持原样，不会覆盖。请修复或移走"
                      "它，或用 --db 指定另一个位置");
        std::ifstream in(path, std::ios::binary);
        EXPECT_TRUE(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()) ==
                    c.bytes)
            << "the file was changed";
    }
}

TEST(Catalogue, SameSeedAnswersAlikeOtherSeedDiffers) {
    TempDir dir;
    auto answers = [&](const std::string& name, std::uint64_t seed) {
        auto s = start(small_options(dir.file(name), seed));
        auto c = client_for(*s);
        std::string all;
        for (const char* source : {"taobao", "jd", "pdd", "vip", "douyin"}) {
            all += post(*c, "/union/search", search_body(source, "手机")).body;
            all += post(*c, "/union/jingxuan", featured_body(source, 1)).body;
        }
        // Addresses carry the port, which differs between runs.
        const std::string base = s->base_url();
        for (std::size_t at; (at = all.find(base)) != std::string::npos;) {
            all.replace(at, base.size(), "BASE");
        }
        return all;
    };
    const std::string a = answers("a.sqlite", 21);
    EXPECT_NE(a.find("\"code\":0"), std::string::npos);
    EXPECT_EQ(answers("b.sqlite", 21), a);
    EXPECT_NE(answers("c.sqlite", 22), a);
}

}  // namespace
