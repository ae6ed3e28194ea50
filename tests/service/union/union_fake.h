// Loopback fakes of the platforms' affiliate APIs, over HTTPS with a test certificate, built from the
// platforms' documents: each checks every call's signature, timestamp window and required parameters as the
// documents state them, records why it refused a call, and answers in the documented shapes. One interface
// for all, so that a gateway test runs as a table over the platforms.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fake_service.h"

namespace union_fakes {

// A product as the fake lists it; each fake writes it in its platform's own units and kinds.
struct FakeProduct {
    std::string id;  // as the platform's link call takes it (JD and Douyin: decimal digits)
    std::string name;
    std::string shop;
    std::int64_t price_fen = 0;   // before the coupon
    std::int64_t coupon_fen = 0;  // 0: no coupon
    std::string sales;            // the platform's sales figure or text
    // A list price above the one paid, where the platform shows one (Taobao's reserve_price, Vipshop's
    // marketPrice); 0: twice the price.
    std::int64_t list_fen = 0;
    std::int64_t list_price_fen() const { return list_fen != 0 ? list_fen : 2 * price_fen; }
};

// What the fake answers to the next call, whichever method it names.
enum class Failure {
    signature,      // the documented answer to a bad signature
    credentials,    // an unknown or expired key or an unapproved position
    too_frequent,   // the platform's own rate limit
    arguments,      // an invalid parameter
    malformed,      // a body that is not JSON
    token_expired,  // Douyin: the access token has expired
};

class UnionFake {
  public:
    virtual ~UnionFake() = default;

    virtual const char* source() const = 0;  // "taobao", ...
    // The address for the platform's `gateway` key: https://127.0.0.1:PORT plus the API's path.
    virtual std::string gateway() const = 0;
    // The platform's made-up keys as TOML lines for its table (without backend, gateway, calls_per_second).
    virtual std::string keys_toml() const = 0;
    // The secrets among those keys: tests look for them in every output.
    virtual std::vector<std::string> secrets() const = 0;

    // What every keyword search answers: products[(page - 1) * page_size, page * page_size).
    virtual void set_products(std::vector<FakeProduct> products) = 0;
    // The featured list's products (the same when never set).
    virtual void set_featured(std::vector<FakeProduct> products) = 0;
    // The affiliate link the fake makes for a product (with its coupon where the platform gives one).
    virtual std::string link_for(const FakeProduct& p) const = 0;
    // The link the fake makes for an id that no search listed (the platform's single-id link call).
    virtual std::string link_for_id(const std::string& id) const = 0;

    virtual void fail_next(Failure f) = 0;
    virtual void set_latency(std::chrono::milliseconds latency) = 0;
    // On by default; off, calls are still counted but their requests are not kept, so that a benchmark
    // sending very many keeps the fake's memory flat.
    virtual void set_recording(bool on) = 0;

    // Calls received, by the platform's own method name ("taobao.tbk.dg.material.optional"), and in all.
    virtual std::size_t calls(const std::string& method) const = 0;
    virtual std::size_t calls() const = 0;
    // The keyword of the last search call, as received.
    virtual std::string last_keyword() const = 0;
    // Why each call that broke a documented rule was refused ("签名不符", "timestamp 超出 10 分钟"): a test
    // that expects the gateway to follow every rule checks that this stays empty.
    virtual std::vector<std::string> refusals() const = 0;
};

// A fake of the platform `source` serving with `tls` (a certificate for 127.0.0.1).
std::unique_ptr<UnionFake> make_fake(const std::string& source, const test_support::TlsFiles& tls);

}  // namespace union_fakes
