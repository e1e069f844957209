#pragma once
// Kelmora's side of the benchmark. Every call the benchmark makes into the core's row
// operations, its start-up and its key-file builder is in core_adapter.cpp, so that a
// change of those interfaces is followed there alone.
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "bench_rows.h"

namespace kelmora::bench {

// Runs one kelmora-cli call in this process (args without the program name), as the
// program would: its exit status; data to out, messages to err.
int RunCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// Makes an empty (or missing) folder a data folder, as `kelmora-cli FOLDER init` does,
// and puts the definition of Big into its catalogue. Throws on failure.
void PrepareFolder(const std::string& folder);
// Puts the definition of table (Big's definition, or another of the same row, under
// another name) into the catalogue of a folder made by PrepareFolder. Throws on failure.
void DefineTable(const std::string& folder, const std::string& table,
                 const std::string& definition = BigDefinition());

// The path of the data file of table (Big, or Same) in folder; the benchmark writes the
// rows there itself.
std::string BigDataPath(const std::string& folder, const std::string& table = kTableName);

// Builds the key file and both index files of table (Big, or Same) from its data file
// with the key-file builder. Throws on failure.
void BuildBigKeyFiles(const std::string& folder, const std::string& table = kTableName,
                      const std::string& definition = BigDefinition());

// Writes every row of table in key order to a workbook at path, without the office suite,
// the columns marked in exported. Returns the data rows written; throws on failure.
uint64_t ExportWorkbook(const std::string& folder, const std::string& table,
                        const std::string& path, const std::vector<bool>& exported);

// Big (or table, which has Big's definition) opened as kelmora-cli opens a folder
// (start-up, then every table onto a page), for single-row work.
class CoreTable {
 public:
  // flushes false: every flush to the disk left out (for measuring what they cost).
  explicit CoreTable(const std::string& folder, const std::string& table = kTableName,
                     bool flushes = true);
  ~CoreTable();
  CoreTable(const CoreTable&) = delete;
  CoreTable& operator=(const CoreTable&) = delete;

  // Reads the row of the key code; true when exactly that row was read.
  bool Lookup(const std::string& code);
  // Reads the row of the key code, then one Read Next in the order of the Day index: true
  // when exactly that row was read and the Read Next showed a row or reached the end;
  // next is the code of the row it showed (empty at the end).
  bool LookupThenNextByDay(const std::string& code, std::string& next);

  // Inserts row. ok when it was inserted; shiftedBytes[k] are the bytes of the entries
  // the insert moved one place on in the key file (k 0) and the index files (1, 2).
  struct Inserted {
    bool ok = false;
    uint64_t shiftedBytes[3] = {};
  };
  Inserted Insert(const BenchRow& row);
  // Reads the row of row.code by key and writes row over it; true when it was written.
  bool Update(const BenchRow& row);
  // Reads the row of code by key and deletes it; true when it was deleted.
  bool Delete(const std::string& code);

  // The rows at positions [first, first + n) in the order of column (the grid's read of one
  // screen, through the command layer): the live rows in that order, and the codes of the
  // rows read, in order.
  int64_t Screen(const std::string& column, int64_t first, int64_t n,
                 std::vector<std::string>& codes);

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace kelmora::bench
