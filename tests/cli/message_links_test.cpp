// Finding the product links of a message as text: every form of every platform, where a link ends, what is
// not a link, Taobao passwords, and messages of any bytes.
#include "message_links.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using cli::links::Found;
using cli::links::Kind;

const char* kind_name(Kind k) {
    switch (k) {
        case Kind::product:
            return "product";
        case Kind::short_link:
            return "short";
        case Kind::no_goods_id:
            return "no-id";
        case Kind::password:
            return "password";
        case Kind::userinfo:
            return "userinfo";
    }
    return "?";
}

// "product jd 100 [item.jd.com/100.html]": the kind, the platform, the goods id and the text it covers.
std::string described(std::string_view message, const Found& f) {
    std::string s =
        std::string(kind_name(f.kind)) + " " + std::string(getdata::platform_info(f.platform).source);
    if (!f.goods_id.empty())
        s += " " + f.goods_id;
    if (!f.host.empty())
        s += " to " + f.host;
    return s + " [" + std::string(message.substr(f.offset, f.size)) + "]";
}

std::vector<std::string> found_in(std::string_view message) {
    std::vector<std::string> out;
    for (const Found& f : cli::links::find(message))
        out.push_back(described(message, f));
    return out;
}

struct Case {
    std::string message;
    std::vector<std::string> found;
};

void expect_all(const std::vector<Case>& cases) {
    for (const Case& c : cases)
        EXPECT_EQ(found_in(c.message), c.found) << c.message;
}

TEST(MessageLinks, EveryFormOfEveryPlatformWithOrWithoutScheme) {
    const std::vector<std::pair<std::string, std::string>> forms = {
        {"item.jd.com/100012043978.html", "jd 100012043978"},
        {"item.m.jd.com/product/100012043978.html", "jd 100012043978"},
        {"item.m.jd.com/ware/view.action?wareId=100012043978", "jd 100012043978"},
        {"item.taobao.com/item.htm?id=675839201234", "taobao 675839201234"},
        {"detail.tmall.com/item.htm?id=612345678901", "taobao 612345678901"},
        {"detail.m.tmall.com/item.htm?id=612345678901", "taobao 612345678901"},
        {"h5.m.taobao.com/awp/core/detail.htm?id=612345678901", "taobao 612345678901"},
        {"mobile.yangkeduo.com/goods.html?goods_id=300000000123", "pdd 300000000123"},
        {"mobile.yangkeduo.com/goods1.html?goods_id=300000000123", "pdd 300000000123"},
        {"mobile.yangkeduo.com/goods2.html?goods_id=300000000123", "pdd 300000000123"},
        {"yangkeduo.com/goods.html?goods_id=9223372036854775808", "pdd 9223372036854775808"},
        {"detail.vip.com/detail-1710613449-6919421588457459945.html", "vip 6919421588457459945"},
        {"m.vip.com/product-1710613449-6919421588457459945.html", "vip 6919421588457459945"},
        {"haohuo.jinritemai.com/views/product/item2?id=3400000000123456789", "douyin 3400000000123456789"},
        {"haohuo.jinritemai.com/ecommerce/trade/detail/index.html?id=34000000001", "douyin 34000000001"},
        // The reference service's Taobao ids are opaque text; the id goes as the link gives it.
        {"item.taobao.com/item.htm?id=AbCdEf2345-1z", "taobao AbCdEf2345-1z"},
    };
    for (const auto& [form, expected] : forms) {
        for (const char* scheme : {"", "http://", "https://", "HTTPS://"}) {
            const std::string link = std::string(scheme) + form;
            EXPECT_EQ(found_in("看这个 " + link + " 很划算"),
                      std::vector<std::string>{"product " + expected + " [" + link + "]"});
        }
    }
}

TEST(MessageLinks, ShortLinksOfEachPlatform) {
    expect_all({
        {"https://u.jd.com/AbC1dEf", {"short jd [https://u.jd.com/AbC1dEf]"}},
        {"3.cn/1a2B-cD", {"short jd [3.cn/1a2B-cD]"}},
        {"https://m.tb.cn/h.5XyZ?tk=abc", {"short taobao [https://m.tb.cn/h.5XyZ?tk=abc]"}},
        {"e.tb.cn/h.T1a2b3", {"short taobao [e.tb.cn/h.T1a2b3]"}},
        {"https://s.click.taobao.com/t?e=m%3D2%26s",
         {"short taobao [https://s.click.taobao.com/t?e=m%3D2%26s]"}},
        {"p.pinduoduo.com/AbCdEf", {"short pdd [p.pinduoduo.com/AbCdEf]"}},
        {"https://v.douyin.com/iRNBho6u/", {"short douyin [https://v.douyin.com/iRNBho6u/]"}},
        // A port, as a short link served on loopback has one.
        {"https://u.jd.com:8443/abc", {"short jd [https://u.jd.com:8443/abc]"}},
        {"U.JD.COM:8443/abc。", {"short jd [U.JD.COM:8443/abc]"}},
        // On a short link host but not in the short form: reported, never followed.
        {"m.tb.cn/abc", {"no-id taobao [m.tb.cn/abc]"}},
        {"https://u.jd.com/", {"no-id jd [https://u.jd.com/]"}},
    });
}

TEST(MessageLinks, HostsInAnyCaseAndPorts) {
    expect_all({
        {"HTTP://ITEM.JD.COM/100.html", {"product jd 100 [HTTP://ITEM.JD.COM/100.html]"}},
        {"Item.Taobao.Com/item.htm?id=7", {"product taobao 7 [Item.Taobao.Com/item.htm?id=7]"}},
        {"item.jd.com:80/100.html", {"product jd 100 [item.jd.com:80/100.html]"}},
        {"https://item.jd.com./100.html", {"product jd 100 [https://item.jd.com./100.html]"}},
    });
}

// The host is what follows the user name and password; a link that has them is never a platform's product
// or short link, whichever side of the "@" names the platform.
TEST(MessageLinks, UserNameBeforeTheHost) {
    expect_all({
        {"https://item.jd.com:80@evil.example/1000.html",
         {"userinfo jd to evil.example [https://item.jd.com:80@evil.example/1000.html]"}},
        {"item.jd.com:@evil.example/1000.html",
         {"userinfo jd to evil.example [item.jd.com:@evil.example/1000.html]"}},
        {"http://u.jd.com:x@127.0.0.1:8080/x",
         {"userinfo jd to 127.0.0.1 [http://u.jd.com:x@127.0.0.1:8080/x]"}},
        {"https://user:pw@item.jd.com/100.html",
         {"userinfo jd to item.jd.com [https://user:pw@item.jd.com/100.html]"}},
        // Without a scheme, a word before the "@" makes an e-mail address, no link.
        {"看 user:pw@item.jd.com/100.html", {}},
        {"https://a@b@u.jd.com/x", {"userinfo jd to u.jd.com [https://a@b@u.jd.com/x]"}},
        // Neither side is a platform's host: no link of theirs.
        {"https://user:pw@evil.example/1000.html", {}},
        // An "@" after the host is part of the path or query.
        {"item.jd.com/100.html?from=a@b", {"product jd 100 [item.jd.com/100.html?from=a@b]"}},
    });
    EXPECT_FALSE(cli::links::product_page("https://item.jd.com:80@evil.example/1000.html"));
    EXPECT_FALSE(cli::links::product_page("https://x@item.jd.com/1000.html"));
}

TEST(MessageLinks, TheIdParameterExactlyWhereverItStands) {
    expect_all({
        {"item.taobao.com/item.htm?spm=a1z10.3-c.w4002.1&id=123&ns=1#detail",
         {"product taobao 123 [item.taobao.com/item.htm?spm=a1z10.3-c.w4002.1&id=123&ns=1#detail]"}},
        {"detail.tmall.com/item.htm?id=123&skuId=4567890123456&spm=a.b",
         {"product taobao 123 [detail.tmall.com/item.htm?id=123&skuId=4567890123456&spm=a.b]"}},
        {"detail.tmall.com/item.htm?skuId=456&xid=5&id=123",
         {"product taobao 123 [detail.tmall.com/item.htm?skuId=456&xid=5&id=123]"}},
        {"item.m.jd.com/ware/view.action?skuId=1&wareId=2",
         {"product jd 2 [item.m.jd.com/ware/view.action?skuId=1&wareId=2]"}},
        {"mobile.yangkeduo.com/goods.html?_wv=1&goods_id=5&refer_goods_id=6",
         {"product pdd 5 [mobile.yangkeduo.com/goods.html?_wv=1&goods_id=5&refer_goods_id=6]"}},
        {"haohuo.jinritemai.com/x?origin_type=604&id=77&b_id=8",
         {"product douyin 77 [haohuo.jinritemai.com/x?origin_type=604&id=77&b_id=8]"}},
        // Only the parameter called id names the product: skuId, spm or an id in the fragment do not.
        {"item.taobao.com/item.htm?skuId=456&spm=a1z.id=9#id=3",
         {"no-id taobao [item.taobao.com/item.htm?skuId=456&spm=a1z.id=9#id=3]"}},
        {"item.taobao.com/item.htm?id=", {"no-id taobao [item.taobao.com/item.htm?id=]"}},
        {"item.taobao.com/other.htm?id=5", {"no-id taobao [item.taobao.com/other.htm?id=5]"}},
        {"https://item.jd.com/", {"no-id jd [https://item.jd.com/]"}},
        {"item.jd.com/a/1.html", {"no-id jd [item.jd.com/a/1.html]"}},
        {"detail.vip.com/detail-1-x.html", {"no-id vip [detail.vip.com/detail-1-x.html]"}},
        {"mobile.yangkeduo.com/goods3.html?goods_id=5",
         {"no-id pdd [mobile.yangkeduo.com/goods3.html?goods_id=5]"}},
    });
}

TEST(MessageLinks, ALinkEndsWhereChatClientsEndIt) {
    const std::string link = "https://item.jd.com/100012043978.html";
    const std::vector<std::string> expected = {"product jd 100012043978 [" + link + "]"};
    for (const std::string after : {"，",
                                    "。",
                                    "！",
                                    "？",
                                    "；",
                                    "、",
                                    "）",
                                    "」",
                                    "》",
                                    "】",
                                    "：",
                                    "…",
                                    "买它",
                                    ",",
                                    ".",
                                    "!",
                                    "?",
                                    ";",
                                    ":",
                                    "'",
                                    ")",
                                    "]",
                                    ">",
                                    "\"",
                                    " ",
                                    "\t",
                                    "\r\n",
                                    "\n",
                                    "\xE3\x80\x80" /* ideographic space */,
                                    ".)",
                                    "!!",
                                    "?!",
                                    ""}) {
        EXPECT_EQ(found_in("链接：" + link + after + "包邮"), expected) << after;
    }
    for (const std::string before : {"(", "（", "【", "[", "<", "\"", "'", ":", "=", "链接", "\xEF\xBB\xBF"})
        EXPECT_EQ(found_in(before + link + " 包邮"), expected) << before;
    // Punctuation inside a link, and a bracket that the link opened itself, stay in it.
    expect_all({
        {"(item.taobao.com/item.htm?id=5&t=(a)).",
         {"product taobao 5 [item.taobao.com/item.htm?id=5&t=(a)]"}},
        {"item.taobao.com/item.htm?id=A.b,c!d.",
         {"product taobao A.b,c!d [item.taobao.com/item.htm?id=A.b,c!d]"}},
    });
}

TEST(MessageLinks, SeveralLinksOnALineAndAcrossLinesInOrder) {
    const std::string message =
        "\xEF\xBB\xBF今日好价：item.jd.com/1.html，https://u.jd.com/Ab 和 ￥AbCd1234xyZ￥\r\n"
        "第二件 detail.vip.com/detail-2-3.html；第三件(yangkeduo.com/goods.html?goods_id=4)\r\n"
        "最后 haohuo.jinritemai.com/p?id=5\n";
    const std::vector<std::string> expected = {
        "product jd 1 [item.jd.com/1.html]",
        "short jd [https://u.jd.com/Ab]",
        "password taobao [￥AbCd1234xyZ￥]",
        "product vip 3 [detail.vip.com/detail-2-3.html]",
        "product pdd 4 [yangkeduo.com/goods.html?goods_id=4]",
        "product douyin 5 [haohuo.jinritemai.com/p?id=5]",
    };
    EXPECT_EQ(found_in(message), expected);
}

TEST(MessageLinks, OtherShopsAndNearMissesAreNoLinks) {
    for (const std::string message : {
             "https://www.amazon.cn/dp/B0123456",
             "https://shop.example.com/item.htm?id=5",
             "www.jd.com/100.html",
             "jd.com/100.html",
             "notitem.jd.com/100.html",
             "item.jd.com.example.com/100.html",
             "item-jd.com/100.html",
             "ftp://item.jd.com/100.html",
             "file://item.jd.com/100.html",
             "https://example.com/go?to=item.jd.com/100.html",
             "example.com/go?to=https://item.jd.com/100.html",
             "someone@item.jd.com",
             "docs/item.jd.com/100.html",
             "item_jd.com/1.html",
             "一段没有链接的文字。",
             "",
         }) {
        EXPECT_EQ(found_in(message), std::vector<std::string>{}) << message;
    }
}

TEST(MessageLinks, TaobaoPasswordsBetweenCurrencySigns) {
    expect_all({
        {"复制￥AbCd1234xyZ￥打开淘宝", {"password taobao [￥AbCd1234xyZ￥]"}},
        {"$AbCd1234xyZ$", {"password taobao [$AbCd1234xyZ$]"}},
        {"€Xo5jcT6yfeg€ ₤Yq7Y2XnlLzm₤ ¥Yq7Y2XnlLzm¥",
         {"password taobao [€Xo5jcT6yfeg€]", "password taobao [₤Yq7Y2XnlLzm₤]",
          "password taobao [¥Yq7Y2XnlLzm¥]"}},
        {"￥Xo5jcT6yfeg$", {"password taobao [￥Xo5jcT6yfeg$]"}},
        // Prices and short or overlong texts are none.
        {"原价￥199，券后￥99", {}},
        {"￥1999999￥", {}},
        {"$abc1$", {}},
        {"￥" + std::string(41, 'a') + "￥", {}},
        {"￥AbCd 1234￥", {}},
        {"AbCd1234xyZ￥", {}},
    });
}

TEST(MessageLinks, AnyBytesAtAllWithExactOffsets) {
    const std::string message = std::string("\xFF\xFE\xC3") + "item.jd.com/1.html" + "\xE6\x89" +
                                std::string(1, '\0') + "u.jd.com/x" + "\xC0\xAF" + "item.jd.com/2.html\x80";
    const std::vector<Found> found = cli::links::find(message);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].offset, 3u);
    EXPECT_EQ(found[0].goods_id, "1");
    EXPECT_EQ(message.substr(found[1].offset, found[1].size), "u.jd.com/x");
    EXPECT_EQ(message.substr(found[2].offset, found[2].size), "item.jd.com/2.html");
}

TEST(MessageLinks, AMegabyteMessageFindsItsLinks) {
    std::string message;
    const std::string filler = "这是一段很长的商品介绍，没有链接。Plain words, numbers 3.14 and a.b.c too! ";
    while (message.size() < (1u << 20))
        message += filler;
    message += "item.jd.com/42.html";
    const std::string long_word(1u << 20, 'a');
    const std::string dotted = [] {
        std::string s;
        while (s.size() < (1u << 20))
            s += "a.";
        return s;
    }();
    EXPECT_EQ(found_in(message), std::vector<std::string>{"product jd 42 [item.jd.com/42.html]"});
    EXPECT_EQ(found_in(long_word + " item.jd.com/1.html"),
              std::vector<std::string>{"product jd 1 [item.jd.com/1.html]"});
    EXPECT_EQ(found_in(dotted + " item.jd.com/1.html"),
              std::vector<std::string>{"product jd 1 [item.jd.com/1.html]"});
    EXPECT_EQ(found_in("item.jd.com/1.html" + std::string(1u << 20, ')')),
              std::vector<std::string>{"product jd 1 [item.jd.com/1.html]"});
}

TEST(MessageLinks, ProductPageOfAWholeAddress) {
    const auto page = cli::links::product_page("https://item.jd.com:8443/100.html?x=1");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->platform, getdata::Platform::Jd);
    EXPECT_EQ(page->goods_id, "100");
    EXPECT_TRUE(cli::links::product_page("http://detail.tmall.com/item.htm?id=5"));
    for (const char* other :
         {"https://u.jd.com/abc", "https://www.jd.com/", "https://item.jd.com/", "ftp://item.jd.com/1.html",
          "file:///item.jd.com/1.html", "https://example.com/item.jd.com/1.html"})
        EXPECT_FALSE(cli::links::product_page(other)) << other;
}

}  // namespace
