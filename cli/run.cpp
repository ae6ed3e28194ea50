#include "run.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <map>
#include <system_error>
#include <thread>

#include "format.h"
#include "getdata/reasons.h"
#include "getdata/utf8.h"
#include "id_feed.h"
#include "message_links.h"
#include "mihuotong/config.h"

namespace cli {

namespace {

using getdata::Platform;

void print(std::FILE* f, const std::string& text) {
    std::fputs(text.c_str(), f);
}

// Everything to stdout, or a reason on stderr when it did not all get there (a closed pipe, a full disk).
bool write_out(const std::string& text, const Streams& io) {
    if (std::fwrite(text.data(), 1, text.size(), io.out) != text.size() || std::fflush(io.out) != 0) {
        print(io.err, "写入标准输出失败\n");
        return false;
    }
    return true;
}

std::string label_of(Platform p) {
    return std::string(getdata::platform_info(p).label);
}

void report_progress(Platform p, const getdata::CallResult& r, std::FILE* err) {
    // One fputs per line: stdio locks the stream for the call, so lines from several threads never mix.
    print(err, label_of(p) + (r.failure ? "：失败" : "：完成") + "，" + std::to_string(r.rows.size()) +
                   " 个商品\n");
}

// One thread per platform; each writes only its own slot of the results.
std::vector<getdata::CallResult> run_platforms(const std::vector<Platform>& platforms,
                                               const PlatformCall& call, const Streams& io) {
    std::vector<getdata::CallResult> results(platforms.size());
    auto work = [&](std::size_t i) {
        results[i] = call(platforms[i]);
        if (io.progress)
            report_progress(platforms[i], results[i], io.err);
    };
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < platforms.size(); ++i) {
        try {
            threads.emplace_back(work, i);
        } catch (const std::system_error&) {
            work(i);  // no thread to be had: this platform runs here instead of being lost
        }
    }
    for (auto& t : threads)
        t.join();
    return results;
}

// "京东、拼多多：reason" lines, one per distinct reason, in the order the platforms were named: an
// unreachable service fails every platform alike, and says so once.
std::string failure_lines(const std::vector<Platform>& platforms,
                          const std::vector<getdata::CallResult>& results) {
    std::vector<std::string> reasons;
    std::map<std::string, std::string> labels;
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (!results[i].failure)
            continue;
        const std::string& why = results[i].failure->text;
        std::string& named = labels[why];
        if (named.empty())
            reasons.push_back(why);
        named += (named.empty() ? "" : "、") + label_of(platforms[i]);
    }
    std::string out;
    for (const std::string& why : reasons)
        out += labels[why] + "：" + why + "\n";
    return out;
}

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

// Threads that make posters at once, the calling one included: each spends part of its time waiting for a
// thumbnail, so a few more than the cores keep them all busy; never more than the posters.
std::size_t poster_threads(std::size_t posters) {
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    return std::min(posters, std::min<std::size_t>(2 * cores, 8));
}

struct PosterJob {
    std::size_t position;  // in the output, from 1
    Platform platform;
    const getdata::ProductRow* row;
    std::string path;
    std::optional<std::string> failure;
};

// Runs `work` on `threads` threads, the calling one included, and waits for them all; with fewer when no more
// can be made (the threads running take the rest). `work` takes its tasks itself and lets nothing escape.
void on_threads(std::size_t threads, const std::function<void()>& work) {
    std::vector<std::thread> started;
    for (std::size_t t = 1; t < threads; ++t) {
        try {
            started.emplace_back(work);
        } catch (const std::system_error&) {
            break;
        }
    }
    work();
    for (auto& t : started)
        t.join();
}

void make_posters(std::vector<PosterJob>& jobs, PosterMaker& maker) {
    std::atomic<std::size_t> next{0};
    on_threads(poster_threads(jobs.size()), [&] {
        for (std::size_t i = next++; i < jobs.size(); i = next++) {
            try {
                jobs[i].failure = maker.make(*jobs[i].row, jobs[i].path);
            } catch (...) {
                // Nothing may leave a thread; the poster counts as failed.
                jobs[i].failure = "内部错误";
            }
        }
    });
}

std::string row_named(std::size_t position, Platform p) {
    return "第 " + std::to_string(position) + " 行（" + label_of(p) + "）";
}

// The posters of the rows in output order; false when any could not be made. Rows without a link are no
// failure: there is nothing to make, and stderr says so.
bool write_posters(const std::vector<Platform>& platforms, const std::vector<getdata::CallResult>& results,
                   const PosterOutput& posters, const Streams& io) {
    std::vector<PosterJob> jobs;
    std::size_t position = 0;
    for (std::size_t i = 0; i < results.size(); ++i) {
        for (const getdata::ProductRow& row : results[i].rows) {
            ++position;
            const bool has_link = row.size() > getdata::col_purchase_link &&
                                  !getdata::field_text(row[getdata::col_purchase_link]).empty();
            if (!has_link) {
                print(io.err, row_named(position, platforms[i]) + "没有购买链接，不生成海报\n");
                continue;
            }
            const std::string name = poster_file_name(position, platforms[i]);
            jobs.push_back(
                {position, platforms[i], &row, (std::filesystem::path(posters.dir) / name).string(), {}});
        }
    }
    if (io.progress && !jobs.empty())
        print(io.err, "正在生成 " + std::to_string(jobs.size()) + " 张海报……\n");
    make_posters(jobs, *posters.maker);
    std::size_t failed = 0;
    for (const PosterJob& job : jobs) {
        if (job.failure) {
            ++failed;
            print(io.err, row_named(job.position, job.platform) + "的海报没有生成：" + *job.failure + "\n");
        }
    }
    if (io.progress)
        print(io.err, "海报已写入“" + posters.dir + "”：" + std::to_string(jobs.size() - failed) + " 张\n");
    return failed == 0;
}

// ---------------------------------------------------------------------------------------------------------
// A message's links

// What became of one link of a message.
struct LinkOutcome {
    std::optional<getdata::Goods> goods;  // the product it names, once known
    std::string led_to;                   // a short link: the product link it led to
    std::optional<std::string> link;      // the purchase link that replaces it
    std::string failure;                  // else why it stays
};

// Addresses from outside, shown on one line and not without end.
constexpr std::size_t max_shown_address_chars = 200;

std::string kind_words(const links::Found& f) {
    switch (f.kind) {
        case links::Kind::product:
            return label_of(f.platform) + "商品链接";
        case links::Kind::short_link:
            return label_of(f.platform) + "短链接";
        case links::Kind::no_goods_id:
            return label_of(f.platform) + "链接";
        case links::Kind::password:
            return "淘口令";
        case links::Kind::userinfo:
            return "带用户名的链接";
    }
    return "链接";
}

// A short link as it is requested: with its own scheme, else https.
std::string short_link_address(std::string_view text) {
    return text.find("://") == std::string_view::npos ? "https://" + std::string(text) : std::string(text);
}

using Followed = std::map<std::string, getdata::Destination>;

bool is_product_page(const std::string& url) {
    return links::product_page(url).has_value();
}

// Each distinct short link of the message followed once, a few at a time, all within the one time limit: a
// link it left no time for, or cut short, has it for its reason.
Followed follow_short_links(std::string_view message, const std::vector<links::Found>& found,
                            const MessageCalls& calls) {
    std::vector<std::string> addresses;
    Followed followed;
    for (const links::Found& f : found) {
        const std::string address = short_link_address(message.substr(f.offset, f.size));
        if (f.kind == links::Kind::short_link && followed.emplace(address, getdata::Destination{}).second)
            addresses.push_back(address);
    }
    const auto deadline = std::chrono::steady_clock::now() + calls.follow_time_limit;
    const long ms = static_cast<long>(calls.follow_time_limit.count());
    const std::string seconds =
        std::to_string(ms / 1000) + (ms % 1000 == 0 ? "" : "." + std::to_string(ms % 1000 / 100));
    const std::string limit_words = "所有短链接合计的时间限制（" + seconds + " 秒）已到，没有跟随完";
    std::vector<getdata::Destination> results(addresses.size());
    std::atomic<std::size_t> next{0};
    const std::size_t threads =
        std::min<std::size_t>(addresses.size(), mihuotong::config::short_links_at_once);
    on_threads(threads, [&] {
        for (std::size_t i = next++; i < addresses.size(); i = next++) {
            getdata::Destination& d = results[i];
            try {
                if (std::chrono::steady_clock::now() < deadline)
                    d = calls.follow(addresses[i], is_product_page, deadline);
            } catch (...) {  // nothing may leave a thread
                d.failure = getdata::Failure{getdata::FailureKind::internal_error, "内部错误"};
            }
            if (!d.url && std::chrono::steady_clock::now() >= deadline)
                d.failure = getdata::Failure{getdata::FailureKind::not_sent, limit_words};
        }
    });
    for (std::size_t i = 0; i < addresses.size(); ++i)
        followed[addresses[i]] = std::move(results[i]);
    return followed;
}

// The product that a link names, or why it names none; a short link's destination is in `followed`.
LinkOutcome product_named(const links::Found& f, std::string_view text, const Followed& followed) {
    LinkOutcome o;
    switch (f.kind) {
        case links::Kind::product:
            o.goods = getdata::Goods{f.platform, f.goods_id};
            break;
        case links::Kind::no_goods_id:
            o.failure = "链接里没有可识别的商品编号";
            break;
        case links::Kind::password:
            o.failure = "淘口令只有淘宝应用能读出是哪个商品，这里无法转换";
            break;
        case links::Kind::userinfo:
            o.failure = "“@”之前是用户名或密码，这个链接真正通向的是“" +
                        getdata::reasons::excerpt(f.host, max_shown_address_chars) + "”，不是" +
                        label_of(f.platform) + "的链接";
            break;
        case links::Kind::short_link: {
            const getdata::Destination& d = followed.at(short_link_address(text));
            const std::optional<links::Found> page = d.url ? links::product_page(*d.url) : std::nullopt;
            if (page) {
                o.led_to = *d.url;
                o.goods = getdata::Goods{page->platform, page->goods_id};
            } else {
                o.failure = d.failure ? d.failure->text : "没有跳转到商品链接";
            }
            break;
        }
    }
    return o;
}

// A purchase link goes into the message in place of the link, so it must read as one link there.
std::optional<std::string> unusable_link(const std::string& link) {
    if (link.empty())
        return "推广服务给出的链接是空的";
    const bool breaks_text = std::any_of(link.begin(), link.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u <= 0x20 || u == 0x7F;
    });
    if (breaks_text)
        return "推广服务给出的链接“" + getdata::reasons::excerpt(link, max_shown_address_chars) +
               "”含有空白或控制字符，放进消息会断开";
    return std::nullopt;
}

// Each product converted once, in the order of its first link; the outcomes get their links.
void convert_products(std::vector<LinkOutcome>& outcomes, const MessageCalls& calls) {
    using Key = std::pair<Platform, std::string>;
    std::map<Key, std::size_t> index;
    std::vector<getdata::Goods> goods;
    for (const LinkOutcome& o : outcomes) {
        if (o.goods && index.emplace(Key{o.goods->platform, o.goods->id}, goods.size()).second)
            goods.push_back(*o.goods);
    }
    if (goods.empty())
        return;
    const getdata::ConvertResult result = calls.convert(goods);
    for (LinkOutcome& o : outcomes) {
        if (!o.goods)
            continue;
        const std::size_t at = index[Key{o.goods->platform, o.goods->id}];
        // Products beyond the conversions were cut off by an internal error, which is their reason.
        const getdata::Conversion c = at < result.conversions.size()
                                          ? result.conversions[at]
                                          : getdata::Conversion{o.goods->id, std::nullopt, result.failure};
        const std::optional<std::string> unusable = c.link ? unusable_link(*c.link) : std::nullopt;
        if (c.link && !unusable)
            o.link = c.link;
        else
            o.failure = unusable ? *unusable : c.failure ? c.failure->text : "没有取得推广链接";
    }
}

// "链接 2（京东短链接）u.jd.com/x：跳转到 https://item.jd.com/1.html，京东商品编号 1 → NEW".
std::string report_line(std::size_t number, const links::Found& f, std::string_view text,
                        const LinkOutcome& o) {
    std::string line =
        "链接 " + std::to_string(number) + "（" + kind_words(f) + "）" + std::string(text) + "：";
    if (!o.led_to.empty()) {
        line += "跳转到 " + getdata::reasons::excerpt(o.led_to, max_shown_address_chars) + "，" +
                label_of(o.goods->platform);
    }
    // A goods id read from a redirect is any text its Location held.
    if (o.goods)
        line += "商品编号 " + getdata::utf8::escape_controls(o.goods->id) + (o.link ? " → " + *o.link : "，");
    if (!o.link)
        line += "没有转换，原样保留：" + o.failure;
    return line + "\n";
}

// The message with the converted links in place of the found ones, and the report of them all.
struct Rewritten {
    std::string text;
    std::string report;
    std::size_t converted = 0;
};

Rewritten rewritten(std::string_view message, const std::vector<links::Found>& found,
                    const std::vector<LinkOutcome>& outcomes) {
    Rewritten r;
    std::size_t copied = 0;
    for (std::size_t i = 0; i < found.size(); ++i) {
        const links::Found& f = found[i];
        const std::string_view original = message.substr(f.offset, f.size);
        r.text.append(message.substr(copied, f.offset - copied));
        r.text.append(outcomes[i].link ? std::string_view(*outcomes[i].link) : original);
        copied = f.offset + f.size;
        r.report += report_line(i + 1, f, original, outcomes[i]);
        r.converted += outcomes[i].link ? 1 : 0;
    }
    r.text.append(message.substr(copied));
    const std::string total = "共找到 " + std::to_string(found.size()) + " 个链接";
    if (r.converted == found.size())
        r.report += total + "，全部已转换\n";
    else
        r.report += total + "：" + std::to_string(r.converted) + " 个已转换，" +
                    std::to_string(found.size() - r.converted) + " 个没有转换（原样保留）\n";
    return r;
}

}  // namespace

int print_rows(const std::vector<Platform>& platforms, const PlatformCall& call, const std::string& format,
               const Streams& io, const PosterOutput& posters) {
    if (io.progress) {
        std::string names;
        for (Platform p : platforms)
            names += (names.empty() ? "" : "、") + label_of(p);
        print(io.err, "正在查询 " + names + " ……\n");
    }
    const std::vector<getdata::CallResult> results = run_platforms(platforms, call, io);
    getdata::ProductList rows;
    bool failed = false;
    for (const getdata::CallResult& r : results) {
        rows.insert(rows.end(), r.rows.begin(), r.rows.end());
        failed = failed || r.failure.has_value();
    }
    print(io.err, failure_lines(platforms, results));
    if (!write_out(format_as(format, product_columns(mihuotong::config::cli_table_max_cell_width), rows), io))
        return exit_failed;
    if (rows.empty() && !failed)
        print(io.err, "没有找到商品：每个平台都已应答，但都没有符合的商品\n");
    else if (io.progress)
        print(io.err, "共 " + std::to_string(rows.size()) + " 个商品\n");
    if (posters.maker != nullptr && !write_posters(platforms, results, posters, io))
        failed = true;
    return failed ? exit_failed : exit_ok;
}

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

int print_conversions(const std::vector<std::string>& ids, const getdata::ConvertResult& result,
                      const ConvertOutput& how, const Streams& io) {
    std::size_t at = 0;
    const IdSource source{
        [&]() { return at < ids.size() ? std::optional<std::string>(ids[at++]) : std::nullopt; },
        [] { return true; },
        [] { return std::string(); },
    };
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

int print_converted_message(std::string_view message, const MessageCalls& calls, const Streams& io) {
    const std::vector<links::Found> found = links::find(message);
    if (found.empty()) {
        print(io.err, "没有找到商品链接，消息原样输出\n");
        return write_out(std::string(message), io) ? exit_ok : exit_failed;
    }
    if (io.progress)
        print(io.err, "找到 " + std::to_string(found.size()) + " 个链接，正在转换……\n");
    std::vector<LinkOutcome> outcomes;
    outcomes.reserve(found.size());
    const Followed followed = follow_short_links(message, found, calls);
    for (const links::Found& f : found)
        outcomes.push_back(product_named(f, message.substr(f.offset, f.size), followed));
    convert_products(outcomes, calls);
    const Rewritten r = rewritten(message, found, outcomes);
    print(io.err, r.report);
    if (!write_out(r.text, io))
        return exit_failed;
    return r.converted == found.size() ? exit_ok : exit_failed;
}

int print_qr(const std::string& text, const std::string& output, qr::TerminalColours colours,
             const Streams& io) {
    const qrsymbol::Encoded symbol = qrsymbol::encode(text);
    if (!symbol.matrix) {
        print(io.err, qr::failure_text(symbol.failure) + "\n");
        return exit_failed;
    }
    if (output.empty())
        return write_out(qr::terminal_text(*symbol.matrix, colours), io) ? exit_ok : exit_failed;
    if (const auto why = qr::write_file(*symbol.matrix, output)) {
        print(io.err, *why + "\n");
        return exit_failed;
    }
    if (io.progress) {
        const std::string side = std::to_string(symbol.matrix->pixel_side());
        print(io.err, "二维码已写入“" + output + "”（版本 " + std::to_string(symbol.matrix->version()) +
                          "，" + side + "×" + side + " 像素）\n");
    }
    return exit_ok;
}

}  // namespace cli
