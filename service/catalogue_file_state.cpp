#include "catalogue_fill_steps.h"

#include <filesystem>

#include "catalogue_db.h"

namespace mihuotong::service::fill {

using namespace db;

std::string meta_value(const CatalogueOptions& o, const char* key) {
    if (std::string(key) == "schema") {
        return std::to_string(schema_version);
    }
    if (std::string(key) == "seed") {
        return std::to_string(o.seed);
    }
    return std::to_string(o.products_per_platform);
}

FileState file_state(const std::string& path, const CatalogueOptions& o, std::string& why) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (!std::filesystem::exists(status)) {
        return FileState::missing;
    }
    if (!std::filesystem::is_regular_file(status)) {
        return FileState::foreign;
    }
    if (std::filesystem::file_size(path, ec) == 0 && !ec) {
        return FileState::missing;
    }
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    DbPtr db(raw);
    if (rc != SQLITE_OK) {
        why = read_failure(db.get());
        return FileState::unreadable;
    }
    // Only a file that SQLite reads and finds no catalogue in is foreign: "file is not a database", "no such
    // table: meta". Anything else (it cannot open the file, or the log beside it) says nothing about the
    // content.
    const auto refusal = [&] {
        const int code = sqlite3_errcode(db.get());
        why = read_failure(db.get());
        return code == SQLITE_NOTADB || code == SQLITE_ERROR ? FileState::foreign : FileState::unreadable;
    };
    StmtPtr s = prepare(db.get(), "SELECT value FROM meta WHERE key = ?", why);
    if (!s) {
        return refusal();
    }
    FileState state = FileState::current;
    for (const char* key : meta_keys) {
        sqlite3_reset(s.get());
        bind_text(s.get(), 1, key);
        const int step = sqlite3_step(s.get());
        if (step == SQLITE_DONE) {
            return FileState::foreign;
        }
        if (step != SQLITE_ROW) {
            return refusal();
        }
        if (column_text(s.get(), 0) != meta_value(o, key)) {
            state = FileState::stale;
        }
    }
    return state;
}

}  // namespace mihuotong::service::fill
