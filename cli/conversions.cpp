// convert's rows: one per goods id, printed as each is converted, with its QR picture when asked for.
#include <cerrno>
#include <filesystem>
#include <memory>

#include "format.h"
#include "id_feed.h"
#include "mihuotong/config.h"
#include "run_common.h"

namespace cli {

namespace {

// The PNG of an id's link in the directory, named by the id: no value when written, else why not.
std::optional<std::string> write_link_qr(const std::string& dir, const std::string& id,
                                         const std::string& link) {
    const qr::IdFileName file = qr::png_name_for_id(id);
    if (!file.refused.empty())
        return file.refused;
    const qrsymbol::Encoded symbol = qrsymbol::encode(link);
    if (!symbol.matrix)
        return qr::failure_text(symbol.failure);
    return qr::write_png(*symbol.matrix, (std::filesystem::path(dir) / file.name).string());
}

// The row of one id, with its QR picture written when a directory is given.
getdata::ProductRow conversion_row(const getdata::Conversion& c, const ConvertOutput& how) {
    std::optional<std::string> reason = c.failure ? std::optional(c.failure->text) : std::nullopt;
    if (c.link && !how.qr_dir.empty()) {
        if (const auto why = write_link_qr(how.qr_dir, c.id, *c.link))
            reason = "已取得链接，但没有生成二维码：" + *why;
    }
    const auto text_or_absent = [](const std::optional<std::string>& s) {
        return s ? getdata::Field::text(*s) : getdata::Field();
    };
    return {getdata::Field::text(c.id), text_or_absent(c.link), text_or_absent(reason)};
}

// Rows of a table aligned together, when the ids come faster than they are converted.
constexpr std::size_t table_block_rows = 256;

const Columns conversion_columns = {
    {"goods_id", "商品编号", mihuotong::config::cli_table_max_cell_width},
    {"purchase_link", "购买网址", 0},  // never cut: it is what people copy
    {"reason", "原因", 0},
};

}  // namespace

std::vector<std::string> read_ids(std::istream& in) {
    std::vector<std::string> ids;
    std::string line;
    bool first = true;
    while (std::getline(in, line)) {
        if (const std::optional<std::string_view> id = id_in_line(line, first))
            ids.emplace_back(*id);
        first = false;
    }
    return ids;
}

FileText read_file(std::FILE* file, const std::string& name, std::size_t max_bytes) {
    FileText read;
    char buffer[1 << 16];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        if (n > max_bytes - read.text.size()) {
            read.text.clear();
            read.too_large = true;
            return read;
        }
        read.text.append(buffer, n);
    }
    if (std::ferror(file))
        read.failure = "无法读取" + name + "：" + system_reason(errno);
    return read;
}

int print_conversions(const IdSource& ids, const ConvertEach& convert, const ConvertOutput& how,
                      const Streams& io) {
    RowWriter writer(how.format, conversion_columns);
    std::size_t count = 0;
    std::size_t failed = 0;
    bool written = true;
    std::optional<std::string> in_flight;  // the id given to the converter and not yet done
    const auto next = [&]() {
        in_flight = ids.next();
        return in_flight;
    };
    const auto done = [&](getdata::Conversion&& c) {
        in_flight.reset();
        const getdata::ProductRow row = conversion_row(c, how);
        ++count;
        failed += row[2].absent() ? 0 : 1;
        std::string text = writer.add(row);
        if (writer.held() >= table_block_rows || !ids.ready())
            text += writer.flush();
        written = text.empty() || write_out(text, io);
        return written;
    };
    const getdata::ConvertResult result = convert(next, done);
    if (!written)
        return exit_failed;
    // An internal error cut the run short: it is the reason of the id it stopped at and of every id left.
    if (result.failure) {
        for (std::optional<std::string> id = in_flight ? in_flight : ids.next(); id && written;
             id = ids.next())
            done(getdata::Conversion{*id, std::nullopt, result.failure});
        if (!written)
            return exit_failed;
    }
    if (!write_out(writer.end(), io))
        return exit_failed;
    const std::string unread = ids.failure();
    if (!unread.empty())
        print(io.err, unread + "\n");
    if (failed > 0) {
        print(io.err, "共 " + std::to_string(count) + " 个编号，其中 " + std::to_string(failed) +
                          " 个失败，原因见输出中各编号的“原因”（reason）\n");
    } else if (io.progress) {
        print(io.err, "共 " + std::to_string(count) + " 个编号，全部转换成功\n");
    }
    return failed > 0 || !unread.empty() ? exit_failed : exit_ok;
}

IdSource ids_of(const std::vector<std::string>& ids) {
    const auto at = std::make_shared<std::size_t>(0);
    return {
        [&ids, at] { return *at < ids.size() ? std::optional<std::string>(ids[(*at)++]) : std::nullopt; },
        [] { return true; },
        [] { return std::string(); },
    };
}

int print_conversions(const std::vector<std::string>& ids, const getdata::ConvertResult& result,
                      const ConvertOutput& how, const Streams& io) {
    const IdSource source = ids_of(ids);
    const ConvertEach replay = [&](const std::function<std::optional<std::string>()>& next,
                                   const std::function<bool(getdata::Conversion &&)>& done) {
        for (const getdata::Conversion& c : result.conversions) {
            if (!next() || !done(getdata::Conversion(c)))
                break;
        }
        getdata::ConvertResult rest;
        rest.failure = result.failure;
        return rest;
    };
    return print_conversions(source, replay, how, io);
}

}  // namespace cli
