#include "sqlite_side.h"

#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "commands.h"

namespace kelmora::bench {
namespace {

const char kCreateTable[] =
    "CREATE TABLE big(code TEXT NOT NULL COLLATE NOCASE PRIMARY KEY, amount REAL NOT NULL, "
    "day TEXT NOT NULL, note TEXT NOT NULL)";
const char kCreateIndexes[] =
    "CREATE INDEX big_amount ON big(amount); CREATE INDEX big_day ON big(day)";

[[noreturn]] void Fail(sqlite3* db, const std::string& what) {
  throw std::runtime_error("SQLite: " + what + ": " + (db ? sqlite3_errmsg(db) : "no connection"));
}

void RemoveDatabase(const std::string& path) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(path + suffix);
}

std::string Text(sqlite3_stmt* st, int column) {
  const unsigned char* t = sqlite3_column_text(st, column);
  return t ? std::string(reinterpret_cast<const char*>(t), static_cast<size_t>(sqlite3_column_bytes(st, column)))
           : std::string();
}

std::string Amount(sqlite3_stmt* st, int column) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.2f", sqlite3_column_double(st, column));
  return buf;
}

void BindText(SqliteDb& db, sqlite3_stmt* st, int n, const std::string& text) {
  if (sqlite3_bind_text(st, n, text.data(), static_cast<int>(text.size()), SQLITE_STATIC) != SQLITE_OK)
    Fail(db.handle(), "bind");
}

void BindRow(SqliteDb& db, sqlite3_stmt* st, const BenchRow& row) {
  BindText(db, st, 1, row.code);
  if (sqlite3_bind_double(st, 2, std::stod(row.amount)) != SQLITE_OK) Fail(db.handle(), "bind");
  BindText(db, st, 3, row.day);
  BindText(db, st, 4, row.note);
}

}  // namespace

SqliteDb::SqliteDb(const std::string& path) {
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
    sqlite3_close(db_);
    throw std::runtime_error("SQLite: cannot open " + path + ": " + message);
  }
  Exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL");
}

SqliteDb::~SqliteDb() { sqlite3_close(db_); }

void SqliteDb::Exec(const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    std::string message = error ? error : "?";
    sqlite3_free(error);
    throw std::runtime_error("SQLite: " + sql + ": " + message);
  }
}

int64_t SqliteDb::Count(const std::string& table) {
  Statement st(*this, "SELECT count(*) FROM " + table);
  if (sqlite3_step(st.get()) != SQLITE_ROW) Fail(db_, "count");
  return sqlite3_column_int64(st.get(), 0);
}

Statement::Statement(SqliteDb& db, const std::string& sql) {
  if (sqlite3_prepare_v2(db.handle(), sql.c_str(), -1, &stmt_, nullptr) != SQLITE_OK) Fail(db.handle(), sql);
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

void CreateSqliteBig(const std::string& path, uint64_t rows) {
  RemoveDatabase(path);
  SqliteDb db(path);
  db.Exec(kCreateTable);
  db.Exec("BEGIN");
  {
    Statement insert(db, "INSERT INTO big(code, amount, day, note) VALUES (?1, ?2, ?3, ?4)");
    for (uint64_t i = 0; i < rows; ++i) {
      const BenchRow row = MakeRow(i);  // bound without a copy: it must outlive the step
      BindRow(db, insert.get(), row);
      if (sqlite3_step(insert.get()) != SQLITE_DONE) Fail(db.handle(), "insert");
      sqlite3_reset(insert.get());
    }
  }
  db.Exec("COMMIT");
  db.Exec(kCreateIndexes);
  db.Exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

void CopyBigWithoutIndexes(const std::string& from, const std::string& path) {
  RemoveDatabase(path);
  SqliteDb db(path);
  db.Exec(
      "CREATE TABLE big(code TEXT NOT NULL COLLATE NOCASE, amount REAL NOT NULL, day TEXT NOT NULL, "
      "note TEXT NOT NULL)");
  Statement attach(db, "ATTACH DATABASE ?1 AS source");
  if (sqlite3_bind_text(attach.get(), 1, from.c_str(), -1, SQLITE_TRANSIENT) != SQLITE_OK ||
      sqlite3_step(attach.get()) != SQLITE_DONE)
    Fail(db.handle(), "attach");
  // In the order the rows were loaded, as the data file holds them.
  db.Exec("INSERT INTO big SELECT code, amount, day, note FROM source.big ORDER BY rowid");
  db.Exec("DETACH DATABASE source");
  db.Exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

void BuildSqliteIndexes(SqliteDb& db) {
  db.Exec("CREATE UNIQUE INDEX big_code ON big(code)");  // the column's NOCASE collation
  db.Exec(kCreateIndexes);
}

uint64_t ScanSqliteBig(SqliteDb& db, std::ostream& out) {
  cli::WriteCsv(out, BigColumnNames());
  Statement st(db, "SELECT code, amount, day, note FROM big ORDER BY code");
  uint64_t rows = 0;
  int rc;
  while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
    cli::WriteCsv(out, {Text(st.get(), 0), Amount(st.get(), 1), Text(st.get(), 2), Text(st.get(), 3)});
    ++rows;
  }
  if (rc != SQLITE_DONE) Fail(db.handle(), "scan");
  out.flush();
  return rows;
}

SqliteLookup::SqliteLookup(SqliteDb& db) : stmt_(db, "SELECT code, amount, day, note FROM big WHERE code = ?1") {}

bool SqliteLookup::Lookup(const std::string& code) {
  sqlite3_stmt* st = stmt_.get();
  sqlite3_bind_text(st, 1, code.data(), static_cast<int>(code.size()), SQLITE_STATIC);
  bool found = false;
  if (sqlite3_step(st) == SQLITE_ROW) {
    // The values are taken out of the statement, as a read fills a row's values.
    values_[0] = Text(st, 0);
    values_[1] = Amount(st, 1);
    values_[2] = Text(st, 2);
    values_[3] = Text(st, 3);
    found = values_[0] == code;
  }
  sqlite3_reset(st);
  return found;
}

SqliteInsert::SqliteInsert(SqliteDb& db)
    : db_(db), stmt_(db, "INSERT INTO big(code, amount, day, note) VALUES (?1, ?2, ?3, ?4)") {}

bool SqliteInsert::Insert(const BenchRow& row) {
  BindRow(db_, stmt_.get(), row);
  const bool ok = sqlite3_step(stmt_.get()) == SQLITE_DONE;  // autocommit: one transaction
  sqlite3_reset(stmt_.get());
  return ok;
}

}  // namespace kelmora::bench
