// The goods ids of a list read on a thread of their own while the ids before them are converted, through a
// bounded queue: whatever the length of the input, even an endless one, memory holds at most the queue and
// one line of goods_id_max_bytes. Lines are cut into ids as read_ids cuts them.
#pragma once

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace cli {

// The id a line of a list gives: white space around it trimmed (CR of a CRLF file included), nothing for a
// blank line or one starting with "#"; `first` drops a UTF-8 byte order mark.
std::optional<std::string_view> id_in_line(std::string_view line, bool first);

class IdFeed {
  public:
    // Starts reading `file`, closed once read to its end when `close_at_end`; `name` says what it is in a
    // reason ("标准输入").
    IdFeed(std::FILE* file, std::string name, bool close_at_end);
    // A reader still blocked in a read (the converter stopped early on an endless input) is left to end with
    // the process; what it shares stays alive with it.
    ~IdFeed();
    IdFeed(const IdFeed&) = delete;
    IdFeed& operator=(const IdFeed&) = delete;

    // The next id, waiting for it; nothing after the last one or once reading failed.
    std::optional<std::string> next();
    // Whether next() would answer at once.
    bool ready();
    // Waits until next() would answer at once.
    void wait_ready();
    // Whether next() would give nothing at once: reading ended and every id was taken.
    bool exhausted();
    // Once next() gave nothing: why reading stopped, or "" at the end of the file.
    std::string failure();

  private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        std::deque<std::string> ids;
        bool ended = false;
        bool abandoned = false;  // the feed is gone: the reader stops at its next id
        std::string failure;
    };
    static void read_all(std::FILE* file, const std::string& name, bool close_at_end,
                         const std::shared_ptr<Shared>& shared);

    std::shared_ptr<Shared> shared_;
    std::thread reader_;
};

}  // namespace cli
