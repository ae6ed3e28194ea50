// mihuotong-cli search --posters for 20 rows whose thumbnails are small files that declare huge pictures (a
// 16-bit PNG, a progressive JPEG, a BMP and a GIF of 8192 by 8192, five of each), served by the tests'
// loopback fake with the rows: the peak resident memory of the program, as the kernel counts it for the
// child (ru_maxrss). Goal: under 300 MB. Prints one line: "peak RSS N KiB (posters: M)".
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <zlib.h>

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fake_service.h"

namespace {

constexpr std::uint32_t side = 8192;

std::string be32(std::uint32_t v) {
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

std::string le(std::uint32_t v, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i)
        out += char(v >> (8 * i));
    return out;
}

std::string chunk(const char* type, const std::string& data) {
    const std::string body = std::string(type, 4) + data;
    return be32(std::uint32_t(data.size())) + body +
           be32(std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
}

// Rows of zeros, 16-bit RGBA: half a megabyte that decodes to 512 MiB.
std::string png16() {
    std::string idat;
    z_stream z{};
    deflateInit(&z, Z_BEST_COMPRESSION);
    const std::string row(1 + side * 8, '\0');
    std::vector<Bytef> out(1 << 16);
    for (std::uint32_t y = 0; y <= side; ++y) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(row.data()));
        z.avail_in = y == side ? 0 : uInt(row.size());
        do {
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            deflate(&z, y == side ? Z_FINISH : Z_NO_FLUSH);
            idat.append(reinterpret_cast<char*>(out.data()), out.size() - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    return std::string("\x89PNG\r\n\x1a\n", 8) +
           chunk("IHDR", be32(side) + be32(side) + std::string("\x10\x06\0\0\0", 5)) + chunk("IDAT", idat) +
           chunk("IEND", "");
}

std::string progressive_jpeg() {
    QImage small(16, 16, QImage::Format_RGB32);
    small.fill(Qt::gray);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    writer.write(small);
    const int frame = bytes.indexOf(QByteArray("\xff\xc2", 2));
    for (int at : {frame + 5, frame + 7}) {
        bytes[at] = char(side >> 8);
        bytes[at + 1] = char(side & 0xff);
    }
    return bytes.toStdString();
}

std::string bmp() {
    return "BM" + le(54 + side * side * 4, 4) + le(0, 4) + le(54, 4) + le(40, 4) + le(side, 4) + le(side, 4) +
           le(1, 2) + le(32, 2) + le(0, 4) + le(side * side * 4, 4) + le(2835, 4) + le(2835, 4) + le(0, 8);
}

std::string gif() {
    return "GIF89a" + le(side, 2) + le(side, 2) + std::string("\x80\0\0\0\0\0\xff\xff\xff", 9) +
           std::string(",\0\0\0\0\1\0\1\0\0", 10) + std::string("\2\2\x44\x01\0;", 6);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: poster_memory PATH-OF-mihuotong-cli\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    test_support::FakeService fake;
    const std::vector<std::pair<std::string, std::string>> images = {
        {"/p.png", png16()}, {"/p.jpg", progressive_jpeg()}, {"/p.bmp", bmp()}, {"/p.gif", gif()}};
    for (const auto& [path, body] : images)
        fake.on(path, test_support::Answer{200, body, "image/x"});
    std::string items;
    for (int i = 0; i < 20; ++i) {
        items +=
            std::string(i ? "," : "") + R"({"goodsId":)" + std::to_string(1000 + i) +
            R"(,"goodsName":"手机","shopName":"店","marketPrice":2,"price":1,"sales_tip":"3","goodsThumbUrl":")" +
            fake.url(images[i % images.size()].first) + R"("})";
    }
    fake.on("/union/search", test_support::Answer{200, R"({"data":[)" + items + "]}"});
    fake.on("/union/convert",
            test_support::Answer{
                200, R"({"data":{"url":"https://u.jd.com/x","short_click_url":"https://u.jd.com/x"}})"});

    const QTemporaryDir dir;
    const std::string posters = dir.filePath(QStringLiteral("posters")).toStdString();
    std::vector<std::string> args = {argv[1],     "search",   "--platform", "jd",        "--page-size",
                                     "20",        "--format", "csv",        "--service", fake.base_url(),
                                     "--posters", posters,    "手机"};
    std::vector<char*> child_argv;
    for (std::string& a : args)
        child_argv.push_back(a.data());
    child_argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[1], &actions, nullptr, child_argv.data(), environ) != 0) {
        std::perror("posix_spawn");
        return 1;
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    std::size_t made = 0;
    for (const auto& entry : std::filesystem::directory_iterator(posters))
        made += entry.path().extension() == ".png" ? 1 : 0;
    std::printf("peak RSS %ld KiB (posters: %zu, exit status %d)\n", usage.ru_maxrss, made,
                WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return 0;
}
