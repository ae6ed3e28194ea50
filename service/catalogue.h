// The service's product catalogue: one SQLite file, made from a seed on first start.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "catalogue_lock.h"
#include "products.h"
#include "thumbnails.h"

struct sqlite3;

namespace mihuotong::service {

struct CatalogueOptions {
    std::string path;
    std::uint64_t seed = 1;
    int products_per_platform = 300;
    // Raised from another thread to give up a fill, or the wait for another service's fill, within a fraction
    // of a second: opening then fails and the file is left as it was.
    const std::atomic<bool>* stop = nullptr;
    // Told, in a sentence, what keeps the catalogue from being ready at once: another service filling it, or
    // this one filling it.
    std::function<void(const std::string&)> notice = nullptr;
};

// What opening the catalogue did to its file.
struct FillReport {
    bool filled = false;  // the file was made anew
    // Clicks recorded in the catalogue that the new one replaced: taken over when their product is in the
    // new catalogue too (same platform and goods id), dropped otherwise.
    std::int64_t clicks_carried = 0;
    std::int64_t clicks_dropped = 0;
    std::string
        clicks_unreadable;  // why the replaced catalogue's clicks could not be read, when they could not
};

// A product as stored, with the thumbnail that belongs to it.
struct Item {
    Product product;
    std::int64_t image_id = 0;
    ImageFormat image_format = ImageFormat::png;
};

struct StoredImage {
    std::string bytes;
    ImageFormat format = ImageFormat::png;
};

// Products beyond this position within a platform reuse the thumbnails of earlier ones, so that a large
// catalogue fills in seconds; the default catalogue stays below it and so has a picture of its own per
// product.
inline constexpr int distinct_thumbnails_per_platform = 400;

class Catalogue {
  public:
    // Opens the catalogue at options.path, filled first when the file is missing or was made from another
    // seed or product count (see make_current in catalogue_fill.h), and keeps it from being replaced by
    // another service while open. Returns null and sets `error` when that fails or options.stop was raised.
    static std::unique_ptr<Catalogue> open(const CatalogueOptions& options, std::string& error);
    ~Catalogue();
    Catalogue(const Catalogue&) = delete;
    Catalogue& operator=(const Catalogue&) = delete;

    // True when this open had to fill the file.
    bool filled() const { return report_.filled; }
    const FillReport& fill_report() const { return report_; }

    // Products of a platform whose goods or shop name contains every whitespace-separated term of `keyword`
    // (literally, ASCII letters without regard to case), best sellers first; page counts from 1.
    bool search(int platform, const std::string& keyword, int page, int page_size, std::vector<Item>& out,
                std::string& error);
    // The platform's featured products, best sellers first.
    bool featured(int platform, int page, int page_size, std::vector<Item>& out, std::string& error);
    std::optional<Item> find(int platform, const std::string& goods_id);
    std::optional<StoredImage> image(std::int64_t id);
    // False with SQLite's reason when the click could not be saved (the file read-only or locked, the disk
    // full).
    bool record_click(int platform, const std::string& goods_id, const std::string& pub_id,
                      std::string& error);
    std::int64_t product_count();

    // Thread-safe: each call borrows a connection of its own.
    class Connection;

  private:
    explicit Catalogue(std::string path);
    std::unique_ptr<Connection> borrow();
    void give_back(std::unique_ptr<Connection> c);
    template <typename Fn>
    auto with_connection(Fn&& fn);

    bool search_indexed(int platform, const std::vector<std::string>& terms, int page_size,
                        std::int64_t offset, std::vector<Item>& out, std::string& error);
    bool search_scanned(int platform, const std::vector<std::string>& terms, int page_size,
                        std::int64_t offset, std::vector<Item>& out, std::string& error);
    bool load_text(const std::atomic<bool>* stop);
    bool read_text(Connection& c);

    // Goods and shop names of each platform in ranking order, ASCII letters in lower case: a scan of this
    // answers terms too short for the trigram index in well under a millisecond at 10,000 products.
    struct TextIndex {
        struct Platform {
            std::string text;
            std::vector<std::size_t> starts{0};  // entry k is text[starts[k], starts[k + 1])
            std::vector<std::int64_t> ids;
        };
        std::vector<Platform> platforms;
    };

    std::string path_;
    // Held while the catalogue is open, so that no other service replaces the file meanwhile; declared before
    // the pool, so that it is let go after the connections close.
    CatalogueLock lock_;
    FillReport report_;
    std::unique_ptr<TextIndex> text_;
    std::mutex pool_mutex_;
    std::vector<std::unique_ptr<Connection>> pool_;
};

}  // namespace mihuotong::service
