// The five platforms' own affiliate APIs for the gateway's end-to-end test: the loopback fakes over HTTPS
// with a test certificate, each listing one page of products of its own ("抖音测试手机 1" ...), and a
// configuration that puts every platform on its fake.
//
//   e2e_union_fakes DIR
//
// It writes DIR/gateway.toml (mode 0600) and DIR/products.txt (every goods name listed, one a line), prints
// "ready DIR/gateway.toml" once the fakes serve, then one line per call a fake receives:
//   call SOURCE search|link|other METHOD
// and on SIGTERM or SIGINT one line per call a fake refused ("refused SOURCE WHY"). It exits 0 when no fake
// refused a call, 1 otherwise.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "certificates.h"
#include "union_fake.h"

namespace {

// As many as one page of the window's search asks for.
constexpr int page_size = 20;

struct Platform {
    const char* source;
    const char* label;
    // The methods the fake counts, by what they do for a search cycle.
    std::vector<std::pair<const char*, const char*>> methods;
};

const std::vector<Platform>& platforms() {
    static const std::vector<Platform> list = {
        {"taobao",
         "淘宝",
         {{"search", "taobao.tbk.dg.material.optional"},
          {"link", "taobao.tbk.item.convert"},
          {"other", "taobao.tbk.dg.optimus.material"}}},
        {"pdd",
         "拼多多",
         {{"search", "pdd.ddk.goods.search"},
          {"link", "pdd.ddk.goods.promotion.url.generate"},
          {"link", "pdd.ddk.goods.zs.unit.url.gen"},
          {"other", "pdd.ddk.goods.recommend.get"}}},
        {"jd",
         "京东",
         {{"search", "jd.union.open.goods.query"},
          {"link", "jd.union.open.promotion.common.get"},
          {"other", "jd.union.open.goods.jingfen.query"}}},
        {"vip", "唯品会", {{"search", "query"}, {"link", "genByGoodsId"}, {"other", "goodsList"}}},
        {"douyin",
         "抖音",
         {{"search", "buyin.kolMaterialsProductsSearch"},
          {"link", "buyin.kolProductShare"},
          {"other", "token.create"},
          {"other", "token.refresh"}}},
    };
    return list;
}

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

std::vector<union_fakes::FakeProduct> page_of(const Platform& p, int index) {
    // JD's and Douyin's ids are integers (Douyin's beyond 2^53); the others' are text.
    const std::string source = p.source;
    std::vector<union_fakes::FakeProduct> list;
    for (int i = 1; i <= page_size; ++i) {
        std::string id = source == "douyin" ? std::to_string(3512345678901234000LL + i)
                         : source == "jd"   ? std::to_string(100012043900LL + i)
                                            : source + "-e2e-" + std::to_string(i);
        list.push_back({id, std::string(p.label) + "测试手机 " + std::to_string(i),
                        std::string(p.label) + "测试店", 100000 + 100 * index + i, i % 2 == 0 ? 1000 : 0,
                        std::to_string(50 * i)});
    }
    return list;
}

// Written whole with the owner's permissions only: the configuration holds the platforms' secrets.
bool write_private(const std::string& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return ::close(fd) == 0;
}

// Says each call that arrived since the last look; `seen` keeps the counts already said.
void say_new_calls(const std::vector<std::unique_ptr<union_fakes::UnionFake>>& fakes,
                   std::map<std::string, std::size_t>& seen) {
    for (std::size_t f = 0; f < fakes.size(); ++f) {
        const Platform& p = platforms()[f];
        std::size_t known = 0;
        for (const auto& [kind, method] : p.methods) {
            const std::size_t n = fakes[f]->calls(method);
            known += n;
            for (std::size_t& said = seen[std::string(p.source) + " " + method]; said < n; ++said) {
                say(std::string("call ") + p.source + " " + kind + " " + method);
            }
        }
        // A method this list does not know still shows.
        const std::size_t unknown = fakes[f]->calls() - known;
        for (std::size_t& said = seen[std::string(p.source) + " ?"]; said < unknown; ++said) {
            say(std::string("call ") + p.source + " other ?");
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: e2e_union_fakes DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    // Every thread of the fakes inherits the blocked signals, so that only sigtimedwait below sees them.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    test_support::Certificates certs;
    const test_support::TlsFiles tls = certs.make("union");
    if (!certs.ok()) {
        std::fprintf(stderr, "e2e_union_fakes: the test certificate could not be made\n");
        return 2;
    }
    std::vector<std::unique_ptr<union_fakes::UnionFake>> fakes;
    std::string toml = "[service]\nca_file = \"" + tls.cert_file + "\"\n";
    std::string names;
    for (std::size_t i = 0; i < platforms().size(); ++i) {
        const Platform& p = platforms()[i];
        fakes.push_back(union_fakes::make_fake(p.source, tls));
        const auto products = page_of(p, static_cast<int>(i));
        fakes.back()->set_products(products);
        for (const auto& product : products) {
            names += product.name + "\n";
        }
        toml += std::string("\n[") + p.source + "]\nbackend = \"union\"\ngateway = \"" +
                fakes.back()->gateway() + "\"\n" + fakes.back()->keys_toml();
    }
    const std::string config = dir + "/gateway.toml";
    if (!write_private(config, toml) || !write_private(dir + "/products.txt", names)) {
        std::fprintf(stderr, "e2e_union_fakes: cannot write into %s\n", dir.c_str());
        return 2;
    }
    say("ready " + config);

    std::map<std::string, std::size_t> seen;
    const timespec look_again{0, 20 * 1000 * 1000};
    while (sigtimedwait(&stop, nullptr, &look_again) < 0) {
        say_new_calls(fakes, seen);
    }
    say_new_calls(fakes, seen);
    bool refused = false;
    for (std::size_t f = 0; f < fakes.size(); ++f) {
        for (const std::string& why : fakes[f]->refusals()) {
            say(std::string("refused ") + platforms()[f].source + " " + why);
            refused = true;
        }
    }
    say(refused ? "refusals" : "no refusals");
    return refused ? 1 : 0;
}
