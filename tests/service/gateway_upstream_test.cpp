// The gateway's way out: its HTTPS client towards the platforms, and a relay to another service that speaks
// the protocol, driven through the service as a client drives it.
#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <future>

#include "certificates.h"
#include "fake_service.h"
#include "gateway/upstream.h"
#include "service_support.h"

namespace {

namespace svc = mihuotong::service;
namespace net = boost::asio;
using namespace std::chrono_literals;
using servicetest::parse;
using servicetest::str;

// An io_context on a thread of its own, with an Upstream on a strand of it.
class Client {
  public:
    Client(const std::string& url, const std::string& ca_file,
           svc::UpstreamLimits limits = svc::default_upstream_limits()) {
        std::string error;
        svc::UpstreamAddress address;
        EXPECT_TRUE(svc::parse_upstream_address(url, address, error)) << error;
        tls_ = svc::upstream_tls(ca_file, error);
        EXPECT_TRUE(tls_) << error;
        upstream_ = std::make_shared<svc::Upstream>(net::make_strand(io_), tls_, address, limits);
        thread_ = std::thread([this] { io_.run(); });
    }
    ~Client() {
        net::post(io_, [u = upstream_] { u->stop(); });
        work_.reset();
        thread_.join();
    }
    svc::UpstreamResult post(const std::string& path, const std::string& body) {
        std::promise<svc::UpstreamResult> done;
        auto result = done.get_future();
        net::post(io_, [&] {
            upstream_->post(path, "a=1", "application/json", body,
                            [&done](svc::UpstreamResult r) { done.set_value(std::move(r)); });
        });
        EXPECT_EQ(result.wait_for(60s), std::future_status::ready);
        return result.get();
    }

  private:
    net::io_context io_;
    net::executor_work_guard<net::io_context::executor_type> work_ = net::make_work_guard(io_);
    std::shared_ptr<net::ssl::context> tls_;
    std::shared_ptr<svc::Upstream> upstream_;
    std::thread thread_;
};

class Upstream : public ::testing::Test {
  protected:
    test_support::Certificates certs_;
    test_support::TlsFiles tls_ = certs_.make("upstream");
};

TEST_F(Upstream, PostsOverHttpsTrustedThroughCaFileOnOneKeptConnection) {
    test_support::FakeService fake(tls_);
    fake.on("/api/router", test_support::Answer{201, R"({"ok":1})"});
    Client client(fake.base_url() + "/api", tls_.cert_file);
    for (int i = 0; i < 3; ++i) {
        const svc::UpstreamResult r = client.post("/router", "{\"n\":" + std::to_string(i) + "}");
        ASSERT_TRUE(r.ok) << r.failure;
        EXPECT_EQ(r.status, 201);
        EXPECT_EQ(r.body, R"({"ok":1})");
    }
    const auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[2].method, "POST");
    EXPECT_EQ(requests[2].target, "/api/router?a=1");
    EXPECT_EQ(requests[2].body, "{\"n\":2}");
    EXPECT_EQ(requests[2].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[2].header("Host"), "127.0.0.1:" + std::to_string(fake.port()));
    EXPECT_EQ(fake.connection_count(), 1u);
}

TEST_F(Upstream, EveryFailureIsAReasonWithinTheLimits) {
    test_support::FakeService fake(tls_);
    fake.on("/slow", test_support::Answer{200, "{}", "application/json", {}, 5s});
    fake.on("/big", test_support::Answer{200, std::string(300'000, 'x')});
    fake.on("/ok", test_support::Answer{200, "{}"});

    // A certificate nobody said to trust.
    {
        Client untrusting(fake.base_url(), "");
        const svc::UpstreamResult r = untrusting.post("/ok", "{}");
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.failure.rfind("与 127.0.0.1 的 TLS 握手失败（", 0), 0u) << r.failure;
    }
    Client client(fake.base_url(), tls_.cert_file, {2s, 500ms, 100'000});
    const auto t0 = std::chrono::steady_clock::now();
    svc::UpstreamResult r = client.post("/slow", "{}");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.failure, "在时限内没有应答");
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 4s);
    r = client.post("/big", "{}");
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.failure.find("字节的上限"), std::string::npos) << r.failure;
    // The client goes on after its failures.
    EXPECT_TRUE(client.post("/ok", "{}").ok);

    const int port = test_support::closed_port();
    Client nowhere("https://127.0.0.1:" + std::to_string(port), tls_.cert_file);
    r = nowhere.post("/ok", "{}");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.failure.rfind("无法连接 127.0.0.1:" + std::to_string(port) + "（", 0), 0u) << r.failure;
}

TEST_F(Upstream, AKeptConnectionTheServerClosedIsReplacedOnce) {
    auto fake = std::make_unique<test_support::FakeService>();
    fake->on("/ok", test_support::Answer{200, "{\"n\":1}"});
    Client client(fake->base_url(), "");
    ASSERT_TRUE(client.post("/ok", "{}").ok);
    // The same port served anew: the kept connection is dead, the call goes out again on a new one.
    const int port = fake->port();
    fake.reset();
    test_support::FakeService again(test_support::FixedPort{port});
    again.on("/ok", test_support::Answer{200, "{\"n\":2}"});
    const svc::UpstreamResult r = client.post("/ok", "{}");
    ASSERT_TRUE(r.ok) << r.failure;
    EXPECT_EQ(r.body, "{\"n\":2}");
}

// A service whose jd requests go to a relay: a fake that records what it got.
class Relay : public ::testing::Test {
  protected:
    std::unique_ptr<svc::Service> start(const std::string& table, int per_minute = 60,
                                        std::vector<std::string> publishers = {}) {
        svc::ServiceOptions o = servicetest::small_options(dir_.file("c.sqlite"));
        svc::GatewayConfig g;
        std::string error;
        EXPECT_TRUE(svc::parse_config(table, "s.toml", g, error)) << error;
        g.client_searches_per_minute = per_minute;
        g.publishers = std::move(publishers);
        o.gateway = g;
        return servicetest::start(o);
    }
    std::string relay_table() const {
        return "[jd]\nbackend = \"relay\"\nrelay = \"" + relay_.base_url() +
               "\"\npub_id = \"777777\"\nsid = 9999\n";
    }
    servicetest::TempDir dir_;
    test_support::FakeService relay_;
};

TEST_F(Relay, SendsTheRequestAsItCameWithItsOwnIdsAndPassesTheAnswerOn) {
    const std::string canned =
        R"({"code":0,"msg":"success","data":[{"goodsId":100012043978,"goodsName":"x"}]})";
    relay_.on("/union/search", test_support::Answer{200, canned});
    relay_.on("/union/convert",
              test_support::Answer{200, R"({"code":0,"data":{"url":"https://u.jd.com/a"}})"});
    auto service = start(relay_table());
    ASSERT_TRUE(service);
    auto client = servicetest::client_for(*service);

    servicetest::Reply r =
        servicetest::post(*client, "/union/search", servicetest::search_body("jd", " 手机 ", 2));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, canned);
    r = servicetest::post(*client, "/union/convert", servicetest::convert_body("jd", "100012043978"));
    EXPECT_EQ(r.body, R"({"code":0,"data":{"url":"https://u.jd.com/a"}})");

    const auto sent = relay_.requests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].path, "/union/search");
    EXPECT_EQ(
        sent[0].body,
        R"({"pub_id":"777777","sid":"9999","is_blockword":2,"keyword":" 手机 ","source":"jd","page":2,"pageSize":20})");
    EXPECT_EQ(sent[1].body, R"({"pub_id":"777777","source":"jd","goodsId":100012043978,"sid":9999})");

    // Other platforms stay on the catalogue.
    r = servicetest::post(*client, "/union/search", servicetest::search_body("pdd", "手机"));
    EXPECT_GT(parse(r.body)["data"].Size(), 0u);
    EXPECT_EQ(relay_.requests().size(), 2u);
}

TEST_F(Relay, UnreachableRelayIsAnAnswerThatSaysSo) {
    const int port = test_support::closed_port();
    auto service =
        start("[jd]\nbackend = \"relay\"\nrelay = \"http://127.0.0.1:" + std::to_string(port) + "\"\n");
    ASSERT_TRUE(service);
    auto client = servicetest::client_for(*service);
    const servicetest::Reply r =
        servicetest::post(*client, "/union/search", servicetest::search_body("jd", "手机"));
    EXPECT_EQ(r.status, 502);
    const auto d = parse(r.body);
    EXPECT_EQ(d["code"].GetInt(), 50202);
    EXPECT_FALSE(d.HasMember("data"));
    EXPECT_EQ(
        str(d, "msg").rfind("无法连接转发服务 127.0.0.1：无法连接 127.0.0.1:" + std::to_string(port), 0), 0u)
        << str(d, "msg");
}

TEST_F(Relay, EachClientAddressHasItsSearchesOfTheMinuteAndConversionsAlwaysPass) {
    relay_.on("/union/search", test_support::Answer{200, R"({"code":0,"data":[]})"});
    relay_.on("/union/convert", test_support::Answer{200, R"({"code":0,"data":{"url":"u"}})"});
    auto service = start(relay_table(), 2);
    ASSERT_TRUE(service);
    auto client = servicetest::client_for(*service);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(servicetest::post(*client, "/union/search", servicetest::search_body("jd", "手机")).status,
                  200);
    }
    const servicetest::Reply refused =
        servicetest::post(*client, "/union/search", servicetest::search_body("jd", "手机"));
    EXPECT_EQ(refused.status, 429);
    EXPECT_EQ(parse(refused.body)["code"].GetInt(), 42902);
    EXPECT_EQ(str(parse(refused.body), "msg"), "搜索太频繁：每个地址每分钟最多 2 次搜索，请稍后再试");
    EXPECT_EQ(servicetest::post(*client, "/union/convert", servicetest::convert_body("jd", "1")).status, 200);
    // The catalogue's platforms cost no upstream quota and are not counted.
    EXPECT_EQ(servicetest::post(*client, "/union/search", servicetest::search_body("pdd", "手机")).status,
              200);
    EXPECT_EQ(relay_.requests_to("/union/search").size(), 2u);
}

TEST_F(Relay, PublishersAreThoseTheConfigurationNames) {
    relay_.on("/union/search", test_support::Answer{200, R"({"code":0,"data":[]})"});
    auto service = start(relay_table(), 60, {"600001"});
    ASSERT_TRUE(service);
    auto client = servicetest::client_for(*service);
    const auto refused =
        parse(servicetest::post(*client, "/union/search", servicetest::search_body("jd", "手机")).body);
    EXPECT_EQ(refused["code"].GetInt(), 40003);
    const auto accepted = parse(
        servicetest::post(*client, "/union/search", servicetest::search_body("jd", "手机", 1, 20, "600001"))
            .body);
    EXPECT_EQ(accepted["code"].GetInt(), 0);
}

TEST_F(Relay, AStopAnswersARequestStillWaitingUpstream) {
    test_support::Answer held{200, R"({"code":0,"data":[]})"};
    held.gate = "g";
    relay_.on("/union/search", held);
    relay_.hold("g");
    auto service = start(relay_table());
    ASSERT_TRUE(service);
    auto client = servicetest::client_for(*service);
    auto pending = std::async(std::launch::async, [&] {
        return servicetest::post(*client, "/union/search", servicetest::search_body("jd", "手机"));
    });
    while (relay_.held_at("g") == 0) {
        std::this_thread::sleep_for(10ms);
    }
    service->stop();
    ASSERT_EQ(pending.wait_for(10s), std::future_status::ready);
    const servicetest::Reply r = pending.get();
    EXPECT_EQ(r.status, 503);
    EXPECT_EQ(str(parse(r.body), "msg"), "服务正在停止");
    relay_.release("g");
}

}  // namespace
