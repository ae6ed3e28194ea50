// libcurl's loading with the first HTTP session: nothing of it is in the process before, and sessions that
// threads open at the same moment all work (the five platform workers of a first search do just that). A
// binary of its own, so that no other test has loaded libcurl first.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "fake_service.h"
#include "getdata/http.h"
#include "libraries.h"

namespace {

using test_support::libcurl_mapped;

TEST(HttpFirstUse, LoadedByTheFirstSessionsOfThreadsStartingTogether) {
    ASSERT_FALSE(libcurl_mapped()) << "libcurl is loaded before any HTTP session";
    test_support::FakeService fake;
    fake.on("/p", [](const test_support::RecordedRequest&) { return test_support::Answer{200, "{}"}; });

    constexpr int threads = 8;
    std::vector<getdata::http::Response> responses(threads);
    std::vector<std::thread> running;
    for (int i = 0; i < threads; ++i) {
        running.emplace_back([&, i] {
            getdata::http::Session session;
            responses[i] = session.post_json(fake.base_url() + "/p", "{}");
        });
    }
    for (std::thread& t : running) {
        t.join();
    }
    for (const getdata::http::Response& r : responses) {
        EXPECT_TRUE(r.ok()) << r.error;
        EXPECT_EQ(r.status, 200);
    }
    EXPECT_EQ(fake.requests().size(), std::size_t{threads});
    EXPECT_TRUE(libcurl_mapped());
}

}  // namespace
