#include "fake_base.h"
namespace union_fakes {
std::unique_ptr<UnionFake> make_jd_fake(const test_support::TlsFiles&) {
    return nullptr;
}
}  // namespace union_fakes
