// Shared by the service tests: a temporary catalogue, a service on a free loopback port, and a plain HTTP
// client.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "mihuotong/config.h"
#include "server.h"

namespace servicetest {

namespace svc = mihuotong::service;

class TempDir {
  public:
    TempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "mihuotong-service-test-XXXXXX").string();
        path_ = mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
    }
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty()) {
            std::filesystem::remove_all(path_, ec);
        }
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // What the directory holds, sorted.
    std::vector<std::string> names() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (std::filesystem::directory_iterator it(path_, ec);
             !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
            names.push_back(it->path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    // Waits up to timeout_s seconds for the temporary file of a fill of `catalogue` to hold at least `bytes`.
    bool wait_for_fill(const std::string& catalogue, std::uintmax_t bytes, int timeout_s) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
        while (std::chrono::steady_clock::now() < deadline) {
            for (const auto& name : names()) {
                std::error_code ec;
                const auto size = std::filesystem::file_size(file(name), ec);
                if (name.rfind(catalogue + ".fill-", 0) == 0 && !ec && size >= bytes) {
                    return true;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

  private:
    std::string path_;
};

// A small catalogue keeps each fill well under a second, also under the sanitizers; 100 per platform still
// covers every category twice.
inline constexpr int small_products_per_platform = 100;

inline svc::ServiceOptions small_options(const std::string& db, std::uint64_t seed = 7) {
    svc::ServiceOptions o;
    o.host = "127.0.0.1";
    o.port = 0;
    o.catalogue = {db, seed, small_products_per_platform};
    o.fault_seed = seed;
    return o;
}

inline std::unique_ptr<svc::Service> start(const svc::ServiceOptions& o) {
    // A test's client that writes to a connection the service has closed must not end the test.
    std::signal(SIGPIPE, SIG_IGN);
    std::string error;
    auto s = svc::Service::create(o, error);
    EXPECT_TRUE(s) << error;
    if (s) {
        s->start();
    }
    return s;
}

inline std::unique_ptr<httplib::Client> client_for(const svc::Service& s) {
    auto c = std::make_unique<httplib::Client>("127.0.0.1", s.port());
    c->set_connection_timeout(5, 0);
    c->set_read_timeout(10, 0);
    c->set_keep_alive(true);
    c->set_tcp_nodelay(true);
    return c;
}

// Counts the faults a service has begun to act on (its on_fault), so that a test can wait until requests are
// held.
class FaultsBegun {
  public:
    void add() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++count_;
        }
        cv_.notify_all();
    }
    // False when fewer than `n` began within a minute.
    bool wait_for(int n) {
        std::unique_lock<std::mutex> lock(mutex_);
        return cv_.wait_for(lock, std::chrono::seconds(60), [&] { return count_ >= n; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    int count_ = 0;
};

struct Reply {
    int status = 0;  // 0 when no HTTP answer came
    std::string body;
    std::string content_type;
};

inline Reply reply_of(const httplib::Result& r) {
    if (!r) {
        return {};
    }
    return {r->status, r->body, r->get_header_value("Content-Type")};
}

inline Reply post(httplib::Client& c, const std::string& path, const std::string& body) {
    return reply_of(c.Post(path.c_str(), body, "application/json"));
}

inline Reply get(httplib::Client& c, const std::string& path) {
    return reply_of(c.Get(path.c_str()));
}

// Request bodies as the client writes them, members in the client's order.
inline std::string search_body(const std::string& source, const std::string& keyword, int page = 1,
                               int page_size = 20, const std::string& pub_id = mihuotong::config::pub_id) {
    rapidjson::StringBuffer b;
    rapidjson::Writer<rapidjson::StringBuffer> w(b);
    w.StartObject();
    w.Key("pub_id");
    w.String(pub_id.c_str());
    w.Key("sid");
    w.String(mihuotong::config::sid);
    w.Key("is_blockword");
    w.Int(2);
    w.Key("keyword");
    w.String(keyword.data(), static_cast<rapidjson::SizeType>(keyword.size()));
    w.Key("source");
    w.String(source.c_str());
    w.Key("page");
    w.Int(page);
    w.Key("pageSize");
    w.Int(page_size);
    w.EndObject();
    return b.GetString();
}

inline std::string featured_body(const std::string& source, int page,
                                 const std::string& pub_id = mihuotong::config::pub_id) {
    rapidjson::StringBuffer b;
    rapidjson::Writer<rapidjson::StringBuffer> w(b);
    w.StartObject();
    w.Key("pub_id");
    w.String(pub_id.c_str());
    w.Key("type");
    w.Int(1);
    w.Key("source");
    w.String(source.c_str());
    w.Key("page");
    w.Int(page);
    w.Key("pageSize");
    w.Int(20);
    w.EndObject();
    return b.GetString();
}

// `goods_id_json` is the goodsId exactly as the search answer wrote it (digits or a quoted string).
inline std::string convert_body(const std::string& source, const std::string& goods_id_json,
                                const std::string& pub_id = mihuotong::config::pub_id) {
    return std::string("{\"pub_id\":\"") + pub_id + "\",\"source\":\"" + source +
           "\",\"goodsId\":" + goods_id_json + ",\"sid\":" + mihuotong::config::sid + "}";
}

inline std::string json_text(const rapidjson::Value& v) {
    rapidjson::StringBuffer b;
    rapidjson::Writer<rapidjson::StringBuffer> w(b);
    v.Accept(w);
    return b.GetString();
}

// Parses an answer; integers up to 2^64 - 1 stay exact (as uint64).
inline rapidjson::Document parse(const std::string& body) {
    rapidjson::Document d;
    d.Parse<rapidjson::kParseFullPrecisionFlag>(body.c_str(), body.size());
    return d;
}

inline std::string str(const rapidjson::Value& v, const char* key) {
    auto it = v.FindMember(key);
    return it != v.MemberEnd() && it->value.IsString() ? it->value.GetString() : std::string();
}

}  // namespace servicetest
