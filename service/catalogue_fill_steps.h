// The steps of a fill that make_current takes in turn: what the file at the catalogue's place is, the
// thumbnails drawn before the writing transaction, the rows written in it, and the temporary file renamed
// into place.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "catalogue.h"
#include "thumbnails.h"

namespace mihuotong::service::fill {

inline bool stopping(const CatalogueOptions& o) {
    return o.stop != nullptr && o.stop->load(std::memory_order_relaxed);
}

// The error a step leaves when it ends on a stop.
inline const char* const interrupted = "interrupted";

// The options a catalogue was made with, as its meta table holds them.
inline const char* const meta_keys[] = {"schema", "seed", "products_per_platform"};
std::string meta_value(const CatalogueOptions& o, const char* key);

enum class FileState { missing, current, stale, foreign, unreadable };

// What is at `path`: nothing (or an empty file), a catalogue made with these options, one made with others,
// something that is no catalogue at all and must not be overwritten, or a file SQLite cannot read (`why`
// says why), which may well be a catalogue.
FileState file_state(const std::string& path, const CatalogueOptions& o, std::string& why);

struct PlannedImage {
    int platform;
    int index;
    int width;
    int height;
    ImageFormat format;
    Thumbnail picture;
};

std::vector<PlannedImage> plan_images(int per_platform);

// Thumbnails take most of the fill time, so they are drawn on all cores before the single writing
// transaction. A stop ends the drawing after the picture at hand.
bool draw_all(std::vector<PlannedImage>& images, const CatalogueOptions& o, std::string& error);
bool insert_images(sqlite3* db, const std::vector<PlannedImage>& images, std::vector<std::int64_t>& ids,
                   std::string& error);

// Fills the empty file at `path`; `replaced` names the catalogue whose clicks are taken over (empty: none).
// Every statement on the file gives up soon after a stop, so a stop waits for no more than a moment.
bool fill_file(const std::string& path, const CatalogueOptions& o, const std::string& replaced,
               FillReport& report, std::string& error);

// Fills a temporary file beside o.path and renames it into place; `replacing`: the clicks of the catalogue
// there are taken over.
bool fill_into_place(const CatalogueOptions& o, bool replacing, FillReport& report, std::string& error);

// Temporary files of fills that were killed outright. Called with the fill lock held, when no fill of this
// catalogue is under way, so every such file is a leftover.
void remove_fill_leftovers(const std::string& path);

// The directory a file is in, "." for a bare name.
std::string directory_of(const std::string& path);

}  // namespace mihuotong::service::fill
