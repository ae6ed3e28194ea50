// The gateway in front of each platform's own union API, as a client meets it: a search answered from the
// platform's search, the conversions that follow answered from the links the search made, an id no search
// gave converted with one call, the platform's refusals told truthfully, its rate kept, and no secret in
// anything the service says. The platforms are loopback fakes that check every call as the documents say.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <future>
#include <map>
#include <set>

#include "certificates.h"
#include "service_support.h"
#include "union_fake.h"

namespace {

namespace svc = mihuotong::service;
using namespace std::chrono_literals;
using servicetest::parse;
using servicetest::str;
using union_fakes::Failure;
using union_fakes::FakeProduct;

const char* const sources[] = {"taobao", "pdd", "jd", "vip", "douyin"};

std::string yuan(std::int64_t fen) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld.%02lld", static_cast<long long>(fen / 100),
                  static_cast<long long>(fen % 100));
    return buf;
}

// Members as written: numbers keep their exact text ("5799.00", not the double 5799).
rapidjson::Document exact(const std::string& body) {
    rapidjson::Document d;
    d.Parse<rapidjson::kParseNumbersAsStringsFlag>(body.c_str(), body.size());
    return d;
}

std::string text(const rapidjson::Value& item, const char* key) {
    const auto it = item.FindMember(key);
    return it == item.MemberEnd() ? "(absent)" : it->value.GetString();
}

std::vector<FakeProduct> products(const std::string& source) {
    // Douyin's and JD's ids are integers, Douyin's beyond 2^53; the others' are text.
    const bool digits = source == "jd" || source == "douyin";
    const std::string base = source == "douyin" ? "3512345678901234567"
                             : digits           ? "100012043978"
                                                : source + "-id-";
    std::vector<FakeProduct> list;
    for (int i = 0; i < 3; ++i) {
        std::string id =
            digits ? base.substr(0, base.size() - 1) + std::to_string(i) : base + std::to_string(i);
        list.push_back({id, "华为 Mate 60 手机 " + std::to_string(i), "华为官方旗舰店", 599900 + i,
                        i == 1 ? 0 : 20000, std::to_string(3905 + i)});
    }
    return list;
}

// The fake of a platform's union API, holding the test's products; null when the platform has no fake.
std::unique_ptr<union_fakes::UnionFake> stocked_fake(const std::string& source,
                                                     const test_support::TlsFiles& tls) {
    auto fake = union_fakes::make_fake(source, tls);
    if (fake)
        fake->set_products(products(source));
    return fake;
}

// The table that puts a platform on its fake's union API.
std::string union_table(const union_fakes::UnionFake& fake, const std::string& extra = "") {
    return std::string("[") + fake.source() + "]\nbackend = \"union\"\ngateway = \"" + fake.gateway() +
           "\"\n" + extra + fake.keys_toml();
}

// A service whose configuration holds `tables` and trusts the test certificate `cert`.
svc::ServiceOptions gateway_options(const std::string& cert, const std::string& tables,
                                    const servicetest::TempDir& dir) {
    svc::GatewayConfig g;
    std::string error;
    EXPECT_TRUE(svc::parse_config("[service]\nca_file = \"" + cert + "\"\n" + tables, "s.toml", g, error))
        << error;
    svc::ServiceOptions o = servicetest::small_options(dir.file("c.sqlite"));
    o.gateway = g;
    return o;
}

class Gateway : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        fake_ = stocked_fake(GetParam(), tls_);
        ASSERT_TRUE(fake_) << "no fake for " << GetParam();
    }

    std::unique_ptr<svc::Service> start(const std::string& extra = "") {
        svc::ServiceOptions o = gateway_options(tls_.cert_file, union_table(*fake_, extra), dir_);
        o.state_dir = dir_.file("");
        o.log = [this](const std::string& line) {
            std::lock_guard<std::mutex> lock(log_mutex_);
            log_ += line + "\n";
        };
        return servicetest::start(o);
    }

    servicetest::Reply post(httplib::Client& c, const std::string& path, const std::string& body) {
        servicetest::Reply r = servicetest::post(c, path, body);
        said_ += r.body + "\n";
        return r;
    }

    // Nothing the service said (answers, log lines, /stats) holds a secret of the configuration.
    void expect_no_secret(httplib::Client& c) {
        said_ += servicetest::get(c, "/stats").body;
        std::lock_guard<std::mutex> lock(log_mutex_);
        for (const std::string& secret : fake_->secrets()) {
            EXPECT_EQ((said_ + log_).find(secret), std::string::npos) << "secret seen";
        }
    }

    std::string source() const { return GetParam(); }
    std::string label() const { return svc::find_platform(source())->label; }

    test_support::Certificates certs_;
    test_support::TlsFiles tls_ = certs_.make("union");
    servicetest::TempDir dir_;
    std::unique_ptr<union_fakes::UnionFake> fake_;
    std::mutex log_mutex_;
    std::string log_;
    std::string said_;
};

TEST_P(Gateway, SearchRowsThenConversionsFromTheLinksTheSearchMade) {
    auto service = start();
    ASSERT_TRUE(service);
    auto client = servicetest::client_for(*service);
    const auto list = products(source());

    const std::string body =
        post(*client, "/union/search", servicetest::search_body(source(), " 手机 壳")).body;
    const auto answer = parse(body);
    ASSERT_TRUE(answer.IsObject());
    ASSERT_EQ(answer["code"].GetInt(), 0) << str(answer, "msg");
    EXPECT_EQ(fake_->last_keyword(), " 手机 壳");
    const auto& data = answer["data"];
    const auto written = exact(body);
    ASSERT_EQ(data.Size(), list.size());
    for (rapidjson::SizeType i = 0; i < data.Size(); ++i) {
        const FakeProduct& p = list[i];
        const rapidjson::Value& item = written["data"][i];
        EXPECT_EQ(text(item, "goodsId"), p.id);
        EXPECT_EQ(data[i]["goodsId"].IsString(), source() != "jd" && source() != "douyin") << i;
        EXPECT_TRUE(data[i]["price"].IsNumber() && data[i]["marketPrice"].IsNumber()) << i;
        EXPECT_EQ(text(item, "goodsName"), p.name);
        EXPECT_EQ(text(item, "shopName"), p.shop);
        EXPECT_EQ(text(item, "price"), yuan(p.price_fen - p.coupon_fen)) << i;
        // Vipshop's market price is the list price it shows beside its own; elsewhere the price before the
        // coupon.
        EXPECT_EQ(text(item, "marketPrice"), yuan(source() == "vip" ? p.list_price_fen() : p.price_fen)) << i;
        if (source() != "vip") {  // Vipshop's search gives no sales figure
            EXPECT_EQ(text(item, "sales_tip"), p.sales) << i;
        }
        EXPECT_EQ(text(item, "goodsThumbUrl").rfind("https://", 0), 0u) << text(item, "goodsThumbUrl");
    }
    // The twenty conversions a window sends after its search cost nothing upstream.
    const std::size_t after_search = fake_->calls();
    for (rapidjson::SizeType i = 0; i < data.Size(); ++i) {
        const std::string id_json = servicetest::json_text(data[i]["goodsId"]);
        const auto link =
            parse(post(*client, "/union/convert", servicetest::convert_body(source(), id_json)).body);
        ASSERT_EQ(link["code"].GetInt(), 0) << str(link, "msg");
        EXPECT_EQ(str(link["data"], svc::find_platform(source())->link_key), fake_->link_for(list[i])) << i;
    }
    EXPECT_EQ(fake_->calls(), after_search);

    // An id no search gave: one call.
    const std::string other = source() == "jd"       ? "100099999999"
                              : source() == "douyin" ? "3599999999999999999"
                                                     : "\"x-9\"";
    const auto single =
        parse(post(*client, "/union/convert", servicetest::convert_body(source(), other)).body);
    ASSERT_EQ(single["code"].GetInt(), 0) << str(single, "msg");
    const std::string other_id = other.front() == '"' ? other.substr(1, other.size() - 2) : other;
    EXPECT_EQ(str(single["data"], svc::find_platform(source())->link_key), fake_->link_for_id(other_id));
    EXPECT_EQ(fake_->calls(), after_search + 1);

    EXPECT_EQ(fake_->refusals(), std::vector<std::string>{});
    expect_no_secret(*client);
}

TEST_P(Gateway, ThePlatformsRefusalsAreToldWithItsOwnCode) {
    auto service = start();
    ASSERT_TRUE(service);
    auto client = servicetest::client_for(*service);
    const struct {
        Failure failure;
        const char* kind;
        int code;
        int status;
    } cases[] = {
        {Failure::signature, "签名无效", 50201, 502},
        {Failure::credentials, "密钥、授权或推广位无效", 50201, 502},
        {Failure::too_frequent, "调用太频繁", 50201, 429},
        {Failure::arguments, "参数有误", 50201, 502},
        {Failure::malformed, "应答格式不对", 50202, 502},
    };
    for (const auto& c : cases) {
        fake_->fail_next(c.failure);
        const servicetest::Reply r =
            post(*client, "/union/search", servicetest::search_body(source(), "手机"));
        const auto d = parse(r.body);
        EXPECT_EQ(r.status, c.status) << c.kind;
        EXPECT_EQ(d["code"].GetInt(), c.code) << c.kind;
        EXPECT_FALSE(d.HasMember("data")) << c.kind;
        const std::string msg = str(d, "msg");
        EXPECT_EQ(msg.rfind(label() + "联盟接口拒绝了请求（" + c.kind + "）：", 0), 0u) << msg;
    }
    // The platform is fine again, and so is the answer.
    const auto ok = parse(post(*client, "/union/search", servicetest::search_body(source(), "手机")).body);
    EXPECT_EQ(ok["code"].GetInt(), 0) << str(ok, "msg");
    {
        // Each kind is logged once a minute, not once a request.
        std::lock_guard<std::mutex> lock(log_mutex_);
        for (const auto& c : cases) {
            const std::string needle = std::string("（") + c.kind + "）";
            std::size_t n = 0;
            for (std::size_t at = log_.find(needle); at != std::string::npos;
                 at = log_.find(needle, at + 1)) {
                ++n;
            }
            EXPECT_EQ(n, 1u) << c.kind << "\n" << log_;
        }
    }
    expect_no_secret(*client);
}

TEST_P(Gateway, CallsBeyondThePlatformsRateAreRefusedNotQueuedPastTheTimeLimit) {
    // One call every ten seconds: the first search goes, the second waits its turn, the third would go
    // after the request's time limit and is refused at once. Searches that find nothing make no link calls,
    // so each costs one call.
    fake_->set_products({});
    auto service = start("calls_per_second = 0.1\n");
    ASSERT_TRUE(service);
    auto first_client = servicetest::client_for(*service);
    ASSERT_EQ(
        parse(post(*first_client, "/union/search", servicetest::search_body(source(), "手机")).body)["code"]
            .GetInt(),
        0);
    const std::size_t calls = fake_->calls();
    // Two more at once: one takes the place ten seconds on, the other finds none within its limit.
    const auto search = [&] {
        auto c = servicetest::client_for(*service);
        return servicetest::post(*c, "/union/search", servicetest::search_body(source(), "手机"));
    };
    std::future<servicetest::Reply> two[] = {std::async(std::launch::async, search),
                                             std::async(std::launch::async, search)};
    int refused = -1;
    for (int waited_ms = 0; refused < 0 && waited_ms < 8000; waited_ms += 10) {
        for (int i = 0; i < 2; ++i) {
            if (two[i].wait_for(10ms) == std::future_status::ready) {
                refused = i;
                break;
            }
        }
    }
    ASSERT_GE(refused, 0) << "neither search was answered at once";
    const servicetest::Reply r = two[refused].get();
    EXPECT_EQ(r.status, 429);
    EXPECT_EQ(parse(r.body)["code"].GetInt(), 42901);
    EXPECT_EQ(str(parse(r.body), "msg"),
              "调用太频繁：" + label() + "联盟接口每秒最多调用 0.1 次，请稍后再试");
    EXPECT_EQ(fake_->calls(), calls);  // nothing went upstream meanwhile
    service->stop();
    EXPECT_EQ(two[1 - refused].get().status, 503);
}

INSTANTIATE_TEST_SUITE_P(Platforms, Gateway, ::testing::ValuesIn(sources),
                         [](const ::testing::TestParamInfo<const char*>& i) { return std::string(i.param); });

}  // namespace

namespace {

// A publisher's usual start: Taobao through its union API, JD through the relay already paid for, the rest
// from the catalogue; one search cycle of the window over all five.
TEST(MixedGateway, EachPlatformIsAnsweredByItsOwnBackend) {
    test_support::Certificates certs;
    const test_support::TlsFiles tls = certs.make("union");
    auto taobao = stocked_fake("taobao", tls);
    ASSERT_TRUE(taobao);
    test_support::FakeService relay;
    relay.on("/union/search",
             test_support::Answer{200, R"({"code":0,"data":[{"goodsId":7,"goodsName":"relayed"}]})"});
    relay.on("/union/convert",
             test_support::Answer{200, R"({"code":0,"data":{"url":"https://relay.example/7"}})"});

    servicetest::TempDir dir;
    const svc::ServiceOptions o = gateway_options(
        tls.cert_file,
        union_table(*taobao) + "[jd]\nbackend = \"relay\"\nrelay = \"" + relay.base_url() + "\"\n", dir);
    auto service = servicetest::start(o);
    ASSERT_TRUE(service);

    // The window's five searches run at once, each on its own connection.
    std::map<std::string, std::future<servicetest::Reply>> searches;
    for (const char* source : sources) {
        searches[source] = std::async(std::launch::async, [&service, source] {
            auto c = servicetest::client_for(*service);
            return servicetest::post(*c, "/union/search", servicetest::search_body(source, "手机"));
        });
    }
    std::map<std::string, rapidjson::Document> answers;
    for (auto& [source, f] : searches) {
        answers[source] = parse(f.get().body);
        ASSERT_EQ(answers[source]["code"].GetInt(), 0) << source << " " << str(answers[source], "msg");
    }
    EXPECT_EQ(answers["taobao"]["data"].Size(), 3u);
    EXPECT_EQ(str(answers["taobao"]["data"][0], "goodsId"), products("taobao")[0].id);
    EXPECT_EQ(str(answers["jd"]["data"][0], "goodsName"), "relayed");
    for (const char* catalogue : {"pdd", "vip", "douyin"}) {
        const auto& first = answers[catalogue]["data"][0];
        EXPECT_NE(str(first, "goodsThumbUrl").find(service->base_url()), std::string::npos) << catalogue;
    }
    EXPECT_EQ(relay.requests_to("/union/search").size(), 1u);
    EXPECT_EQ(taobao->refusals(), std::vector<std::string>{});
}

// Douyin's access token: got at start, kept in the state directory readable by the service alone, and
// renewed once when the platform says it has expired, the call then sent again.
TEST(DouyinToken, ExpiredTokenIsRenewedAndTheCallSentAgain) {
    test_support::Certificates certs;
    const test_support::TlsFiles tls = certs.make("union");
    auto douyin = stocked_fake("douyin", tls);
    ASSERT_TRUE(douyin);
    servicetest::TempDir dir;
    svc::ServiceOptions o = gateway_options(tls.cert_file, union_table(*douyin), dir);
    o.state_dir = dir.file("state");
    std::filesystem::create_directories(o.state_dir);
    auto service = servicetest::start(o);
    ASSERT_TRUE(service);
    auto client = servicetest::client_for(*service);

    const auto first =
        parse(servicetest::post(*client, "/union/search", servicetest::search_body("douyin", "手机")).body);
    ASSERT_EQ(first["code"].GetInt(), 0) << str(first, "msg");
    EXPECT_EQ(douyin->calls("token.create"), 1u);
    const std::string token_file = o.state_dir + "/douyin-token.json";
    struct stat st {};
    ASSERT_EQ(stat(token_file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    douyin->fail_next(Failure::token_expired);
    const auto again =
        parse(servicetest::post(*client, "/union/search", servicetest::search_body("douyin", "手机")).body);
    ASSERT_EQ(again["code"].GetInt(), 0) << str(again, "msg");
    EXPECT_EQ(douyin->calls("token.create") + douyin->calls("token.refresh"), 2u);
    EXPECT_EQ(douyin->refusals(), std::vector<std::string>{});

    // A service started later takes the kept token instead of authorising anew.
    service.reset();
    auto later = servicetest::start(o);
    ASSERT_TRUE(later);
    auto c2 = servicetest::client_for(*later);
    const std::size_t tokens = douyin->calls("token.create") + douyin->calls("token.refresh");
    EXPECT_EQ(
        parse(
            servicetest::post(*c2, "/union/search", servicetest::search_body("douyin", "手机")).body)["code"]
            .GetInt(),
        0);
    EXPECT_EQ(douyin->calls("token.create") + douyin->calls("token.refresh"), tokens);
}

}  // namespace
