// The service's product catalogue: one SQLite file, made from a seed on first start.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "products.h"
#include "thumbnails.h"

struct sqlite3;

namespace mihuotong::service {

struct CatalogueOptions {
    std::string path;
    std::uint64_t seed = 1;
    int products_per_platform = 300;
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
    // seed or product count (see make_current in catalogue_fill.h). Returns null and sets `error` when that
    // fails.
    static std::unique_ptr<Catalogue> open(const CatalogueOptions& options, std::string& error);
    ~Catalogue();
    Catalogue(const Catalogue&) = delete;
    Catalogue& operator=(const Catalogue&) = delete;

    // True when this open had to fill the file.
    bool filled() const { return filled_; }

    // Products of a platform whose goods or shop name contains every whitespace-separated term of `keyword`
    // (literally, ASCII letters without regard to case), best sellers first; page counts from 1.
    bool search(int platform, const std::string& keyword, int page, int page_size, std::vector<Item>& out,
                std::string& error);
    // The platform's featured products, best sellers first.
    bool featured(int platform, int page, int page_size, std::vector<Item>& out, std::string& error);
    std::optional<Item> find(int platform, const std::string& goods_id);
    std::optional<StoredImage> image(std::int64_t id);
    bool record_click(int platform, const std::string& goods_id, const std::string& pub_id);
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
    bool load_text();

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
    bool filled_ = false;
    std::unique_ptr<TextIndex> text_;
    std::mutex pool_mutex_;
    std::vector<std::unique_ptr<Connection>> pool_;
};

}  // namespace mihuotong::service
