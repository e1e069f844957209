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
// Adds table same to the database at path: rows 0..rows-1 of Same (no date, '' in day),
// with the same key and indexes as big.
void AddSqliteSame(const std::string& path, uint64_t rows);
// Whether the database holds a table of that name.
bool SqliteHasTable(SqliteDb& db, const std::string& table);

// A copy of big without any index in a new database at path, for building the indexes.
void CopyBigWithoutIndexes(const std::string& from, const std::string& path);
// Builds the three indexes of such a copy.
void BuildSqliteIndexes(SqliteDb& db);

// The rows of select (code, amount, day and note of big), as CSV lines with the header, as
// kelmora-cli prints Big. Returns the rows written.
uint64_t ScanSqlite(SqliteDb& db, const std::string& select, std::ostream& out);

// Every row in code order, as CSV lines with the header, as kelmora-cli prints Big.
// Returns the rows written.
uint64_t ScanSqliteBig(SqliteDb& db, std::ostream& out);

// Every row of same in the order of day, equal days in rowid order, as CSV lines with
// the header, as kelmora-cli prints Same by its Day index. Returns the rows written.
uint64_t ScanSqliteSameByDay(SqliteDb& db, std::ostream& out);

// Every row of big in the order of note (letter case ignored), as CSV lines with the
// header. Returns the rows written.
uint64_t SortSqliteBigByNote(SqliteDb& db, std::ostream& out);

// A new database at path with tables ja (rows 0..rows-1) and jb (rows rows/2 ..
// rows/2+rows-1), each with big's columns and its primary key.
void CreateSqliteJoinInputs(const std::string& path, uint64_t rows);
// ja LEFT JOIN jb on code into a new table jr with its primary key, in one transaction;
// returns the rows of jr.
uint64_t JoinSqlite(SqliteDb& db);

// In same: the point read of a row by code, then the row after it in (day, rowid) order.
class SqliteLookupNext {
 public:
  explicit SqliteLookupNext(SqliteDb& db);
  // Reads the row of code and the one after it; true when the row of code was found.
  // next: the code of the row after it, empty when it is the last.
  bool Lookup(const std::string& code, std::string& next);

 private:
  Statement byCode_, sameDay_, laterDay_;
  std::string values_[4];
};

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

// One statement run again and again with new values, each run its own transaction: the
// values bound as texts to ?1, ?2, ... in order. True when the statement changed one row.
class SqliteChange {
 public:
  SqliteChange(SqliteDb& db, const std::string& sql);
  bool Run(const std::vector<std::string>& values);

 private:
  SqliteDb& db_;
  Statement stmt_;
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
