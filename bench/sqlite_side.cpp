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
const char kCreateSame[] =
    "CREATE TABLE same(code TEXT NOT NULL COLLATE NOCASE PRIMARY KEY, amount REAL NOT NULL, "
    "day TEXT NOT NULL, note TEXT NOT NULL)";
const char kCreateSameIndexes[] =
    "CREATE INDEX same_amount ON same(amount); CREATE INDEX same_day ON same(day)";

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

namespace {
// Creates table (big or same) in db and fills it with make(0..rows-1) in one transaction,
// then builds its indexes.
void FillTable(SqliteDb& db, const std::string& table, const char* create, const char* indexes,
               BenchRow (*make)(uint64_t), uint64_t rows) {
  db.Exec(create);
  db.Exec("BEGIN");
  {
    Statement insert(db,
                     "INSERT INTO " + table + "(code, amount, day, note) VALUES (?1, ?2, ?3, ?4)");
    for (uint64_t i = 0; i < rows; ++i) {
      const BenchRow row = make(i);  // bound without a copy: it must outlive the step
      BindRow(db, insert.get(), row);
      if (sqlite3_step(insert.get()) != SQLITE_DONE) Fail(db.handle(), "insert");
      sqlite3_reset(insert.get());
    }
  }
  db.Exec("COMMIT");
  db.Exec(indexes);
  db.Exec("PRAGMA wal_checkpoint(TRUNCATE)");
}
}  // namespace

void CreateSqliteBig(const std::string& path, uint64_t rows) {
  RemoveDatabase(path);
  SqliteDb db(path);
  FillTable(db, "big", kCreateTable, kCreateIndexes, MakeRow, rows);
}

void AddSqliteSame(const std::string& path, uint64_t rows) {
  SqliteDb db(path);
  FillTable(db, "same", kCreateSame, kCreateSameIndexes, MakeSameRow, rows);
}

bool SqliteHasTable(SqliteDb& db, const std::string& table) {
  Statement st(db, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?1");
  BindText(db, st.get(), 1, table);
  if (sqlite3_step(st.get()) != SQLITE_ROW) Fail(db.handle(), "sqlite_master");
  return sqlite3_column_int64(st.get(), 0) > 0;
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

uint64_t ScanSqlite(SqliteDb& db, const std::string& select, std::ostream& out) {
  cli::WriteCsv(out, BigColumnNames());
  Statement st(db, select);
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

uint64_t ScanSqliteBig(SqliteDb& db, std::ostream& out) {
  return ScanSqlite(db, "SELECT code, amount, day, note FROM big ORDER BY code", out);
}

uint64_t SortSqliteBigByNote(SqliteDb& db, std::ostream& out) {
  return ScanSqlite(db, "SELECT code, amount, day, note FROM big ORDER BY note COLLATE NOCASE",
                    out);
}

void CreateSqliteJoinInputs(const std::string& path, uint64_t rows) {
  RemoveDatabase(path);
  SqliteDb db(path);
  for (const char* table : {"ja", "jb"}) {
    const uint64_t first = table[1] == 'a' ? 0 : rows / 2;
    db.Exec(
        std::string("CREATE TABLE ") + table +
        "(code TEXT NOT NULL COLLATE NOCASE PRIMARY KEY, amount REAL NOT NULL, day TEXT NOT NULL, "
        "note TEXT NOT NULL)");
    db.Exec("BEGIN");
    {
      Statement insert(db, std::string("INSERT INTO ") + table +
                               "(code, amount, day, note) VALUES (?1, ?2, ?3, ?4)");
      for (uint64_t i = first; i < first + rows; ++i) {
        const BenchRow row = MakeRow(i);
        BindRow(db, insert.get(), row);
        if (sqlite3_step(insert.get()) != SQLITE_DONE) Fail(db.handle(), "insert");
        sqlite3_reset(insert.get());
      }
    }
    db.Exec("COMMIT");
  }
  db.Exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

uint64_t JoinSqlite(SqliteDb& db) {
  db.Exec("DROP TABLE IF EXISTS jr");
  db.Exec("BEGIN");
  db.Exec(
      "CREATE TABLE jr(code TEXT NOT NULL COLLATE NOCASE PRIMARY KEY, amount REAL NOT NULL, day "
      "TEXT NOT NULL, "
      "note TEXT NOT NULL, s_amount REAL, s_day TEXT, s_note TEXT)");
  db.Exec(
      "INSERT INTO jr SELECT a.code, a.amount, a.day, a.note, b.amount, b.day, b.note "
      "FROM ja a LEFT JOIN jb b ON a.code = b.code ORDER BY a.code");
  db.Exec("COMMIT");
  return static_cast<uint64_t>(db.Count("jr"));
}

uint64_t ScanSqliteSameByDay(SqliteDb& db, std::ostream& out) {
  return ScanSqlite(db, "SELECT code, amount, day, note FROM same ORDER BY day, rowid", out);
}

// The same_day index holds (day, rowid): the row after is its next entry, found as the
// next rowid of the same day or else the first row of a later day (one row value
// comparison (day, rowid) > (?, ?) would walk every entry of the day).
SqliteLookupNext::SqliteLookupNext(SqliteDb& db)
    : byCode_(db, "SELECT rowid, code, amount, day, note FROM same WHERE code = ?1"),
      sameDay_(db,
               "SELECT code, amount, day, note FROM same WHERE day = ?1 AND rowid > ?2 "
               "ORDER BY rowid LIMIT 1"),
      laterDay_(
          db,
          "SELECT code, amount, day, note FROM same WHERE day > ?1 ORDER BY day, rowid LIMIT 1") {}

bool SqliteLookupNext::Lookup(const std::string& code, std::string& next) {
  next.clear();
  sqlite3_stmt* st = byCode_.get();
  sqlite3_bind_text(st, 1, code.data(), static_cast<int>(code.size()), SQLITE_STATIC);
  bool found = false;
  int64_t rowid = 0;
  std::string day;
  if (sqlite3_step(st) == SQLITE_ROW) {
    rowid = sqlite3_column_int64(st, 0);
    values_[0] = Text(st, 1);
    values_[1] = Amount(st, 2);
    values_[2] = day = Text(st, 3);
    values_[3] = Text(st, 4);
    found = values_[0] == code;
  }
  sqlite3_reset(st);
  if (!found) return false;
  for (Statement* q : {&sameDay_, &laterDay_}) {
    sqlite3_stmt* a = q->get();
    sqlite3_bind_text(a, 1, day.data(), static_cast<int>(day.size()), SQLITE_STATIC);
    if (q == &sameDay_) sqlite3_bind_int64(a, 2, rowid);
    const bool row = sqlite3_step(a) == SQLITE_ROW;
    if (row) {
      values_[0] = next = Text(a, 0);
      values_[1] = Amount(a, 1);
      values_[2] = Text(a, 2);
      values_[3] = Text(a, 3);
    }
    sqlite3_reset(a);
    if (row) break;
  }
  return true;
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

SqliteChange::SqliteChange(SqliteDb& db, const std::string& sql) : db_(db), stmt_(db, sql) {}

bool SqliteChange::Run(const std::vector<std::string>& values) {
  for (size_t i = 0; i < values.size(); ++i)
    BindText(db_, stmt_.get(), static_cast<int>(i + 1), values[i]);
  const bool ok = sqlite3_step(stmt_.get()) == SQLITE_DONE && sqlite3_changes(db_.handle()) == 1;
  sqlite3_reset(stmt_.get());
  return ok;
}

}  // namespace kelmora::bench
