// Share texts and posters of the built mihuotong-cli against a loopback fake of the affiliate service: the
// text output exactly, poster files named by place and platform, each holding its row's link (zbarimg) and
// thumbnail (by colour), rows without a link skipped with a reason, failures in the exit status, drawing
// without a display in the C locale, and a system without a Chinese font refused rather than drawn in boxes.
#include <gtest/gtest.h>
#include <png.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "child_process.h"
#include "fake_service.h"
#include "json_output.h"
#include "qr_read.h"

namespace {

namespace fs = std::filesystem;

const std::string cli_path = MIHUOTONG_CLI_PATH;

// One product as the fake lists it, and what its conversion answers.
struct Item {
    std::string name;
    std::string link;              // empty: the conversion answer holds no link
    std::string thumbnail_colour;  // a served PNG of this colour ("#RRGGBB"); empty: no thumbnail address
    std::string sales_tip = "月销1万+";
};

// A solid PNG of `colour`, 400 by 200, through libpng.
std::string solid_png(const std::string& colour) {
    const auto channel = [&](int i) {
        return static_cast<unsigned char>(std::stoi(colour.substr(1 + 2 * i, 2), nullptr, 16));
    };
    std::vector<unsigned char> pixels;
    for (int i = 0; i < 400 * 200; ++i) {
        pixels.insert(pixels.end(), {channel(0), channel(1), channel(2)});
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = 400;
    image.height = 200;
    image.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
    std::string out(size, '\0');
    png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr);
    return out;
}

// The colour of one pixel of a PNG file, "#RRGGBB".
std::string colour_at(const fs::path& png, int x, int y) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, png.c_str()) == 0) {
        return "<unreadable>";
    }
    image.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
    png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr);
    const std::size_t at = (static_cast<std::size_t>(y) * image.width + x) * 3;
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", pixels[at], pixels[at + 1], pixels[at + 2]);
    return text;
}

// A fake affiliate service whose platforms list the given items, in order.
class Catalogue {
  public:
    explicit Catalogue(std::map<std::string, std::vector<Item>> items) : items_(std::move(items)) {
        const auto list = [this](const test_support::RecordedRequest& r) { return answer_list(r); };
        fake_.on("/union/search", list);
        fake_.on("/union/jingxuan", list);
        fake_.on("/union/convert",
                 [this](const test_support::RecordedRequest& r) { return answer_convert(r); });
        for (const auto& [source, list_items] : items_) {
            for (const Item& item : list_items) {
                if (!item.thumbnail_colour.empty()) {
                    fake_.on(thumbnail_path(item),
                             test_support::Answer{200, solid_png(item.thumbnail_colour), "image/png"});
                }
            }
        }
    }
    std::string url() const { return fake_.base_url(); }
    std::size_t requests() const { return fake_.requests().size(); }

  private:
    static std::string thumbnail_path(const Item& item) {
        return "/img/" + item.thumbnail_colour.substr(1) + ".png";
    }

    static std::string member(const std::string& body, const std::string& key) {
        const std::size_t at = body.find("\"" + key + "\":");
        if (at == std::string::npos) {
            return {};
        }
        std::size_t start = at + key.size() + 3;
        if (body[start] == '"') {
            ++start;
        }
        return body.substr(start, body.find_first_of("\",}", start) - start);
    }

    test_support::Answer answer_list(const test_support::RecordedRequest& r) const {
        const std::string source = member(r.body, "source");
        std::string data;
        const auto it = items_.find(source);
        for (std::size_t i = 0; it != items_.end() && i < it->second.size(); ++i) {
            const Item& item = it->second[i];
            data += std::string(data.empty() ? "" : ",") + "{\"goodsId\":" + std::to_string(100 + i) +
                    ",\"goodsName\":\"" + item.name + "\",\"shopName\":\"" + source +
                    "店\",\"marketPrice\":19.9,\"price\":9.9,\"sales_tip\":\"" + item.sales_tip + "\"" +
                    (item.thumbnail_colour.empty()
                         ? ""
                         : ",\"goodsThumbUrl\":\"" + fake_.url(thumbnail_path(item)) + "\"") +
                    "}";
        }
        return {200, "{\"code\":0,\"data\":[" + data + "]}"};
    }

    test_support::Answer answer_convert(const test_support::RecordedRequest& r) const {
        const std::string source = member(r.body, "source");
        const std::size_t index = std::stoul(member(r.body, "goodsId")) - 100;
        const Item& item = items_.at(source).at(index);
        if (item.link.empty()) {
            return {200, "{\"code\":0,\"data\":{}}"};
        }
        return {200, "{\"code\":0,\"data\":{\"url\":\"" + item.link + "\",\"short_click_url\":\"" +
                         item.link + "\",\"click_url\":\"" + item.link + "\"}}"};
    }

    const std::map<std::string, std::vector<Item>> items_;
    test_support::FakeService fake_;
};

// An environment variable set (or removed, with no value) for the child processes of one test.
class Environment {
  public:
    Environment(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = ::getenv(name)) {
            old_ = old;
        }
        value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
    }
    ~Environment() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

  private:
    const char* name_;
    std::optional<std::string> old_;
};

std::set<std::string> files_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

bool has(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
}

const std::string green = "#2E8B57", blue = "#1E50C8";

// Posters named by the row's place in the output and its platform; a row without a link keeps its place,
// gets no file and a reason; each file holds the link and the thumbnail of the row at its place.
TEST(Posters, OnePerRowWithALinkNamedByPlaceAndPlatform) {
    Catalogue service(
        {{"jd", {{"鼠标", "https://u.jd.com/a", green}, {"键盘", "", green}}},
         {"pdd", {{"杯子", "https://p.pdd.cn/b?x=1&y=2", blue}, {"水壶", "https://p.pdd.cn/c", ""}}}});
    qr_read::TempDir dir;
    const fs::path posters = dir.path() / "新建 海报";
    const auto r =
        test_support::run(cli_path, {"search", "--platform", "jd,pdd", "--format", "json", "--service",
                                     service.url(), "--posters", posters.string(), "x"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err, "第 2 行（京东）没有购买链接，不生成海报\n");
    EXPECT_EQ(files_in(posters), (std::set<std::string>{"001-jd.png", "003-pdd.png", "004-pdd.png"}));

    const auto rows = json_output::objects(r.out, {"goods_name", "purchase_link"});
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[1][1], "<null>");
    const std::map<std::string, std::size_t> place{{"001-jd.png", 0}, {"003-pdd.png", 2}, {"004-pdd.png", 3}};
    for (const auto& [name, index] : place) {
        SCOPED_TRACE(name);
        EXPECT_EQ(qr_read::scan(posters / name), rows[index][1]);
    }
    EXPECT_EQ(colour_at(posters / "001-jd.png", 375, 375), green);
    EXPECT_EQ(colour_at(posters / "003-pdd.png", 375, 375), blue);
    // No thumbnail: the picture area is no thumbnail's colour, and no white.
    const std::string stand_in = colour_at(posters / "004-pdd.png", 10, 10);
    EXPECT_NE(stand_in, "#FFFFFF");
    EXPECT_NE(stand_in, blue);

    // Run again into the same directory: the files are replaced, nothing else is left beside them.
    const auto again = test_support::run(cli_path, {"search", "--platform", "jd,pdd", "--service",
                                                    service.url(), "--posters", posters.string(), "x"});
    EXPECT_EQ(again.exit_status, 0) << again.err;
    EXPECT_EQ(files_in(posters).size(), 3u);
}

TEST(Posters, FeaturedListsToo) {
    Catalogue service({{"pdd", {{"杯子", "https://p.pdd.cn/b", blue}}}});
    qr_read::TempDir dir;
    const auto r = test_support::run(cli_path, {"featured", "--platform", "pdd", "--service", service.url(),
                                                "--posters", dir.path().string()});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(files_in(dir.path()), (std::set<std::string>{"001-pdd.png"}));
    EXPECT_EQ(qr_read::scan(dir.path() / "001-pdd.png"), "https://p.pdd.cn/b");
}

// A poster that cannot be made fails the run; the others are still written.
TEST(Posters, FailedPosterFailsTheRun) {
    const std::string too_long = "https://u.jd.com/" + std::string(3000, 'a');
    Catalogue service({{"jd", {{"鼠标", too_long, green}, {"键盘", "https://u.jd.com/k", green}}}});
    qr_read::TempDir dir;
    const auto r = test_support::run(cli_path, {"search", "--platform", "jd", "--service", service.url(),
                                                "--posters", dir.path().string(), "x"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_TRUE(has(r.err, "第 1 行（京东）的海报没有生成：购买链接无法生成二维码：")) << r.err;
    EXPECT_EQ(files_in(dir.path()), (std::set<std::string>{"002-jd.png"}));
}

// Before any request: a directory that cannot be made ends the run.
TEST(Posters, DirectoryThatCannotBeMade) {
    Catalogue service({{"jd", {{"鼠标", "https://u.jd.com/a", green}}}});
    qr_read::TempDir dir;
    std::ofstream(dir.path() / "file") << "x";
    const auto r =
        test_support::run(cli_path, {"search", "--platform", "jd", "--service", service.url(), "--posters",
                                     (dir.path() / "file" / "posters").string(), "x"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_TRUE(has(r.err, "无法创建海报目录")) << r.err;
    EXPECT_EQ(service.requests(), 0u);
}

// The command line draws without a display, whatever the locale and the Qt platform asked for: the Chinese
// reads back by OCR.
TEST(Posters, DrawnWithoutDisplayInTheCLocale) {
    Catalogue service({{"jd", {{"荣耀手机", "https://u.jd.com/a", green}}}});
    qr_read::TempDir dir;
    const Environment no_display("DISPLAY", std::nullopt), no_wayland("WAYLAND_DISPLAY", std::nullopt),
        platform("QT_QPA_PLATFORM", "xcb"), lang("LANG", "C"), all("LC_ALL", "C");
    const auto r = test_support::run(cli_path, {"search", "--platform", "jd", "--service", service.url(),
                                                "--posters", dir.path().string(), "x"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const auto ocr =
        test_support::run(TESSERACT_PATH, {(dir.path() / "001-jd.png").string(), "-", "-l", "chi_sim"}, 120);
    std::string text;
    for (char c : ocr.out) {
        text += c == ' ' || c == '\n' ? "" : std::string(1, c);
    }
    EXPECT_TRUE(has(text, "扫码购买")) << text;
    EXPECT_TRUE(has(text, "荣耀手机")) << text;
}

// Without a font for Chinese the poster is refused with the reason, never drawn in boxes.
TEST(Posters, NoChineseFontNoPoster) {
    Catalogue service({{"jd", {{"鼠标", "https://u.jd.com/a", green}}}});
    qr_read::TempDir dir;
    const fs::path fonts = dir.path() / "fonts", posters = dir.path() / "posters";
    fs::create_directories(fonts);
    // Only DejaVu: fonts, but none for Chinese.
    std::ofstream(dir.path() / "fonts.conf")
        << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
        << "<dir>/usr/share/fonts/truetype/dejavu</dir>\n<cachedir>" << (dir.path() / "cache").string()
        << "</cachedir>\n</fontconfig>\n";
    const Environment config("FONTCONFIG_FILE", (dir.path() / "fonts.conf").string());
    const auto r = test_support::run(cli_path, {"search", "--platform", "jd", "--service", service.url(),
                                                "--posters", posters.string(), "x"});
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_TRUE(has(r.err, "第 1 行（京东）的海报没有生成：系统中没有找到能显示中文的字体")) << r.err;
    EXPECT_TRUE(files_in(posters).empty());
}

// The share texts, exactly; rows apart by one blank line.
TEST(ShareTexts, OnePerRow) {
    Catalogue service({{"jd", {{"鼠标", "https://u.jd.com/a", green, "None"}, {"键盘", "", ""}}},
                       {"taobao", {{"杯子", "https://s.click.taobao.com/b", ""}}}});
    const auto r = test_support::run(
        cli_path, {"search", "--platform", "taobao,jd", "--format", "text", "--service", service.url(), "x"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out,
              "【淘宝】杯子\n现价 ¥9.9（原价 "
              "¥19.9）\n月销1万+\n店铺：taobao店\n购买链接：https://s.click.taobao.com/b\n"
              "\n"
              "【京东】鼠标\n现价 ¥9.9（原价 ¥19.9）\n店铺：jd店\n购买链接：https://u.jd.com/a\n"
              "\n"
              "【京东】键盘\n现价 ¥9.9（原价 ¥19.9）\n月销1万+\n店铺：jd店\n");
    const auto convert =
        test_support::run(cli_path, {"convert", "--platform", "jd", "--format", "text", "1"});
    EXPECT_EQ(convert.exit_status, 2) << convert.err;
}

// Qt is the poster module's alone: the program itself starts without it.
TEST(Posters, ProgramDoesNotLinkQt) {
    const auto ldd = test_support::run("/usr/bin/ldd", {cli_path});
    ASSERT_EQ(ldd.exit_status, 0) << ldd.err;
    EXPECT_FALSE(has(ldd.out, "libQt5")) << ldd.out;
}

}  // namespace
