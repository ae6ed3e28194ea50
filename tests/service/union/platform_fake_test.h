// The fixture of a platform's tests against its loopback fake: the fake, the Api made from the fake's own
// keys, and the failures every fake can stage with the kind each must become.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api.h"
#include "api_client.h"

namespace union_fakes {

struct FailureKind {
    Failure failure;
    mihuotong::service::union_api::ErrorKind kind;
};

inline const std::vector<FailureKind>& failure_kinds() {
    using mihuotong::service::union_api::ErrorKind;
    static const std::vector<FailureKind> all = {
        {Failure::signature, ErrorKind::signature},       {Failure::credentials, ErrorKind::credentials},
        {Failure::too_frequent, ErrorKind::too_frequent}, {Failure::arguments, ErrorKind::arguments},
        {Failure::malformed, ErrorKind::malformed},
    };
    return all;
}

class PlatformFakeTest : public ::testing::Test {
  protected:
    explicit PlatformFakeTest(const char* source) : source_(source), session_(source) {}

    void SetUp() override {
        ASSERT_TRUE(session_.ok());
        fake_ = &session_.fake();
        api_ = make_api(session_.keys());
    }

    std::unique_ptr<mihuotong::service::union_api::Api> make_api(
        const mihuotong::service::union_api::Keys& keys) const {
        const auto* platform = mihuotong::service::union_api::find_platform(source_);
        return platform == nullptr ? nullptr : platform->make(keys);
    }
    mihuotong::service::union_api::Keys fake_keys() const { return session_.keys(); }
    Sent send(const mihuotong::service::union_api::Call& call) const { return session_.send(call); }
    static mihuotong::service::union_api::Context now() { return FakeSession::now(); }

    // What the Api reads from the fake's answer to a single-id link call made with `keys` at `skew` seconds
    // from now: the error, or nothing when the fake made the link. No answer holds a secret.
    std::optional<mihuotong::service::union_api::Error> convert_error(
        const mihuotong::service::union_api::Keys& keys, std::int64_t skew = 0) const {
        const auto api = make_api(keys);
        auto c = now();
        c.now += skew;
        const Sent sent = send(api->convert_call("1", true, c));
        for (const std::string& secret : fake_->secrets()) {
            EXPECT_EQ(sent.body.find(secret), std::string::npos);
        }
        std::string link;
        mihuotong::service::union_api::Error error;
        if (api->parse_convert(sent.body, link, error)) {
            return std::nullopt;
        }
        return error;
    }

    // A staged latency holds back every answer at least that long, and the answer still comes.
    void expect_latency_holds_answers() {
        const auto latency = std::chrono::milliseconds(300);
        fake_->set_latency(latency);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(convert_error(fake_keys()));
        EXPECT_GE(std::chrono::steady_clock::now() - start, latency);
        fake_->set_latency(std::chrono::milliseconds(0));
    }

    const char* source_;
    FakeSession session_;
    UnionFake* fake_ = nullptr;
    std::unique_ptr<mihuotong::service::union_api::Api> api_;
};

}  // namespace union_fakes
