// A platform's own union API behind the protocol: searches become the platform's keyword search, their
// links are made at once and kept, conversions are answered from the kept links.
#include <sys/stat.h>

#include <boost/asio.hpp>
#include <random>
#include <set>

#include "backend.h"
#include "getdata/reasons.h"
#include "json_read.h"
#include "link_cache.h"
#include "mihuotong/config.h"
#include "upstream.h"
#include "wholefile/whole_file.h"

namespace mihuotong::service {

namespace net = boost::asio;
using Clock = std::chrono::steady_clock;
using union_api::ErrorKind;

namespace {

const char* kind_text(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::signature:
            return "签名无效";
        case ErrorKind::credentials:
            return "密钥、授权或推广位无效";
        case ErrorKind::token_expired:
            return "访问令牌已过期";
        case ErrorKind::too_frequent:
            return "调用太频繁";
        case ErrorKind::arguments:
            return "参数有误";
        case ErrorKind::refused:
            return "平台拒绝";
        case ErrorKind::malformed:
            return "应答格式不对";
    }
    return "出错";
}

// A fresh version-4 UUID, for platforms that want an id per call.
std::string uuid() {
    thread_local std::mt19937_64 rng{std::random_device{}()};
    const std::uint64_t a = rng(), b = rng();
    char buf[40];
    std::snprintf(buf, sizeof buf, "%08x-%04x-4%03x-%04x-%012llx", static_cast<unsigned>(a >> 32),
                  static_cast<unsigned>((a >> 16) & 0xffff), static_cast<unsigned>(a & 0xfff),
                  static_cast<unsigned>(0x8000 | ((b >> 48) & 0x3fff)),
                  static_cast<unsigned long long>(b & 0xffffffffffffULL));
    return buf;
}

std::int64_t unix_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool json_number_text(const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos && (s == "0" || s[0] != '0');
}

void write_row(JsonWriter& w, const union_api::Row& r) {
    w.StartObject();
    w.Key("goodsId");
    if (r.goods_id_is_number && json_number_text(r.goods_id)) {
        write_number(w, r.goods_id);
    } else {
        write_string(w, r.goods_id);
    }
    w.Key("goodsName");
    write_string(w, r.name);
    if (r.shop) {
        w.Key("shopName");
        write_string(w, *r.shop);
    }
    w.Key("marketPrice");
    write_number(w, r.market_price);
    w.Key("price");
    write_number(w, r.price);
    if (r.sales_tip) {
        w.Key("sales_tip");
        if (r.sales_tip_is_number && json_number_text(*r.sales_tip)) {
            write_number(w, *r.sales_tip);
        } else {
            write_string(w, *r.sales_tip);
        }
    }
    w.Key("goodsThumbUrl");
    write_string(w, r.thumb_url);
    w.EndObject();
}

Answer rows_answer(const std::vector<union_api::Row>& rows) {
    return success_answer([&](JsonWriter& w) {
        w.StartArray();
        for (const auto& r : rows) {
            write_row(w, r);
        }
        w.EndArray();
    });
}

// A token is renewed this long before it expires (or halfway, for a short-lived one).
constexpr std::int64_t token_renew_margin_s = 1800;

using Done = std::function<void(std::optional<Answer> failure)>;
using Make = std::function<union_api::Call(const union_api::Context&)>;
using Parse = std::function<bool(const std::string& body, union_api::Error& error)>;

class UnionBackend : public Backend {
  public:
    UnionBackend(const PlatformStyle& platform, const PlatformConfig& config, const BackendContext& context,
                 std::unique_ptr<union_api::Api> api, UpstreamAddress address)
        : platform_(platform),
          api_(std::move(api)),
          strand_(net::make_strand(context.io)),
          upstream_(std::make_shared<Upstream>(strand_, context.tls, std::move(address))),
          rate_(config.calls_per_second),
          links_(config::gateway_kept_links, api_->link_lifetime()),
          client_searches_(context.client_searches),
          per_minute_(context.client_searches_per_minute),
          log_(context.log),
          token_file_(context.state_dir.empty() ? ""
                                                : context.state_dir + "/" + platform.source + "-token.json"),
          renew_(strand_) {
        if (api_->needs_token()) {
            net::post(strand_, [this] {
                load_token();
                with_token([](std::optional<Answer>) {});
            });
        }
    }

    void handle(ProtocolCall call, Reply reply) override {
        net::post(strand_, [this, call = std::move(call), reply = std::move(reply)]() mutable {
            if (stopped_) {
                reply(stopping_answer());
                return;
            }
            switch (call.kind) {
                case CallKind::search:
                    search(call, std::move(reply));
                    return;
                case CallKind::featured:
                    featured(call, std::move(reply));
                    return;
                case CallKind::convert:
                    convert(call, std::move(reply));
                    return;
            }
        });
    }

    void stop() override {
        net::post(strand_, [this] {
            stopped_ = true;
            upstream_->stop();
            renew_.cancel();
            for (const auto& t : waits_) {
                t->cancel();
            }
        });
    }

  private:
    std::string label() const { return platform_.label; }

    bool client_allowed(const ProtocolCall& call, const Reply& reply) {
        if (client_searches_ == nullptr || client_searches_->allow(call.client, Clock::now())) {
            return true;
        }
        reply(client_limit_answer(per_minute_));
        return false;
    }

    void search(const ProtocolCall& call, Reply reply) {
        if (!client_allowed(call, reply)) {
            return;
        }
        const union_api::Query q{call.keyword, call.page, std::min(call.page_size, api_->max_page_size())};
        listing([this, q](const union_api::Context& c) { return api_->search_call(q, c); },
                [this](const std::string& body, union_api::Page& page, union_api::Error& e) {
                    return api_->parse_search(body, page, e);
                },
                std::move(reply));
    }

    void featured(const ProtocolCall& call, Reply reply) {
        const int size = std::min(call.page_size, api_->max_page_size());
        if (!api_->featured_call(call.page, size, union_api::Context{})) {
            reply(rows_answer({}));
            return;
        }
        if (!client_allowed(call, reply)) {
            return;
        }
        const int page = call.page;
        listing(
            [this, page, size](const union_api::Context& c) { return *api_->featured_call(page, size, c); },
            [this](const std::string& body, union_api::Page& p, union_api::Error& e) {
                return api_->parse_featured(body, p, e);
            },
            std::move(reply));
    }

    // One listing call, then the links of its page, then the rows.
    template <typename ParsePage>
    void listing(Make make, ParsePage parse, Reply reply) {
        auto page = std::make_shared<union_api::Page>();
        const Clock::time_point deadline =
            Clock::now() + std::chrono::milliseconds(config::service_request_timeout_ms);
        send(
            std::move(make),
            [page, parse](const std::string& body, union_api::Error& e) { return parse(body, *page, e); },
            deadline,
            [this, page, deadline, reply = std::move(reply)](std::optional<Answer> failure) mutable {
                if (failure) {
                    reply(std::move(*failure));
                    return;
                }
                make_links(page, deadline,
                           [page, reply = std::move(reply)] { reply(rows_answer(page->rows)); });
            });
    }

    void make_links(const std::shared_ptr<union_api::Page>& page, Clock::time_point deadline,
                    std::function<void()> then) {
        const auto now = Clock::now();
        if (api_->link_calls() == union_api::LinkCalls::in_answer || page->rows.empty()) {
            for (const auto& r : page->rows) {
                if (r.link) {
                    links_.put(r.goods_id, *r.link, now);
                }
            }
            then();
            return;
        }
        const std::size_t per_call = api_->link_calls() == union_api::LinkCalls::batch
                                         ? std::max<std::size_t>(1, api_->batch_max())
                                         : 1;
        auto left = std::make_shared<std::size_t>((page->rows.size() + per_call - 1) / per_call);
        auto all_done = std::make_shared<std::function<void()>>(std::move(then));
        for (std::size_t first = 0; first < page->rows.size(); first += per_call) {
            std::vector<const union_api::Row*> chunk;
            for (std::size_t i = first; i < std::min(page->rows.size(), first + per_call); ++i) {
                chunk.push_back(&page->rows[i]);
            }
            chunk_links(page, std::move(chunk), deadline, [left, all_done] {
                if (--*left == 0) {
                    (*all_done)();
                }
            });
        }
    }

    // The links of some rows of a page, kept; a row whose link could not be made is converted on its own
    // when the client asks for it.
    void chunk_links(const std::shared_ptr<union_api::Page>& page, std::vector<const union_api::Row*> rows,
                     Clock::time_point deadline, std::function<void()> then) {
        auto links = std::make_shared<std::vector<std::optional<std::string>>>();
        auto chunk = std::make_shared<std::vector<const union_api::Row*>>(std::move(rows));
        send([this, page, chunk](const union_api::Context& c) { return api_->links_call(*chunk, *page, c); },
             [this, chunk, links](const std::string& body, union_api::Error& e) {
                 return api_->parse_links(body, *chunk, *links, e);
             },
             deadline,
             [this, page, chunk, links, then = std::move(then)](std::optional<Answer>) {
                 const auto now = Clock::now();
                 for (std::size_t i = 0; i < chunk->size() && i < links->size(); ++i) {
                     if ((*links)[i]) {
                         links_.put((*chunk)[i]->goods_id, *(*links)[i], now);
                     }
                 }
                 then();
             });
    }

    void convert(const ProtocolCall& call, Reply reply) {
        if (auto link = links_.get(call.goods_id, Clock::now())) {
            reply(link_answer(platform_, *link));
            return;
        }
        if (!client_allowed(call, reply)) {
            return;
        }
        auto link = std::make_shared<std::string>();
        const std::string id = call.goods_id;
        const bool number = call.goods_id_is_number;
        send([this, id, number](const union_api::Context& c) { return api_->convert_call(id, number, c); },
             [this, link](const std::string& body, union_api::Error& e) {
                 return api_->parse_convert(body, *link, e);
             },
             Clock::now() + std::chrono::milliseconds(config::service_request_timeout_ms),
             [this, id, link, reply = std::move(reply)](std::optional<Answer> failure) {
                 if (failure) {
                     reply(std::move(*failure));
                     return;
                 }
                 links_.put(id, *link, Clock::now());
                 reply(link_answer(platform_, *link));
             });
    }

    // One upstream call within the platform's rate: waits its turn (at most until `deadline`), has its
    // token, goes, and is read by `parse`. A token the platform says has expired is renewed and the call
    // sent once more.
    void send(Make make, Parse parse, Clock::time_point deadline, Done done, bool again = false) {
        const auto go = rate_.reserve(Clock::now(), deadline);
        if (!go) {
            done(too_frequent_answer());
            return;
        }
        after(*go, [this, make = std::move(make), parse = std::move(parse), deadline, done = std::move(done),
                    again]() mutable {
            with_token([this, make = std::move(make), parse = std::move(parse), deadline,
                        done = std::move(done), again](std::optional<Answer> no_token) mutable {
                if (no_token) {
                    done(std::move(no_token));
                    return;
                }
                go_upstream(std::move(make), std::move(parse), deadline, std::move(done), again);
            });
        });
    }

    void go_upstream(Make make, Parse parse, Clock::time_point deadline, Done done, bool again) {
        const union_api::Context ctx{unix_now(), token_ ? token_->access_token : "", uuid()};
        const union_api::Call c = make(ctx);
        upstream_->post(c.path, c.query, c.content_type, c.body,
                        [this, make = std::move(make), parse = std::move(parse), deadline,
                         done = std::move(done), again](UpstreamResult r) mutable {
                            if (!r.ok) {
                                done(unreachable_answer(r.failure));
                                return;
                            }
                            union_api::Error e;
                            if (parse(r.body, e)) {
                                done(std::nullopt);
                                return;
                            }
                            if (e.kind == ErrorKind::token_expired && !again && token_) {
                                token_->expires_at = 0;  // renewed by the next with_token
                                send(std::move(make), std::move(parse), deadline, std::move(done), true);
                                return;
                            }
                            done(refused_answer(e, r.status));
                        });
    }

    // Runs `then` on the strand at `at` (at once when that has passed); a stop meanwhile runs it at once,
    // and the call it starts then fails.
    template <typename Then>
    void after(Clock::time_point at, Then then) {
        if (at <= Clock::now()) {
            then();
            return;
        }
        auto timer = std::make_shared<net::steady_timer>(strand_, at);
        waits_.insert(timer);
        timer->async_wait([this, timer, then = std::move(then)](const boost::system::error_code&) mutable {
            waits_.erase(timer);
            then();
        });
    }

    Answer too_frequent_answer() const {
        char rate[32];
        std::snprintf(rate, sizeof rate, "%g", rate_.calls_per_second());
        return error_answer(code_too_frequent,
                            "调用太频繁：" + label() + "联盟接口每秒最多调用 " + rate + " 次，请稍后再试",
                            429);
    }

    Answer unreachable_answer(const std::string& why) {
        if (stopped_) {
            return stopping_answer();
        }
        const std::string text = "无法连接" + label() + "联盟接口：" + why;
        log_("unreachable", text);
        return error_answer(code_upstream_failed, text, 502);
    }

    Answer refused_answer(const union_api::Error& e, int status) {
        std::string said = e.code;
        if (!e.message.empty()) {
            said += (said.empty() ? "" : " ") + e.message;
        }
        if (status != 200) {
            said += "（HTTP " + std::to_string(status) + "）";
        }
        const std::string text = label() + "联盟接口拒绝了请求（" + kind_text(e.kind) + "）：" +
                                 getdata::reasons::excerpt(said, 300);
        log_(std::string(kind_text(e.kind)) + e.code, text);
        return error_answer(e.kind == ErrorKind::malformed ? code_upstream_failed : code_upstream_refused,
                            text, e.kind == ErrorKind::too_frequent ? 429 : 502);
    }

    // Tokens: `then` runs once a token good for another minute is there, or with the answer that says why
    // there is none.
    void with_token(std::function<void(std::optional<Answer>)> then) {
        if (!api_->needs_token() || (token_ && token_->expires_at > unix_now() + 60)) {
            then(std::nullopt);
            return;
        }
        token_waiters_.push_back(std::move(then));
        if (!token_pending_) {
            token_pending_ = true;
            fetch_token(token_ && !token_->refresh_token.empty() ? std::optional(token_->refresh_token)
                                                                 : std::nullopt);
        }
    }

    void fetch_token(std::optional<std::string> refresh) {
        const union_api::Context ctx{unix_now(), "", uuid()};
        const union_api::Call c = api_->token_call(refresh, ctx);
        upstream_->post(c.path, c.query, c.content_type, c.body, [this, refresh](UpstreamResult r) {
            union_api::Token t;
            union_api::Error e;
            if (r.ok && api_->parse_token(r.body, unix_now(), t, e)) {
                token_ = t;
                save_token();
                schedule_renewal();
                token_ready(std::nullopt);
                return;
            }
            if (refresh && r.ok) {
                fetch_token(std::nullopt);  // the refresh token is no good: authorise anew
                return;
            }
            token_ready(r.ok ? refused_answer(e, r.status) : unreachable_answer(r.failure));
        });
    }

    void token_ready(std::optional<Answer> failure) {
        token_pending_ = false;
        auto waiters = std::move(token_waiters_);
        token_waiters_.clear();
        for (auto& w : waiters) {
            w(failure);
        }
    }

    void schedule_renewal() {
        const std::int64_t left = token_->expires_at - unix_now();
        const std::int64_t wait = std::max<std::int64_t>(1, left - std::min(token_renew_margin_s, left / 2));
        renew_.expires_after(std::chrono::seconds(wait));
        renew_.async_wait([this](const boost::system::error_code& ec) {
            if (!ec && !stopped_ && !token_pending_) {
                token_pending_ = true;
                fetch_token(token_->refresh_token.empty() ? std::nullopt
                                                          : std::optional(token_->refresh_token));
            }
        });
    }

    void load_token();
    void save_token();

    const PlatformStyle& platform_;
    std::unique_ptr<union_api::Api> api_;
    net::any_io_executor strand_;
    std::shared_ptr<Upstream> upstream_;
    CallRate rate_;
    LinkCache links_;
    PerMinute* client_searches_;
    int per_minute_;
    ThrottledLog log_;
    std::string token_file_;
    std::optional<union_api::Token> token_;
    bool token_pending_ = false;
    std::vector<std::function<void(std::optional<Answer>)>> token_waiters_;
    net::steady_timer renew_;
    std::set<std::shared_ptr<net::steady_timer>> waits_;
    bool stopped_ = false;
};

// The token outlives a restart in the state directory, readable by the service alone.
void UnionBackend::load_token() {
    if (token_file_.empty()) {
        return;
    }
    std::FILE* f = std::fopen(token_file_.c_str(), "rb");
    if (f == nullptr) {
        return;
    }
    std::string text;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0 && text.size() < 65536;) {
        text.append(buf, n);
    }
    std::fclose(f);
    rapidjson::Document doc;
    std::string why;
    if (!union_api::parse_json(text, doc, why)) {
        return;
    }
    const auto access = union_api::text_of(union_api::find(doc, {"access_token"}));
    const auto refresh = union_api::text_of(union_api::find(doc, {"refresh_token"}));
    const auto expires = union_api::integer_of(union_api::find(doc, {"expires_at"}));
    if (access && expires) {
        token_ = union_api::Token{*access, refresh.value_or(""), *expires};
        if (token_->expires_at > unix_now() + 60) {
            schedule_renewal();
        }
    }
}

void UnionBackend::save_token() {
    if (token_file_.empty()) {
        return;
    }
    rapidjson::StringBuffer buf;
    JsonWriter w(buf);
    w.StartObject();
    w.Key("access_token");
    write_string(w, token_->access_token);
    w.Key("refresh_token");
    write_string(w, token_->refresh_token);
    w.Key("expires_at");
    w.Int64(token_->expires_at);
    w.EndObject();
    const std::string text(buf.GetString(), buf.GetSize());
    const auto failed = wholefile::write(token_file_, [&](std::FILE* f) {
        fchmod(fileno(f), 0600);
        return std::fwrite(text.data(), 1, text.size(), f) == text.size();
    });
    if (failed) {
        log_("token-file", "无法保存" + label() + "联盟接口的访问令牌：" + *failed);
    }
}

}  // namespace

std::unique_ptr<Backend> make_union_backend(const PlatformStyle& platform, const PlatformConfig& config,
                                            const BackendContext& context, std::string& error) {
    const union_api::Platform* p = union_api::find_platform(platform.source);
    UpstreamAddress address;
    if (p == nullptr || !p->make) {
        error = std::string(platform.label) + "还不能用 union";
        return nullptr;
    }
    if (!parse_upstream_address(config.gateway, address, error)) {
        error = "[" + std::string(platform.source) + "] gateway：" + error;
        return nullptr;
    }
    return std::make_unique<UnionBackend>(platform, config, context, p->make(config.keys),
                                          std::move(address));
}

Answer client_limit_answer(int per_minute) {
    return error_answer(
        code_client_limit,
        "搜索太频繁：每个地址每分钟最多 " + std::to_string(per_minute) + " 次搜索，请稍后再试", 429);
}

void ThrottledLog::operator()(const std::string& kind, const std::string& text) {
    const auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = last_.find(kind);
        if (it != last_.end() && now - it->second < std::chrono::minutes(1)) {
            return;
        }
        if (last_.size() >= 1000) {
            last_.clear();  // kinds a platform made up: forgetting them costs a line, not memory
        }
        last_[kind] = now;
    }
    if (log_) {
        log_(text);
    }
}

}  // namespace mihuotong::service
