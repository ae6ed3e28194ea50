#include "catalogue_fill_steps.h"

#include <algorithm>
#include <iterator>
#include <thread>
#include <utility>

#include "catalogue_db.h"
#include "rng.h"

namespace mihuotong::service::fill {

using namespace db;

std::vector<PlannedImage> plan_images(int per_platform) {
    std::vector<PlannedImage> images;
    const int distinct = std::min(per_platform, distinct_thumbnails_per_platform);
    for (int p = 0; p < static_cast<int>(platforms().size()); ++p) {
        for (int i = 0; i < distinct; ++i) {
            // WebP takes libgd several times longer to encode than the others, so fewer thumbnails use it.
            static const ImageFormat formats[] = {ImageFormat::png,  ImageFormat::jpeg, ImageFormat::gif,
                                                  ImageFormat::png,  ImageFormat::jpeg, ImageFormat::webp,
                                                  ImageFormat::jpeg, ImageFormat::png,  ImageFormat::gif};
            const ImageFormat format = formats[static_cast<std::size_t>(i + p) % std::size(formats)];
            // WebP pictures are smaller as well: encoding time grows with the pixels.
            const int side = format == ImageFormat::webp ? 176 : 240;
            PlannedImage im{p, i, side + (i % 3) * 4, side - (i % 2) * 4, format, {}};
            // One wide banner-like picture, as shops sometimes upload.
            if (p == 0 && i == 2) {
                im.width = 800;
                im.height = 400;
            }
            images.push_back(std::move(im));
        }
    }
    return images;
}

bool draw_all(std::vector<PlannedImage>& images, const CatalogueOptions& o, std::string& error) {
    const unsigned workers = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
    std::vector<std::thread> threads;
    for (unsigned w = 0; w < workers; ++w) {
        threads.emplace_back([&images, &o, w, workers] {
            for (std::size_t k = w; k < images.size() && !stopping(o); k += workers) {
                PlannedImage& im = images[k];
                const std::uint64_t key =
                    mix64(o.seed ^ 0x7468756d62ULL ^ (static_cast<std::uint64_t>(im.platform) << 40) ^
                          static_cast<std::uint64_t>(im.index));
                const int category = product_category(im.platform, im.index);
                im.picture = draw_thumbnail(key, im.format, im.width, im.height, category_goods(category),
                                            category_keywords()[static_cast<std::size_t>(category)]);
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    if (stopping(o)) {
        error = interrupted;
        return false;
    }
    return true;
}

bool insert_images(sqlite3* db, const std::vector<PlannedImage>& images, std::vector<std::int64_t>& ids,
                   std::string& error) {
    StmtPtr s = prepare(db, "INSERT INTO images(format, width, height, data) VALUES (?, ?, ?, ?)", error);
    if (!s) {
        return false;
    }
    for (const auto& im : images) {
        if (im.picture.bytes.empty()) {
            error = "libgd 无法编码缩略图";
            return false;
        }
        sqlite3_reset(s.get());
        sqlite3_bind_int(s.get(), 1, static_cast<int>(im.format));
        sqlite3_bind_int(s.get(), 2, im.width);
        sqlite3_bind_int(s.get(), 3, im.height);
        sqlite3_bind_blob(s.get(), 4, im.picture.bytes.data(), static_cast<int>(im.picture.bytes.size()),
                          SQLITE_STATIC);
        if (sqlite3_step(s.get()) != SQLITE_DONE) {
            error = sqlite3_errmsg(db);
            return false;
        }
        ids.push_back(sqlite3_last_insert_rowid(db));
    }
    return true;
}

}  // namespace mihuotong::service::fill
