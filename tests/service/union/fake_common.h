// What every platform's fake does alike: the products it lists, the failure queued for the next call, the
// calls and refusals it counted, and the decoding of form and query text. Each platform's fake adds its own
// reading of the document: the signature, the required parameters and the answers' shapes.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "union_fake.h"

namespace union_fakes {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// name=value pairs of application/x-www-form-urlencoded text or a query, '+' and %XX decoded, in order.
Pairs decode_form(const std::string& text);
// The first value of `name`, or nothing.
std::optional<std::string> param(const Pairs& pairs, const std::string& name);

// The Unix time now, for the timestamp windows.
std::int64_t unix_now();

class FakeBase : public UnionFake {
  public:
    explicit FakeBase(const test_support::TlsFiles& tls);

    void set_products(std::vector<FakeProduct> products) override;
    void set_featured(std::vector<FakeProduct> products) override;
    void fail_next(Failure f) override;
    void set_latency(std::chrono::milliseconds latency) override;
    std::size_t calls(const std::string& method) const override;
    std::size_t calls() const override;
    std::string last_keyword() const override;
    std::vector<std::string> refusals() const override;

  protected:
    // Counts a call of `method`; the failure queued for it, if any (then used up).
    std::optional<Failure> take_call(const std::string& method);
    void refuse(std::string reason);
    void record_keyword(std::string keyword);
    // products[offset, offset + count) of the search list, or of the featured list.
    std::vector<FakeProduct> searched(std::size_t offset, std::size_t count) const;
    std::vector<FakeProduct> featured(std::size_t offset, std::size_t count) const;
    // The listed product with this id, from either list.
    std::optional<FakeProduct> product(const std::string& id) const;
    // A JSON answer, delayed by the latency set.
    test_support::Answer answer(int status, std::string body, const char* type = "application/json") const;
    // What a gateway in front of the platform answers when it breaks down: not JSON.
    test_support::Answer broken() const;

    test_support::FakeService service_;

  private:
    mutable std::mutex mutex_;
    std::vector<FakeProduct> products_;
    std::optional<std::vector<FakeProduct>> featured_;
    std::optional<Failure> failure_;
    std::chrono::milliseconds latency_{0};
    std::map<std::string, std::size_t> calls_;
    std::size_t all_calls_ = 0;
    std::string keyword_;
    std::vector<std::string> refusals_;
};

}  // namespace union_fakes
