#include "id_feed.h"

#include <mihuotong/config.h>

#include <cerrno>
#include <system_error>

#include "wholefile/whole_file.h"

namespace cli {

namespace {

// Ids waiting for the converter: enough that a reader never holds it up, few enough to cost nothing.
constexpr std::size_t queue_ids = 4096;

bool blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

}  // namespace

std::optional<std::string_view> id_in_line(std::string_view id, bool first) {
    if (first && id.substr(0, 3) == "\xEF\xBB\xBF")
        id.remove_prefix(3);
    while (!id.empty() && blank(id.front()))
        id.remove_prefix(1);
    while (!id.empty() && blank(id.back()))
        id.remove_suffix(1);
    if (id.empty() || id.front() == '#')
        return std::nullopt;
    return id;
}

IdFeed::IdFeed(std::FILE* file, std::string name, bool close_at_end) : shared_(std::make_shared<Shared>()) {
    try {
        reader_ = std::thread(read_all, file, name, close_at_end, shared_);
    } catch (const std::system_error& e) {
        shared_->ended = true;
        shared_->failure = "无法读取" + name + "：无法启动读取线程（" + std::string(e.what()) + "）";
        if (close_at_end)
            std::fclose(file);
    }
}

IdFeed::~IdFeed() {
    bool ended = false;
    {
        const std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->abandoned = true;
        ended = shared_->ended;
    }
    shared_->changed.notify_all();
    if (reader_.joinable() && ended)
        reader_.join();
    else if (reader_.joinable())
        reader_.detach();
}

void IdFeed::read_all(std::FILE* file, const std::string& name, bool close_at_end,
                      const std::shared_ptr<Shared>& shared) {
    // A line longer than any id is kept to one byte over the cap, which the conversion then refuses.
    constexpr std::size_t kept = mihuotong::config::goods_id_max_bytes + 1;
    std::string failure;
    try {
        std::string line;
        bool first = true;
        const auto hand_over = [&]() {
            const std::optional<std::string_view> id = id_in_line(line, first);
            first = false;
            if (id) {
                std::unique_lock<std::mutex> lock(shared->mutex);
                shared->changed.wait(lock,
                                     [&] { return shared->ids.size() < queue_ids || shared->abandoned; });
                if (shared->abandoned)
                    return false;
                shared->ids.emplace_back(*id);
                lock.unlock();
                shared->changed.notify_all();
            }
            line.clear();
            return true;
        };
        bool going = true;
        for (int c = getc_unlocked(file); going && c != EOF; c = getc_unlocked(file)) {
            if (c == '\n')
                going = hand_over();
            else if (line.size() < kept)
                line += static_cast<char>(c);
        }
        if (going && std::ferror(file))
            failure = "无法读取" + name + "：" + wholefile::system_reason(errno);
        else if (going && !line.empty())
            hand_over();
    } catch (const std::bad_alloc&) {
        failure = "无法读取" + name + "：内存不足";
    }
    if (close_at_end)
        std::fclose(file);
    {
        const std::lock_guard<std::mutex> lock(shared->mutex);
        shared->ended = true;
        shared->failure = failure;
    }
    shared->changed.notify_all();
}

std::optional<std::string> IdFeed::next() {
    std::unique_lock<std::mutex> lock(shared_->mutex);
    shared_->changed.wait(lock, [&] { return !shared_->ids.empty() || shared_->ended; });
    if (shared_->ids.empty())
        return std::nullopt;
    std::string id = std::move(shared_->ids.front());
    shared_->ids.pop_front();
    lock.unlock();
    shared_->changed.notify_all();
    return id;
}

bool IdFeed::ready() {
    const std::lock_guard<std::mutex> lock(shared_->mutex);
    return !shared_->ids.empty() || shared_->ended;
}

bool IdFeed::exhausted() {
    const std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->ids.empty() && shared_->ended;
}

void IdFeed::wait_ready() {
    std::unique_lock<std::mutex> lock(shared_->mutex);
    shared_->changed.wait(lock, [&] { return !shared_->ids.empty() || shared_->ended; });
}

std::string IdFeed::failure() {
    const std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->failure;
}

}  // namespace cli
