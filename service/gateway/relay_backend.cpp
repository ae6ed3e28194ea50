// Another affiliate service that speaks this protocol, e.g. one a publisher already pays for: requests go
// to it as they came, with its own publisher and site ids where the configuration gives them.
#include <rapidjson/reader.h>

#include <boost/asio.hpp>

#include "backend.h"
#include "upstream.h"

namespace mihuotong::service {

namespace net = boost::asio;

namespace {

// Copies a request object member by member, in order and with every number's exact text, putting the
// relay's ids in place of the top-level `pub_id` and `sid` (a sid keeps its JSON kind: text in searches,
// a number in conversions).
class IdRewriter : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, IdRewriter> {
  public:
    IdRewriter(JsonWriter& w, const std::optional<std::string>& pub_id, const std::optional<std::string>& sid)
        : w_(w), pub_id_(pub_id), sid_(sid) {}

    bool Null() { return replaced() || w_.Null(); }
    bool Bool(bool b) { return replaced() || w_.Bool(b); }
    bool RawNumber(const char* s, rapidjson::SizeType n, bool) {
        return replaced(true) || w_.RawValue(s, n, rapidjson::kNumberType);
    }
    bool String(const char* s, rapidjson::SizeType n, bool) { return replaced() || w_.String(s, n); }
    bool StartObject() {
        ++depth_;
        return replaced() || w_.StartObject();
    }
    bool Key(const char* s, rapidjson::SizeType n, bool) {
        const std::string_view key(s, n);
        pending_ = nullptr;
        if (depth_ == 1 && key == "pub_id" && pub_id_) {
            pending_ = &*pub_id_;
        } else if (depth_ == 1 && key == "sid" && sid_) {
            pending_ = &*sid_;
        }
        return w_.Key(s, n);
    }
    bool EndObject(rapidjson::SizeType) {
        --depth_;
        return w_.EndObject();
    }
    bool StartArray() { return replaced() || w_.StartArray(); }
    bool EndArray(rapidjson::SizeType) { return w_.EndArray(); }

  private:
    // Writes the replacement for the value that follows a replaced key, in place of that value. A composite
    // value in that place is not replaced: the relay gets what the client sent.
    bool replaced(bool as_number = false) {
        if (pending_ == nullptr) {
            return false;
        }
        const std::string& v = *pending_;
        pending_ = nullptr;
        return as_number ? w_.RawValue(v.data(), v.size(), rapidjson::kNumberType)
                         : w_.String(v.data(), static_cast<rapidjson::SizeType>(v.size()));
    }

    JsonWriter& w_;
    const std::optional<std::string>& pub_id_;
    const std::optional<std::string>& sid_;
    const std::string* pending_ = nullptr;
    int depth_ = 0;
};

const char* path_of(CallKind kind) {
    switch (kind) {
        case CallKind::search:
            return "/union/search";
        case CallKind::convert:
            return "/union/convert";
        case CallKind::featured:
            return "/union/jingxuan";
    }
    return "";
}

class RelayBackend : public Backend {
  public:
    RelayBackend(const PlatformConfig& config, const BackendContext& context, UpstreamAddress address)
        : strand_(net::make_strand(context.io)),
          upstream_(std::make_shared<Upstream>(strand_, context.tls, std::move(address))),
          pub_id_(config.relay_pub_id),
          sid_(config.relay_sid),
          client_searches_(context.client_searches),
          per_minute_(context.client_searches_per_minute),
          log_(context.log) {}

    void handle(ProtocolCall call, Reply reply) override {
        net::post(strand_, [this, call = std::move(call), reply = std::move(reply)]() mutable {
            if (call.kind != CallKind::convert && client_searches_ != nullptr &&
                !client_searches_->allow(call.client, std::chrono::steady_clock::now())) {
                reply(client_limit_answer(per_minute_));
                return;
            }
            upstream_->post(path_of(call.kind), "", "application/json", rewritten(call.body),
                            [this, reply = std::move(reply)](UpstreamResult r) {
                                if (!r.ok && stopped_) {
                                    reply(stopping_answer());
                                    return;
                                }
                                if (!r.ok) {
                                    const std::string text =
                                        "无法连接转发服务 " + upstream_->address().host + "：" + r.failure;
                                    log_("unreachable", text);
                                    reply(error_answer(code_upstream_failed, text, 502));
                                    return;
                                }
                                Answer a;
                                a.status = r.status;
                                a.body = std::move(r.body);
                                reply(std::move(a));
                            });
        });
    }

    void stop() override {
        net::post(strand_, [this] {
            stopped_ = true;
            upstream_->stop();
        });
    }

  private:
    std::string rewritten(const std::string& body) const {
        if (!pub_id_ && !sid_) {
            return body;
        }
        rapidjson::StringBuffer buf;
        JsonWriter w(buf);
        IdRewriter handler(w, pub_id_, sid_);
        rapidjson::Reader reader;
        rapidjson::StringStream in(body.c_str());
        // The body was read as one valid object already; should the copy fail, the relay gets it unchanged.
        if (!reader.Parse<rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseIterativeFlag>(in,
                                                                                                  handler)) {
            return body;
        }
        return std::string(buf.GetString(), buf.GetSize());
    }

    net::any_io_executor strand_;
    std::shared_ptr<Upstream> upstream_;
    std::optional<std::string> pub_id_;
    std::optional<std::string> sid_;
    PerMinute* client_searches_;
    int per_minute_;
    ThrottledLog log_;
    bool stopped_ = false;
};

}  // namespace

std::unique_ptr<Backend> make_relay_backend(const PlatformStyle& platform, const PlatformConfig& config,
                                            const BackendContext& context, std::string& error) {
    UpstreamAddress address;
    if (!parse_upstream_address(config.relay, address, error)) {
        error = "[" + std::string(platform.source) + "] relay：" + error;
        return nullptr;
    }
    return std::make_unique<RelayBackend>(config, context, std::move(address));
}

}  // namespace mihuotong::service
