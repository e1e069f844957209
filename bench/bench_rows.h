#pragma once
// The rows of the benchmark table Big, made from their number alone so that every run
// and both stores see the same rows: a unique 20-character code (digits and capital
// letters, so that every collation that ignores letter case orders them alike), an
// amount with two decimals, a date and a note of words.
#include <cstdint>
#include <string>
#include <vector>

namespace kelmora::bench {

inline constexpr const char* kTableName = "Big";
// Table Same: Big's definition and rows, but with the date left blank in every row, so
// that its Day index holds one value (0100-01-01) in every entry.
inline constexpr const char* kSameTableName = "Same";
inline constexpr int kRowLength = 100;  // 20 + 10 + 8 + 62
inline constexpr int kCodeLength = 20, kAmountLength = 10, kDayLength = 8, kNoteLength = 62;

// Table BigFormula: Big's columns and rows and after them a formula column Tax=b*0,22 (the
// amount's 22%), which a workbook export fills with the formula and its value; its stored
// field, one blank, ends each row.
inline constexpr const char* kFormulaTableName = "BigFormula";
inline constexpr int kFormulaRowLength = kRowLength + 1;

// The table's definition, one statement a line (CR LF between them).
std::string BigDefinition();
// BigFormula's definition: Big's and the formula column.
std::string BigFormulaDefinition();
// The CSV header both stores print: the column names.
std::vector<std::string> BigColumnNames();

struct BenchRow {
  std::string code;    // exactly 20 characters
  std::string amount;  // "1234567.89": up to 10 characters, always two decimals
  std::string day;     // yyyy-mm-dd, or empty for no date
  std::string note;    // 20 to 62 characters, no blank at either end
};

// Row i (0-based). Rows 0..N-1 make a table of N rows; rows from N on are new ones, with
// codes no earlier row has.
BenchRow MakeRow(uint64_t i);
// Row i of table Same: row i of Big without its date.
BenchRow MakeSameRow(uint64_t i);
// Only the code of row i.
std::string MakeCode(uint64_t i);

// The 100 bytes row r takes in a data file: fields side by side, texts blank-padded on
// the right, the amount on the left, the date as yyyymmdd.
void AppendStoredRow(const BenchRow& row, std::string& out);

// A small deterministic generator (splitmix64) for choosing rows.
class Picker {
 public:
  explicit Picker(uint64_t seed) : state_(seed) {}
  uint64_t Next();
  uint64_t Below(uint64_t n) { return Next() % n; }

 private:
  uint64_t state_;
};

}  // namespace kelmora::bench
