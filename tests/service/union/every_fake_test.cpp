// What every platform's fake and Api agree on alike, one table of platforms: a staged failure reads as its
// kind and is used once, and a staged latency holds every answer back.
#include <gtest/gtest.h>

#include <string>

#include "platform_fake_test.h"

namespace {

class EveryFake : public union_fakes::PlatformFakeTest, public ::testing::WithParamInterface<const char*> {
  protected:
    EveryFake() : PlatformFakeTest(GetParam()) {}

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(PlatformFakeTest::SetUp());
        fake_->set_products({{"1000120439", "连衣裙", "店 A", 2380, 300, "100"},
                             {"1000120440", "T 恤", "", 1999, 0, "3905"}});
    }
};

TEST_P(EveryFake, EachFailureReadsAsItsKindOnce) {
    expect_failures_read_as_their_kinds();
}

TEST_P(EveryFake, LatencyHoldsAnswersBack) {
    expect_latency_holds_answers();
}

// Douyin's calls need a token first; its own tests stage its failures.
INSTANTIATE_TEST_SUITE_P(Platforms, EveryFake, ::testing::Values("taobao", "jd", "pdd", "vip"),
                         [](const ::testing::TestParamInfo<const char*>& p) { return std::string(p.param); });

}  // namespace
