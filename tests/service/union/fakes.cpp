#include <functional>
#include <map>

#include "union_fake.h"

namespace union_fakes {

// Each platform's fake file defines its maker.
using Maker = std::function<std::unique_ptr<UnionFake>(const test_support::TlsFiles&)>;
std::unique_ptr<UnionFake> make_douyin_fake(const test_support::TlsFiles& tls);
std::unique_ptr<UnionFake> make_taobao_fake(const test_support::TlsFiles& tls);
std::unique_ptr<UnionFake> make_jd_fake(const test_support::TlsFiles& tls);
std::unique_ptr<UnionFake> make_pdd_fake(const test_support::TlsFiles& tls);
std::unique_ptr<UnionFake> make_vip_fake(const test_support::TlsFiles& tls);

std::unique_ptr<UnionFake> make_fake(const std::string& source, const test_support::TlsFiles& tls) {
    static const std::map<std::string, Maker> makers = {
        {"douyin", make_douyin_fake}, {"taobao", make_taobao_fake}, {"jd", make_jd_fake},
        {"pdd", make_pdd_fake},       {"vip", make_vip_fake},
    };
    const auto it = makers.find(source);
    return it == makers.end() ? nullptr : it->second(tls);
}

}  // namespace union_fakes
