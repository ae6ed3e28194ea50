// The protocol as a client meets it: a real HTTP client against the service on a loopback port.
#include <gd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <map>
#include <set>
#include <thread>

#include "search_terms.h"
#include "service_support.h"

using namespace servicetest;

namespace {

struct PlatformCase {
    const char* source;
    const char* link_key;
    bool id_is_text;
    bool prices_are_text;
    bool tip_may_be_int;
    bool tip_may_be_text;
    bool has_huge_ids;  // some goods ids beyond 2^63
    bool has_shopless;  // some items without shopName
    bool has_tipless;   // some items without sales_tip
};

const PlatformCase platform_cases[] = {
    {"taobao", "short_click_url", true, true, false, true, false, false, false},
    {"jd", "url", false, false, true, false, false, false, false},
    {"pdd", "url", false, false, false, true, true, true, false},
    {"vip", "url", true, true, false, true, false, false, true},
    {"douyin", "click_url", false, false, true, true, true, true, true},
};

std::string lower_ascii(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// The text an item can be found by: goods name and shop name.
bool item_contains(const rapidjson::Value& item, const std::string& term) {
    const std::string t = lower_ascii(term);
    return lower_ascii(str(item, "goodsName")).find(t) != std::string::npos ||
           lower_ascii(str(item, "shopName")).find(t) != std::string::npos;
}

double price_of(const rapidjson::Value& v) {
    return v.IsNumber() ? v.GetDouble() : std::strtod(v.GetString(), nullptr);
}

class ServiceProtocol : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        service_ = start(small_options(dir_->file("catalogue.sqlite"))).release();
    }
    static void TearDownTestSuite() {
        delete service_;
        delete dir_;
    }
    void SetUp() override {
        ASSERT_NE(service_, nullptr);
        client_ = client_for(*service_);
    }

    rapidjson::Document call(const std::string& path, const std::string& body, int want_status = 200) {
        const Reply r = post(*client_, path, body);
        EXPECT_EQ(r.status, want_status) << path << " " << body << " -> " << r.body;
        return parse(r.body);
    }
    rapidjson::Document search(const std::string& source, const std::string& kw, int page = 1,
                               int size = 20) {
        return call("/union/search", search_body(source, kw, page, size));
    }

    // Every product of a platform: each product's name holds its category's keyword.
    std::map<std::string, rapidjson::Document> all_items(const std::string& source) {
        std::map<std::string, rapidjson::Document> items;
        for (const auto& kw : mihuotong::service::category_keywords()) {
            for (int page = 1;; ++page) {
                rapidjson::Document d = search(source, kw, page, 100);
                if (!d.IsObject() || !d.HasMember("data") || !d["data"].IsArray() || d["data"].Empty()) {
                    break;
                }
                for (auto& it : d["data"].GetArray()) {
                    rapidjson::Document copy;
                    copy.CopyFrom(it, copy.GetAllocator());
                    items.emplace(json_text(it["goodsId"]), std::move(copy));
                }
            }
        }
        return items;
    }

    static TempDir* dir_;
    static svc::Service* service_;
    std::unique_ptr<httplib::Client> client_;
};

TempDir* ServiceProtocol::dir_ = nullptr;
svc::Service* ServiceProtocol::service_ = nullptr;

TEST_F(ServiceProtocol, ItemsUseEachPlatformsKinds) {
    for (const auto& pc : platform_cases) {
        SCOPED_TRACE(pc.source);
        const auto items = all_items(pc.source);
        EXPECT_EQ(items.size(), static_cast<std::size_t>(small_products_per_platform))
            << "every product belongs to a category whose keyword finds it";
        int huge = 0, shopless = 0, tipless = 0;
        for (const auto& [id, item] : items) {
            SCOPED_TRACE(id);
            ASSERT_TRUE(item.HasMember("goodsId"));
            const auto& gid = item["goodsId"];
            EXPECT_EQ(gid.IsString(), pc.id_is_text);
            if (!pc.id_is_text) {
                ASSERT_TRUE(gid.IsUint64());
                huge += gid.GetUint64() > static_cast<std::uint64_t>(LLONG_MAX) ? 1 : 0;
            }
            EXPECT_FALSE(str(item, "goodsName").empty());
            EXPECT_EQ(str(item, "goodsThumbUrl").rfind(service_->base_url() + "/img/", 0), 0u);
            if (item.HasMember("shopName")) {
                EXPECT_FALSE(str(item, "shopName").empty());
            } else {
                ++shopless;
            }
            for (const char* key : {"marketPrice", "price"}) {
                ASSERT_TRUE(item.HasMember(key));
                EXPECT_EQ(item[key].IsString(), pc.prices_are_text) << key;
                EXPECT_TRUE(item[key].IsString() || item[key].IsNumber()) << key;
            }
            EXPECT_GT(price_of(item["price"]), 0.0);
            EXPECT_GE(price_of(item["marketPrice"]), price_of(item["price"]));
            if (!item.HasMember("sales_tip")) {
                ++tipless;
                continue;
            }
            const auto& tip = item["sales_tip"];
            EXPECT_TRUE((tip.IsString() && pc.tip_may_be_text) || (tip.IsInt64() && pc.tip_may_be_int))
                << json_text(tip);
        }
        EXPECT_EQ(huge > 0, pc.has_huge_ids);
        EXPECT_EQ(shopless > 0, pc.has_shopless);
        EXPECT_EQ(tipless > 0, pc.has_tipless);
    }
}

TEST_F(ServiceProtocol, EverydayKeywordsFindProductsOnEveryPlatform) {
    // Two-character keywords cannot use the trigram index, "洗发水" does: both ways must find the same
    // things.
    for (const char* kw : {"手机", "耳机", "牛奶", "洗发水", "T恤", "t恤", "纸巾", "连衣裙", "口红", "奶粉",
                           "猫粮", "空调", "背包", "图书", "羽毛球"}) {
        for (const auto& pc : platform_cases) {
            SCOPED_TRACE(std::string(kw) + " on " + pc.source);
            rapidjson::Document d = search(pc.source, kw);
            ASSERT_EQ(d["code"].GetInt(), 0);
            ASSERT_FALSE(d["data"].Empty());
            for (const auto& it : d["data"].GetArray()) {
                EXPECT_TRUE(item_contains(it, kw)) << str(it, "goodsName");
            }
        }
    }
}

TEST_F(ServiceProtocol, TermsSeparatedBySpacesMustAllMatch) {
    const struct {
        const char* keyword;
        std::vector<std::string> terms;
    } cases[] = {
        {" 手机 ", {"手机"}},
        {"华为 手机", {"华为", "手机"}},
        {"牛奶\xe3\x80\x80盒", {"牛奶", "盒"}},
        {"旗舰店 洗发水 ml", {"旗舰店", "洗发水", "ml"}},
        {"洗发水 旗舰店", {"洗发水", "旗舰店"}},
    };
    for (const auto& c : cases) {
        bool found = false;
        for (const auto& pc : platform_cases) {
            rapidjson::Document d = search(pc.source, c.keyword, 1, 100);
            ASSERT_EQ(d["code"].GetInt(), 0) << c.keyword;
            for (const auto& it : d["data"].GetArray()) {
                found = true;
                for (const auto& t : c.terms) {
                    EXPECT_TRUE(item_contains(it, t)) << c.keyword << ": " << str(it, "goodsName");
                }
            }
        }
        EXPECT_TRUE(found) << c.keyword;
    }
}

TEST_F(ServiceProtocol, ShortTermsAndIndexedTermsFindTheSameProducts) {
    // Adding a term that every match already contains must not change the answer, whichever way each is
    // matched.
    const std::pair<const char*, const char*> cases[] = {
        {"洗发水", "洗发水 发"}, {"旗舰店", "旗舰店 店"}, {"蓝牙耳机", "蓝牙耳机 耳机"},
        {"Pro", "pro r"},        {"250ml", "250ML ml"},
    };
    for (const auto& [indexed, scanned] : cases) {
        std::size_t found = 0;
        for (const auto& pc : platform_cases) {
            SCOPED_TRACE(std::string(indexed) + " / " + scanned + " on " + pc.source);
            const Reply a = post(*client_, "/union/search", search_body(pc.source, indexed, 1, 100));
            const Reply b = post(*client_, "/union/search", search_body(pc.source, scanned, 1, 100));
            EXPECT_EQ(a.body, b.body);
            found += parse(a.body)["data"].Size();
        }
        EXPECT_GT(found, 0u) << indexed;
    }
}

TEST_F(ServiceProtocol, HostileKeywordsAreMatchedLiterally) {
    const char* keywords[] = {
        "%",
        "_",
        "\\",
        "\"",
        "'",
        "手机%",
        "%手机",
        "手_",
        "\"手机\"",
        "手机\" OR \"耳机",
        "NEAR(手机 耳机)",
        "name:手机",
        "^手机",
        "手机*",
        "'; DROP TABLE products; --",
        "a\"b\"c",
        "()",
        "{}",
        "OR",
        "-耳机",
        "不存在的商品名称",
    };
    for (const char* kw : keywords) {
        for (const auto& pc : platform_cases) {
            SCOPED_TRACE(std::string(kw) + " on " + pc.source);
            const Reply r = post(*client_, "/union/search", search_body(pc.source, kw, 1, 100));
            ASSERT_EQ(r.status, 200) << r.body;
            rapidjson::Document d = parse(r.body);
            ASSERT_EQ(d["code"].GetInt(), 0) << r.body;
            ASSERT_TRUE(d["data"].IsArray());
            for (const auto& it : d["data"].GetArray()) {
                for (const auto& term : mihuotong::service::keyword_terms(kw, 8)) {
                    EXPECT_TRUE(item_contains(it, term)) << str(it, "goodsName");
                }
            }
        }
    }
    // The catalogue is still whole afterwards.
    EXPECT_FALSE(search("jd", "手机")["data"].Empty());
}

TEST_F(ServiceProtocol, PagesFollowOneStableOrder) {
    // A short keyword and a long one: the two ways of matching page alike.
    for (const auto& [pc, keyword] :
         {std::pair{platform_cases[0], "官方"}, std::pair{platform_cases[1], "官方"},
          std::pair{platform_cases[2], "官方旗舰店"}, std::pair{platform_cases[3], "唯品会官方店"},
          std::pair{platform_cases[4], "官方旗舰店"}}) {
        SCOPED_TRACE(std::string(pc.source) + " " + keyword);
        auto ids = [&, &pc = pc, keyword = keyword](int page, int size) {
            std::vector<std::string> out;
            rapidjson::Document d = search(pc.source, keyword, page, size);
            for (const auto& it : d["data"].GetArray()) {
                out.push_back(json_text(it["goodsId"]));
            }
            return out;
        };
        const auto whole = ids(1, 100);
        ASSERT_GE(whole.size(), 3u);
        std::vector<std::string> joined;
        for (int page = 1; joined.size() < whole.size() + 2; ++page) {
            const auto part = ids(page, 2);
            if (part.empty()) {
                break;
            }
            joined.insert(joined.end(), part.begin(), part.end());
        }
        EXPECT_EQ(joined, whole);
        EXPECT_EQ(ids(1, 100), whole);
        EXPECT_TRUE(ids(1000, 20).empty());
        EXPECT_TRUE(ids(INT_MAX, 20).empty());
    }
}

TEST_F(ServiceProtocol, OversizedPageSizeIsServedNotRefused) {
    rapidjson::Document d = search("jd", "京东", 1, 1000);
    ASSERT_EQ(d["code"].GetInt(), 0);
    EXPECT_FALSE(d["data"].Empty());
}

TEST_F(ServiceProtocol, ConversionAnswersUnderThePlatformsLinkKeyWithAWorkingLink) {
    for (const auto& pc : platform_cases) {
        SCOPED_TRACE(pc.source);
        rapidjson::Document found = search(pc.source, "手机");
        ASSERT_FALSE(found["data"].Empty());
        for (const auto& item : found["data"].GetArray()) {
            const std::string id = json_text(item["goodsId"]);
            rapidjson::Document d = call("/union/convert", convert_body(pc.source, id));
            ASSERT_EQ(d["code"].GetInt(), 0) << id;
            ASSERT_TRUE(d["data"].IsObject());
            ASSERT_EQ(d["data"].MemberCount(), 1u);
            const std::string link = str(d["data"], pc.link_key);
            EXPECT_EQ(link.rfind(service_->base_url() + "/go/" + pc.source + "/", 0), 0u) << link;
            EXPECT_LT(link.size(), 200u);
            EXPECT_EQ(link.find_first_of(" \"<>"), std::string::npos);

            const Reply page = get(*client_, link.substr(service_->base_url().size()));
            EXPECT_EQ(page.status, 200) << link;
            EXPECT_EQ(page.content_type.rfind("text/html", 0), 0u);
            EXPECT_NE(page.body.find(str(item, "goodsName")), std::string::npos);
        }
    }
}

TEST_F(ServiceProtocol, VisitsOfPurchaseLinksAreCounted) {
    rapidjson::Document found = search("pdd", "牛奶");
    const std::string id = json_text(found["data"][0]["goodsId"]);
    const std::string link = str(call("/union/convert", convert_body("pdd", id))["data"], "url");
    const auto clicks = [&] { return parse(get(*client_, "/stats").body)["clicks"].GetUint64(); };
    const auto before = clicks();
    ASSERT_EQ(get(*client_, link.substr(service_->base_url().size())).status, 200);
    ASSERT_EQ(get(*client_, link.substr(service_->base_url().size())).status, 200);
    EXPECT_EQ(clicks(), before + 2);
    // A link for another publisher or another goods id is no purchase link.
    EXPECT_EQ(get(*client_, "/go/pdd/" + id + "?pub=000001").status, 404);
    EXPECT_EQ(get(*client_, "/go/pdd/1?pub=" + std::string(mihuotong::config::pub_id)).status, 404);
    EXPECT_EQ(clicks(), before + 2);
}

TEST_F(ServiceProtocol, ConversionOfUnknownOrMissingGoodsIsAnError) {
    for (const char* goods : {"\"no-such-goods\"", "1", "null", "18446744073709551615", "[1]"}) {
        rapidjson::Document d = call("/union/convert", convert_body("jd", goods));
        ASSERT_TRUE(d.IsObject()) << goods;
        EXPECT_NE(d["code"].GetInt(), 0) << goods;
        EXPECT_FALSE(d.HasMember("data")) << goods;
    }
}

TEST_F(ServiceProtocol, UnknownPublishersAreRefused) {
    const std::string known = json_text(search("jd", "耳机")["data"][0]["goodsId"]);
    for (const std::string pub : {"999999", "", "5180060", " 518006"}) {
        const std::string bodies[][2] = {
            {"/union/search", search_body("jd", "耳机", 1, 20, pub)},
            {"/union/convert", convert_body("jd", known, pub)},
            {"/union/jingxuan", featured_body("jd", 1, pub)},
        };
        for (const auto& [path, body] : bodies) {
            SCOPED_TRACE(path + " with pub_id \"" + pub + "\"");
            rapidjson::Document d = call(path, body);
            ASSERT_TRUE(d.IsObject());
            EXPECT_NE(d["code"].GetInt(), 0);
            EXPECT_FALSE(str(d, "msg").empty());
            EXPECT_FALSE(d.HasMember("data"));
        }
    }
    // Without pub_id at all.
    rapidjson::Document d =
        call("/union/search", R"({"keyword":"耳机","source":"jd","page":1,"pageSize":20})");
    EXPECT_NE(d["code"].GetInt(), 0);
    EXPECT_FALSE(d.HasMember("data"));
}

TEST_F(ServiceProtocol, FeaturedListsPageThroughFeaturedProducts) {
    for (const auto& pc : platform_cases) {
        SCOPED_TRACE(pc.source);
        rapidjson::Document first = call("/union/jingxuan", featured_body(pc.source, 1));
        ASSERT_EQ(first["code"].GetInt(), 0);
        ASSERT_FALSE(first["data"].Empty());
        const auto catalogue = all_items(pc.source);
        std::set<std::string> seen;
        for (int page = 1; page <= 3; ++page) {
            rapidjson::Document d = call("/union/jingxuan", featured_body(pc.source, page));
            for (const auto& it : d["data"].GetArray()) {
                const std::string id = json_text(it["goodsId"]);
                EXPECT_TRUE(seen.insert(id).second) << "listed twice: " << id;
                EXPECT_EQ(catalogue.count(id), 1u) << id;
            }
        }
        EXPECT_LT(seen.size(), catalogue.size()) << "a featured list is a selection";
    }
}

TEST_F(ServiceProtocol, BadRequestsGetErrorAnswersAndTheServiceGoesOn) {
    const std::string deep(20000, '[');
    const struct {
        std::string body;
        int status;
    } cases[] = {
        {"", 400},
        {"not json", 400},
        {"[1,2,3]", 400},
        {"\"text\"", 400},
        {"{\"pub_id\":", 400},
        {"{\"a\":" + deep, 400},
        {search_body("jd", "手机") + "{}", 400},
        {search_body("jd", "\xff\xfe手机"), 400},
        {std::string("{\"pub_id\":\"518006\",\"keyword\":\"手\0机\",\"source\":\"jd\"}", 45), 400},
        {R"({"pub_id":"518006","keyword":"手机","source":"jd","page":)" + std::string(400, '9') + "}", 400},
        {search_body("amazon", "手机"), 200},
        {R"({"pub_id":"518006","keyword":"手机","source":5})", 200},
        {R"({"pub_id":"518006","keyword":"手机","source":"jd","page":0})", 200},
        {R"({"pub_id":"518006","keyword":"手机","source":"jd","page":-3})", 200},
        {R"({"pub_id":"518006","keyword":"手机","source":"jd","page":1.5})", 200},
        {R"({"pub_id":"518006","keyword":"手机","source":"jd","pageSize":"x"})", 200},
        {R"({"pub_id":"518006","source":"jd"})", 200},
        {R"({"pub_id":"518006","keyword":["手机"],"source":"jd"})", 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body.substr(0, 80));
        const Reply r = post(*client_, "/union/search", c.body);
        EXPECT_EQ(r.status, c.status) << r.body;
        rapidjson::Document d = parse(r.body);
        ASSERT_TRUE(d.IsObject()) << r.body;
        EXPECT_NE(d["code"].GetInt(), 0);
        EXPECT_FALSE(str(d, "msg").empty());
        EXPECT_FALSE(d.HasMember("data"));
    }
    const Reply huge =
        post(*client_, "/union/search",
             search_body("jd", std::string(mihuotong::config::refservice_max_request_bytes, 'a')));
    EXPECT_EQ(huge.status, 413);
    EXPECT_EQ(get(*client_, "/no/such/path").status, 404);
    EXPECT_FALSE(search("jd", "手机")["data"].Empty());
}

TEST_F(ServiceProtocol, ThumbnailsComeInFourFormatsWithMatchingTypes) {
    struct Format {
        const char* mime;
        std::string magic;
        std::size_t magic_at;
        gdImagePtr (*decode)(int, void*);
    };
    const std::map<std::string, Format> formats = {
        {"png", {"image/png", "\x89PNG\r\n\x1a\n", 0, gdImageCreateFromPngPtr}},
        {"jpg", {"image/jpeg", "\xff\xd8\xff", 0, gdImageCreateFromJpegPtr}},
        {"gif", {"image/gif", "GIF8", 0, gdImageCreateFromGifPtr}},
        {"webp", {"image/webp", "WEBP", 8, gdImageCreateFromWebpPtr}},
    };
    std::set<std::string> formats_seen;
    std::set<std::string> distinct_pictures;
    int wide = 0, pictures = 0;
    for (const auto& pc : platform_cases) {
        for (const auto& [id, item] : all_items(pc.source)) {
            const std::string url = str(item, "goodsThumbUrl");
            const std::string ext = url.substr(url.rfind('.') + 1);
            ASSERT_EQ(formats.count(ext), 1u) << url;
            const Format& f = formats.at(ext);
            const Reply r = get(*client_, url.substr(service_->base_url().size()));
            ASSERT_EQ(r.status, 200) << url;
            EXPECT_EQ(r.content_type, f.mime) << url;
            ASSERT_GE(r.body.size(), f.magic_at + f.magic.size());
            EXPECT_EQ(r.body.compare(f.magic_at, f.magic.size(), f.magic), 0) << url;
            std::string bytes = r.body;
            gdImagePtr im = f.decode(static_cast<int>(bytes.size()), bytes.data());
            ASSERT_NE(im, nullptr) << url;
            const int w = gdImageSX(im), h = gdImageSY(im);
            gdImageDestroy(im);
            if (w == 800 && h == 400) {
                ++wide;
            } else {
                EXPECT_LE(std::abs(w - h) * 10, std::max(w, h)) << url << " is " << w << "x" << h;
            }
            formats_seen.insert(ext);
            distinct_pictures.insert(r.body);
            ++pictures;
        }
    }
    EXPECT_EQ(formats_seen.size(), formats.size());
    EXPECT_EQ(wide, 1);
    EXPECT_EQ(static_cast<int>(distinct_pictures.size()), pictures) << "each product has its own picture";
    EXPECT_EQ(get(*client_, "/img/1.bmp").status, 404);
    EXPECT_EQ(get(*client_, "/img/999999999.png").status, 404);
}

TEST_F(ServiceProtocol, StatsCountRequestsPerPathAndConnections) {
    auto stats_client = client_for(*service_);
    const auto stats = [&] { return parse(get(*stats_client, "/stats").body); };
    const rapidjson::Document before = stats();

    // One platform's page as the client sends it: a search and twenty conversions on one kept-alive
    // connection.
    auto worker = client_for(*service_);
    rapidjson::Document found = parse(post(*worker, "/union/search", search_body("jd", "京东", 1, 20)).body);
    ASSERT_FALSE(found["data"].Empty());
    for (rapidjson::SizeType k = 0; k < 20; ++k) {
        const auto& it = found["data"][k % found["data"].Size()];
        ASSERT_EQ(post(*worker, "/union/convert", convert_body("jd", json_text(it["goodsId"]))).status, 200);
    }
    const rapidjson::Document after = stats();
    const auto count = [](const rapidjson::Document& d, const char* path) {
        return d["requests"].HasMember(path) ? d["requests"][path].GetUint64() : 0;
    };
    EXPECT_EQ(count(after, "/union/search"), count(before, "/union/search") + 1);
    EXPECT_EQ(count(after, "/union/convert"), count(before, "/union/convert") + 20);
    EXPECT_EQ(count(after, "/stats"), count(before, "/stats") + 1);
    EXPECT_EQ(after["connections"].GetUint64(), before["connections"].GetUint64() + 1)
        << "21 requests of one client stay on one connection";
    EXPECT_EQ(after["requests_total"].GetUint64(), before["requests_total"].GetUint64() + 22);
}

TEST_F(ServiceProtocol, FivePlatformsAtOnce) {
    std::vector<std::thread> threads;
    std::atomic<int> converted{0}, failures{0};
    for (const auto& pc : platform_cases) {
        threads.emplace_back([&, pc] {
            auto c = client_for(*service_);
            for (const char* kw : {"手机", "洗发水"}) {
                rapidjson::Document d = parse(post(*c, "/union/search", search_body(pc.source, kw)).body);
                if (!d.IsObject() || !d["data"].IsArray()) {
                    ++failures;
                    continue;
                }
                for (const auto& it : d["data"].GetArray()) {
                    rapidjson::Document l = parse(
                        post(*c, "/union/convert", convert_body(pc.source, json_text(it["goodsId"]))).body);
                    if (l.IsObject() && l["data"].IsObject() && l["data"].HasMember(pc.link_key)) {
                        ++converted;
                    } else {
                        ++failures;
                    }
                }
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(failures.load(), 0);
    EXPECT_GE(converted.load(), 10);
}

TEST_F(ServiceProtocol, SecondServiceOnATakenPortFailsWithAClearError) {
    svc::ServiceOptions o = small_options(dir_->file("catalogue.sqlite"));
    o.port = service_->port();
    std::string error;
    auto second = svc::Service::create(o, error);
    EXPECT_EQ(second, nullptr);
    EXPECT_NE(error.find(std::to_string(service_->port())), std::string::npos) << error;
    EXPECT_NE(error.find("address already in use"), std::string::npos) << error;
    EXPECT_FALSE(search("jd", "手机")["data"].Empty()) << "the first service still answers";
}

}  // namespace
