#pragma once
// SQLite's side of the benchmark: the same rows in a table big with a primary key on
// code that ignores letter case and indexes on amount and day, in WAL mode with
// synchronous NORMAL.
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "bench_rows.h"

struct sqlite3;
struct sqlite3_stmt;

namespace kelmora::bench {

// One connection, closed when destroyed. Every failure throws.
class SqliteDb {
 public:
  explicit SqliteDb(const std::string& path);
  ~SqliteDb();
  SqliteDb(const SqliteDb&) = delete;
  SqliteDb& operator=(const SqliteDb&) = delete;

  void Exec(const std::string& sql);
  int64_t Count(const std::string& table);
  sqlite3* handle() { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

// A prepared statement, finalized when destroyed.
class Statement {
 public:
  Statement(SqliteDb& db, const std::string& sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  sqlite3_stmt* get() { return stmt_; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// Creates the database of rows 0..rows-1 at path (replacing any file there).
void CreateSqliteBig(const std::string& path, uint64_t rows);

// A copy of big without any index in a new database at path, for building the indexes.
void CopyBigWithoutIndexes(const std::string& from, const std::string& path);
// Builds the three indexes of such a copy.
void BuildSqliteIndexes(SqliteDb& db);

// Every row in code order, as CSV lines with the header, as kelmora-cli prints Big.
// Returns the rows written.
uint64_t ScanSqliteBig(SqliteDb& db, std::ostream& out);

// Point reads of rows by code.
class SqliteLookup {
 public:
  explicit SqliteLookup(SqliteDb& db);
  // Reads the row of code; true when found.
  bool Lookup(const std::string& code);

 private:
  Statement stmt_;
  std::string values_[4];
};

// Single-row inserts, each its own transaction.
class SqliteInsert {
 public:
  explicit SqliteInsert(SqliteDb& db);
  bool Insert(const BenchRow& row);

 private:
  SqliteDb& db_;
  Statement stmt_;
};

}  // namespace kelmora::bench
