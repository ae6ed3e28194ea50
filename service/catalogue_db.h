// The catalogue file as filling and queries both see it: the schema, the columns an item is read from, and
// small owners and helpers over SQLite's C interface.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <memory>
#include <string>

#include "catalogue.h"

namespace mihuotong::service::db {

// Bumped whenever the schema or the generated goods change, so that an older file is refilled instead of
// misread or kept with goods that the service no longer makes.
inline constexpr int schema_version = 4;

extern const char* const schema_sql;

// "SELECT " + item_columns + "WHERE ..." reads rows that read_item turns into items.
extern const char* const item_columns;
Item read_item(sqlite3_stmt* s);

// One trigram index per platform: a search then only walks its own platform's matches.
std::string fts_table(int platform);

struct StmtDeleter {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using StmtPtr = std::unique_ptr<sqlite3_stmt, StmtDeleter>;

struct DbDeleter {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using DbPtr = std::unique_ptr<sqlite3, DbDeleter>;

std::string column_text(sqlite3_stmt* s, int col);
void bind_text(sqlite3_stmt* s, int index, const std::string& text);
bool exec(sqlite3* db, const char* sql, std::string& error);
StmtPtr prepare(sqlite3* db, const std::string& sql, std::string& error);

// Why SQLite could not read a file through `db`: the cause in Chinese, SQLite's own words after it.
std::string read_failure(sqlite3* db);

// From here on, whatever runs on `db` fails with SQLITE_INTERRUPT within microseconds of *stop being raised;
// null lets statements run to their end again. SQLite asks from the thread that runs the statement, so the
// flag may be raised from any thread without regard to the connection's lifetime.
void interrupt_when(sqlite3* db, const std::atomic<bool>* stop);

}  // namespace mihuotong::service::db
