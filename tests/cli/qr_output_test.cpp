// QR pictures for the command line, read back by independent decoders: PNG files by libpng and zbarimg, SVG
// files rasterised by rsvg-convert (librsvg, the desktop's SVG renderer), the terminal drawing painted back
// to pixels the way a terminal shows it. Each is also compared module by module with the encoder's matrix.
#include <gtest/gtest.h>
#include <png.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "child_process.h"
#include "qr_output.h"
#include "qr_read.h"
#include "wholefile/whole_file.h"

namespace {

namespace fs = std::filesystem;
using cli::qr::TerminalColours;

// Link-like texts of exactly n bytes. Lower-case letters leave the encoder no denser mode than 8-bit.
std::string link_of_length(std::size_t n) {
    std::string link("https://item.example.cn/");
    link.resize(n, 'a');
    return link;
}

qrsymbol::Matrix matrix_of(const std::string& text) {
    qrsymbol::Encoded e = qrsymbol::encode(text);
    EXPECT_TRUE(e.matrix.has_value()) << text;
    return e.matrix.value_or(qrsymbol::Matrix{});
}

using qr_read::Gray;
using qr_read::read_png;
using qr_read::scan;
using qr_read::TempDir;

// Every pixel black or white as its module is dark or light, modules of `scale` pixels, quiet zone included.
void expect_modules(const Gray& g, const qrsymbol::Matrix& m, int scale) {
    ASSERT_EQ(g.width, m.side() * scale);
    ASSERT_EQ(g.height, g.width);
    int wrong = 0;
    for (int y = 0; y < g.height; ++y) {
        for (int x = 0; x < g.width; ++x) {
            const int want = m.dark(x / scale, y / scale) ? 0 : 255;
            wrong += g.at(x, y) != want;
        }
    }
    EXPECT_EQ(wrong, 0) << "pixels off their module's colour";
}

std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The texts every way of writing must give back exactly.
struct TextCase {
    const char* name;
    std::string text;
    int version;  // 0: larger than 4, whatever the encoder picks
};

const TextCase text_cases[] = {
    {"link_of_30", link_of_length(30), 4},
    {"link_of_200", link_of_length(200), 0},
    {"chinese_and_reserved", "https://s.click.taobao.com/t?e=无线鼠标&q=100%好评?", 4},
    {"longest_that_fits", link_of_length(qrsymbol::max_text_bytes), 40},
};

void PrintTo(const TextCase& c, std::ostream* os) {
    *os << c.name;
}

std::string case_name(const testing::TestParamInfo<TextCase>& info) {
    return info.param.name;
}

void expect_version(const qrsymbol::Matrix& m, int version) {
    if (version == 0) {
        EXPECT_GT(m.version(), 4);
    } else {
        EXPECT_EQ(m.version(), version);
    }
}

class PngFile : public testing::TestWithParam<TextCase> {};

TEST_P(PngFile, GrayModulesOfTwelvePixelsReadBackExactly) {
    const TextCase& c = GetParam();
    const qrsymbol::Matrix m = matrix_of(c.text);
    expect_version(m, c.version);
    TempDir dir;
    const fs::path path = dir.path() / "qr.png";
    ASSERT_EQ(cli::qr::write_png(m, path), std::nullopt);

    // IHDR: width, height, then bit depth 8 and colour type 0 (grayscale).
    const std::string bytes = file_text(path);
    ASSERT_GT(bytes.size(), 26u);
    auto be32 = [&](std::size_t at) {
        return (static_cast<unsigned char>(bytes[at]) << 24) |
               (static_cast<unsigned char>(bytes[at + 1]) << 16) |
               (static_cast<unsigned char>(bytes[at + 2]) << 8) | static_cast<unsigned char>(bytes[at + 3]);
    };
    EXPECT_EQ(bytes.substr(12, 4), "IHDR");
    EXPECT_EQ(be32(16), (25u + 4u * m.version()) * 12u);
    EXPECT_EQ(be32(20), be32(16));
    EXPECT_EQ(bytes[24], 8);
    EXPECT_EQ(bytes[25], 0);

    expect_modules(read_png(path), m, 12);
    EXPECT_EQ(scan(path), c.text);
}

INSTANTIATE_TEST_SUITE_P(Texts, PngFile, testing::ValuesIn(text_cases), case_name);

TEST(PngFile, ThirtyCharacterLinkIs492PixelsSquare) {
    TempDir dir;
    const fs::path path = dir.path() / "qr.png";
    ASSERT_EQ(cli::qr::write_png(matrix_of(link_of_length(30)), path), std::nullopt);
    const Gray g = read_png(path);
    EXPECT_EQ(g.width, 492);
    EXPECT_EQ(g.height, 492);
}

class SvgFile : public testing::TestWithParam<TextCase> {};

// rsvg-convert parses the document strictly as XML and draws it at its own width and height.
TEST_P(SvgFile, RasterisedByLibrsvgReadsBackExactly) {
    const TextCase& c = GetParam();
    const qrsymbol::Matrix m = matrix_of(c.text);
    TempDir dir;
    const fs::path svg = dir.path() / "qr.svg";
    const fs::path png = dir.path() / "drawn.png";
    ASSERT_EQ(cli::qr::write_svg(m, svg), std::nullopt);
    EXPECT_EQ(file_text(svg), cli::qr::svg_text(m));
    const test_support::Outcome drawn =
        test_support::run(RSVG_CONVERT_PATH, {"--format=png", "-o", png, svg});
    ASSERT_EQ(drawn.exit_status, 0) << drawn.err;
    expect_modules(read_png(png), m, 12);
    EXPECT_EQ(scan(png), c.text);
}

INSTANTIATE_TEST_SUITE_P(Texts, SvgFile, testing::ValuesIn(text_cases), case_name);

// A terminal's colours: the scheme's own, until the drawing sets its own.
struct Scheme {
    const char* name;
    unsigned char foreground, background;
};
constexpr Scheme dark_scheme{"dark_background", 230, 25};
constexpr Scheme light_scheme{"light_background", 20, 245};

// What a terminal shows for the drawing, as gray modules: a character cell is one module wide and two tall;
// a glyph's ink takes the foreground colour, the rest of the cell the background. SGR 0 restores the scheme,
// 40 sets a black background and 97 bright white ink; the test knows no other sequence, so anything else
// fails it.
std::vector<std::vector<unsigned char>> terminal_screen(const std::string& text, Scheme scheme) {
    std::vector<std::vector<unsigned char>> rows(2);
    unsigned char fg = scheme.foreground, bg = scheme.background;
    for (std::size_t i = 0; i < text.size();) {
        if (text.compare(i, 2, "\x1b[") == 0) {
            const std::size_t end = text.find('m', i);
            const std::string params = text.substr(i + 2, end - i - 2);
            if (params == "0") {
                fg = scheme.foreground, bg = scheme.background;
            } else if (params == "40;97") {
                fg = 255, bg = 0;
            } else {
                ADD_FAILURE() << "unexpected escape sequence " << params;
            }
            i = end + 1;
            continue;
        }
        if (text[i] == '\n') {
            rows.resize(rows.size() + 2);
            ++i;
            continue;
        }
        bool upper_ink = false, lower_ink = false;
        if (text.compare(i, 3, "█") == 0) {
            upper_ink = lower_ink = true;
        } else if (text.compare(i, 3, "▀") == 0) {
            upper_ink = true;
        } else if (text.compare(i, 3, "▄") == 0) {
            lower_ink = true;
        } else if (text[i] != ' ') {
            ADD_FAILURE() << "unexpected byte " << int(static_cast<unsigned char>(text[i])) << " at " << i;
        }
        i += text[i] == ' ' ? 1 : 3;
        rows[rows.size() - 2].push_back(upper_ink ? fg : bg);
        rows[rows.size() - 1].push_back(lower_ink ? fg : bg);
    }
    rows.resize(rows.size() - 2);  // after the last newline
    return rows;
}

// The screen as a PGM of square modules for zbarimg, which reads it like any other picture.
fs::path write_pgm(const std::vector<std::vector<unsigned char>>& rows, const fs::path& path) {
    constexpr int scale = 6;
    const int width = static_cast<int>(rows.front().size()) * scale;
    const int height = static_cast<int>(rows.size()) * scale;
    std::ofstream out(path, std::ios::binary);
    out << "P5\n" << width << " " << height << "\n255\n";
    for (const auto& row : rows) {
        std::string line;
        for (unsigned char module : row) {
            line.append(scale, static_cast<char>(module));
        }
        for (int i = 0; i < scale; ++i) {
            out << line;
        }
    }
    return path;
}

struct ScreenCase {
    TextCase text;
    TerminalColours colours;
    Scheme scheme;
    bool negative;  // the terminal shows light modules dark and dark ones light
};

std::vector<ScreenCase> screen_cases() {
    std::vector<ScreenCase> cases;
    for (const TextCase& t : text_cases) {
        cases.push_back({t, TerminalColours::pinned, dark_scheme, false});
        cases.push_back({t, TerminalColours::pinned, light_scheme, false});
        cases.push_back({t, TerminalColours::none, dark_scheme, false});
    }
    // What the drawing assumes without colours of its own, made visible: a light scheme shows the negative.
    cases.push_back({text_cases[0], TerminalColours::none, light_scheme, true});
    return cases;
}

std::string screen_name(const ScreenCase& c) {
    return std::string(c.text.name) + (c.colours == TerminalColours::pinned ? "_pinned_" : "_plain_") +
           c.scheme.name;
}

void PrintTo(const ScreenCase& c, std::ostream* os) {
    *os << screen_name(c);
}

class TerminalDrawing : public testing::TestWithParam<ScreenCase> {};

TEST_P(TerminalDrawing, ShowsEachModuleAndReadsBack) {
    const ScreenCase& c = GetParam();
    const qrsymbol::Matrix m = matrix_of(c.text.text);
    const std::string text = cli::qr::terminal_text(m, c.colours);
    const auto rows = terminal_screen(text, c.scheme);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>((m.side() + 1) / 2 * 2));

    // Light and dark as the screen's brighter and darker colour, wherever those come from.
    int wrong = 0;
    for (int y = 0; y < static_cast<int>(rows.size()); ++y) {
        ASSERT_EQ(rows[y].size(), static_cast<std::size_t>(m.side())) << "line " << y / 2;
        for (int x = 0; x < m.side(); ++x) {
            const bool shown_dark = rows[y][x] < 128;
            wrong += shown_dark != (m.dark(x, y) != c.negative);
        }
    }
    EXPECT_EQ(wrong, 0) << "modules shown in the wrong shade";
    if (!c.negative) {
        TempDir dir;
        EXPECT_EQ(scan(write_pgm(rows, dir.path() / "screen.pgm")), c.text.text);
    }
}

INSTANTIATE_TEST_SUITE_P(Texts, TerminalDrawing, testing::ValuesIn(screen_cases()),
                         [](const testing::TestParamInfo<ScreenCase>& info) {
                             return screen_name(info.param);
                         });

TEST(TerminalDrawing, PlainOutputHasNoEscapesAndPinnedResetsEachLine) {
    const qrsymbol::Matrix m = matrix_of(link_of_length(30));
    EXPECT_EQ(cli::qr::terminal_text(m, TerminalColours::none).find('\x1b'), std::string::npos);
    const std::string pinned = cli::qr::terminal_text(m, TerminalColours::pinned);
    std::size_t lines = 0;
    for (std::size_t end = pinned.find('\n'); end != std::string::npos; end = pinned.find('\n', end + 1)) {
        ++lines;
        EXPECT_EQ(pinned.compare(end - 4, 4, "\x1b[0m"), 0) << "line " << lines;
    }
    EXPECT_EQ(lines, 21u);  // 41 module rows, two per line
}

struct KindCase {
    const char* name;
    std::optional<cli::qr::FileKind> kind;
};

void PrintTo(const KindCase& c, std::ostream* os) {
    *os << '"' << c.name << '"';
}

class FileKindByName : public testing::TestWithParam<KindCase> {};

TEST_P(FileKindByName, ExtensionDecides) {
    const KindCase& c = GetParam();
    EXPECT_EQ(cli::qr::file_kind(c.name), c.kind);
    const std::string why = cli::qr::file_kind_error(c.name);
    if (c.kind) {
        EXPECT_EQ(why, "");
    } else {
        EXPECT_NE(why.find(".png"), std::string::npos) << why;
        EXPECT_NE(why.find(".svg"), std::string::npos) << why;
        EXPECT_NE(why.find(c.name), std::string::npos) << why;
    }
}

using cli::qr::FileKind;
INSTANTIATE_TEST_SUITE_P(
    Names, FileKindByName,
    testing::Values(KindCase{"qr.png", FileKind::png}, KindCase{"QR.PNG", FileKind::png},
                    KindCase{"out/链接.Png", FileKind::png}, KindCase{"qr.svg", FileKind::svg},
                    KindCase{"qr.SVG", FileKind::svg}, KindCase{"qr.jpg", std::nullopt},
                    KindCase{"qr.png.txt", std::nullopt}, KindCase{"qrpng", std::nullopt},
                    KindCase{"qr.svgz", std::nullopt}, KindCase{"", std::nullopt}),
    [](const testing::TestParamInfo<KindCase>& info) { return "case_" + std::to_string(info.index); });

TEST(WriteFile, ChoosesTheFormatByExtension) {
    const qrsymbol::Matrix m = matrix_of(link_of_length(30));
    TempDir dir;
    ASSERT_EQ(cli::qr::write_file(m, dir.path() / "a.PNG"), std::nullopt);
    ASSERT_EQ(cli::qr::write_file(m, dir.path() / "b.Svg"), std::nullopt);
    EXPECT_EQ(file_text(dir.path() / "a.PNG").substr(1, 3), "PNG");
    EXPECT_EQ(file_text(dir.path() / "b.Svg"), cli::qr::svg_text(m));

    const fs::path refused = dir.path() / "c.jpg";
    const std::optional<std::string> why = cli::qr::write_file(m, refused);
    ASSERT_TRUE(why.has_value());
    EXPECT_EQ(*why, cli::qr::file_kind_error(refused.string()));
    EXPECT_FALSE(fs::exists(refused));
}

// Each way a file cannot be written, for both writers: the reason in Chinese, with the file's name.
struct WriteFailureCase {
    const char* name;
    std::string file;  // in a fresh directory, or absolute
    const char* action;
    const char* reason;
};

void PrintTo(const WriteFailureCase& c, std::ostream* os) {
    *os << c.name;
}

class WriteFailure : public testing::TestWithParam<WriteFailureCase> {};

TEST_P(WriteFailure, IsAReasonNamingTheFile) {
    using Writer = std::optional<std::string> (*)(const qrsymbol::Matrix&, const std::string&);
    const WriteFailureCase& c = GetParam();
    const qrsymbol::Matrix m = matrix_of(link_of_length(200));
    TempDir dir;
    fs::create_directory(dir.path() / "taken");
    ASSERT_EQ(::mkfifo((dir.path() / "pipe.png").c_str(), 0600), 0);  // no reader: opening it would wait
    const fs::path path = fs::path(c.file).is_absolute() ? fs::path(c.file) : dir.path() / c.file;
    for (Writer write : {&cli::qr::write_png, &cli::qr::write_svg}) {
        const std::optional<std::string> why = write(m, path);
        ASSERT_TRUE(why.has_value()) << path;
        EXPECT_EQ(why->find(std::string(c.action) + "“" + path.string() + "”："), 0u) << *why;
        EXPECT_NE(why->find(c.reason), std::string::npos) << *why;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, WriteFailure,
    testing::Values(WriteFailureCase{"missing_directory", "no/such/qr.png", "无法创建文件", "目录不存在"},
                    WriteFailureCase{"a_directory", "taken", "无法创建文件", "这是一个目录"},
                    WriteFailureCase{"full_disk", "/dev/full", "无法写入文件", "磁盘空间不足"},
                    WriteFailureCase{"a_fifo", "pipe.png", "无法写入文件",
                                     "它是命名管道（FIFO），不是普通文件"}),
    [](const testing::TestParamInfo<WriteFailureCase>& info) { return info.param.name; });

// The encoder's refusals told apart in the words a user reads.
TEST(FailureText, EachCauseHasItsOwnWords) {
    using qrsymbol::Failure;
    const std::string empty = cli::qr::failure_text(Failure::empty_text);
    const std::string nul = cli::qr::failure_text(Failure::nul_byte);
    const std::string too_long = cli::qr::failure_text(Failure::too_long);
    const std::string other = cli::qr::failure_text(Failure::encoder);
    EXPECT_NE(empty.find("为空"), std::string::npos) << empty;
    EXPECT_NE(nul.find("NUL"), std::string::npos) << nul;
    EXPECT_NE(too_long.find("太长"), std::string::npos) << too_long;
    EXPECT_NE(too_long.find("2331"), std::string::npos) << too_long;
    EXPECT_EQ((std::set<std::string>{empty, nul, too_long, other}).size(), 4u);
}

// A write that fails midway (here: the process's file size limit, hit after the first bytes) leaves the
// target as it was and no partial or temporary file beside it; a later write replaces it whole.
TEST(WriteFile, FailingMidwayLeavesTheTargetAsItWas) {
    using Writer = std::optional<std::string> (*)(const qrsymbol::Matrix&, const std::string&);
    const qrsymbol::Matrix m = matrix_of(link_of_length(200));
    for (Writer write : {&cli::qr::write_png, &cli::qr::write_svg}) {
        TempDir dir;
        const fs::path target = dir.path() / "qr.png";
        std::ofstream(target) << "the old picture";
        ::signal(SIGXFSZ, SIG_IGN);  // writes past the limit then fail with EFBIG instead of killing us
        rlimit before{};
        ::getrlimit(RLIMIT_FSIZE, &before);
        rlimit small = before;
        small.rlim_cur = 64;
        ::setrlimit(RLIMIT_FSIZE, &small);
        const std::optional<std::string> why = write(m, target.string());
        ::setrlimit(RLIMIT_FSIZE, &before);
        ::signal(SIGXFSZ, SIG_DFL);
        ASSERT_TRUE(why.has_value());
        EXPECT_EQ(why->find("无法写入文件“" + target.string() + "”："), 0u) << *why;
        EXPECT_EQ(file_text(target), "the old picture");
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1)
            << "nothing left beside the target";

        ASSERT_EQ(write(m, target.string()), std::nullopt);
        EXPECT_NE(file_text(target), "the old picture");
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    }
}

// A writer killed midway (kill -9) leaves its temporary file; the next write into the directory knows by its
// name that its writer is gone and removes it, and leaves those of a writer that is alive and other files.
TEST(WriteFile, TemporaryFilesOfAWriterThatIsGoneAreRemoved) {
    TempDir dir;
    const fs::path target = dir.path() / "001-jd.png";
    int started[2];
    ASSERT_EQ(::pipe(started), 0);
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        wholefile::write(target.string(), [&](std::FILE*) {
            const char ready = 'w';
            (void)!::write(started[1], &ready, 1);
            ::pause();  // killed here, midway
            return true;
        });
        ::_exit(0);
    }
    char ready = 0;
    ASSERT_EQ(::read(started[0], &ready, 1), 1);
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);
    ::close(started[0]);
    ::close(started[1]);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        left.push_back(entry.path().filename().string());
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].rfind(".001-jd.png." + std::to_string(writer) + ".", 0), 0u) << left[0];
    const std::string alive = ".002-jd.png." + std::to_string(::getpid()) + ".7.tmp";
    std::ofstream(dir.path() / alive) << "being written";
    std::ofstream(dir.path() / ".notes.tmp") << "not a writer's";

    ASSERT_EQ(cli::qr::write_png(matrix_of("x"), (dir.path() / "003-jd.png").string()), std::nullopt);
    std::vector<std::string> now;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        now.push_back(entry.path().filename().string());
    std::sort(now.begin(), now.end());
    EXPECT_EQ(now, (std::vector<std::string>{alive, ".notes.tmp", "003-jd.png"}));
}

// A replaced file gets the permissions of a new one (the umask's), not those of a private temporary file.
TEST(WriteFile, NewFileHasTheUsualPermissions) {
    TempDir dir;
    const mode_t old_mask = ::umask(022);
    const std::optional<std::string> why =
        cli::qr::write_png(matrix_of("x"), (dir.path() / "a.png").string());
    ::umask(old_mask);
    ASSERT_EQ(why, std::nullopt);
    EXPECT_EQ(fs::status(dir.path() / "a.png").permissions(), fs::perms::owner_read | fs::perms::owner_write |
                                                                  fs::perms::group_read |
                                                                  fs::perms::others_read);
}

// Goods ids come from outside: only a plain name of safe characters becomes a file name; anything that could
// reach another directory, hide the file, read as an option or exceed the file system's name length is
// refused with its reason.
TEST(IdFileName, OnlyPlainSafeNames) {
    const std::string longest(cli::qr::max_id_file_name_bytes, '7');
    const struct {
        std::string id;
        const char* name;     // "" when refused
        const char* refused;  // part of the reason
    } cases[] = {
        {"100012043978", "100012043978.png", ""},
        {"aB_3-x.y", "aB_3-x.y.png", ""},
        {"_a", "_a.png", ""},
        {longest, "", ""},
        {longest + "7", "", "超过 200 个字符"},
        {std::string(400, '9'), "", "超过 200 个字符"},
        {"", "", "为空"},
        {"../x", "", "以外的字符"},
        {"a/b", "", "以外的字符"},
        {"/", "", "以外的字符"},
        {"..", "", "开头"},
        {".hidden", "", "开头"},
        {"-rf", "", "开头"},
        {std::string("a\0b", 3), "", "以外的字符"},
        {"a b", "", "以外的字符"},
        {"商品1", "", "以外的字符"},
        {"a\\b", "", "以外的字符"},
    };
    for (const auto& c : cases) {
        const cli::qr::IdFileName n = cli::qr::png_name_for_id(c.id);
        if (c.id == longest) {
            EXPECT_EQ(n.name, longest + ".png");
            continue;
        }
        EXPECT_EQ(n.name, c.name) << c.id;
        if (*c.name == '\0') {
            EXPECT_NE(n.refused.find(c.refused), std::string::npos) << c.id << ": " << n.refused;
            EXPECT_NE(n.refused.find("不能作文件名"), std::string::npos) << n.refused;
        } else {
            EXPECT_EQ(n.refused, "");
        }
    }
}

}  // namespace
