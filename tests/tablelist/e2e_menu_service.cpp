// The affiliate service of the row menu's end-to-end test, on the program's built-in address: JD lists three
// products whose rows the menu treats differently, the other platforms list nothing.
//   1001  every field, a web link, a green thumbnail
//   1002  no link (the conversion answer holds none)
//   1003  a javascript: link
// It prints "listening" once it answers, then one line per search and thumbnail request, and ends on SIGTERM
// or SIGINT.
//
//   e2e_menu_service PORT THUMBNAIL.png
#include <signal.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "fake_service.h"

namespace {

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

std::string member(const std::string& body, const std::string& key) {
    const std::size_t at = body.find("\"" + key + "\":");
    if (at == std::string::npos) {
        return {};
    }
    std::size_t start = at + key.size() + 3;
    start += body[start] == '"' ? 1 : 0;
    return body.substr(start, body.find_first_of("\",}", start) - start);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: e2e_menu_service PORT THUMBNAIL.png\n");
        return 2;
    }
    std::ifstream file(argv[2], std::ios::binary);
    const std::string thumbnail((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Every thread of the service inherits the blocked signals, so that only sigwait below sees them.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    test_support::FakeService service(test_support::FixedPort{std::stoi(argv[1])});
    const std::string thumb_url = service.url("/img/green.png");
    service.on("/union/search", [&](const test_support::RecordedRequest& r) {
        const std::string source = member(r.body, "source");
        say("search " + source);
        if (source != "jd") {
            return test_support::Answer{200, R"({"code":0,"data":[]})"};
        }
        return test_support::Answer{
            200,
            R"({"code":0,"data":[)"
            R"({"goodsId":1001,"goodsName":"无线鼠标 静音版","shopName":"罗技京东自营旗舰店","marketPrice":129,"price":99.9,"sales_tip":"月销5万+","goodsThumbUrl":")" +
                thumb_url +
                R"("},)"
                R"({"goodsId":1002,"goodsName":"机械键盘","shopName":"键盘店","marketPrice":299,"price":399,"sales_tip":320,"goodsThumbUrl":")" +
                thumb_url +
                R"("},)"
                R"({"goodsId":1003,"goodsName":"保温杯","shopName":"杯子店","price":39})"
                R"(]})"};
    });
    service.on("/union/convert", [](const test_support::RecordedRequest& r) {
        const std::string id = member(r.body, "goodsId");
        if (id == "1001") {
            return test_support::Answer{200, R"({"code":0,"data":{"url":"https://u.jd.com/aB3dE9x"}})"};
        }
        if (id == "1003") {
            return test_support::Answer{200, R"json({"code":0,"data":{"url":"javascript:alert(1)"}})json"};
        }
        return test_support::Answer{200, R"({"code":0,"data":{}})"};
    });
    service.on("/img/green.png", [&](const test_support::RecordedRequest&) {
        say("thumbnail");
        return test_support::Answer{200, thumbnail, "image/png"};
    });
    say("listening");
    int signal_number = 0;
    sigwait(&stop, &signal_number);
    return 0;
}
