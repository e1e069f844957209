/*
 * Measures Kelmora and SQLite side by side on the same table. Each side runs through RunInChild
 * with the time limit, filling a Report with seconds, rows, bytes and a checksum. A line's notes
 * are added only when neither side timed out or failed: browse compares the codes of its screens,
 * and filter compares the CSV each side printed by bytes, checksum and rows.
 */
#include "browse_workloads.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <ostream>

#include "bench_rows.h"
#include "core_adapter.h"
#include "sqlite_side.h"

namespace kelmora::bench {
namespace {

constexpr int64_t kScreenRows = 40;
constexpr int kBrowseRepeats = 20;  // passes of the three screens for the median

// The first positions of the three screens of a table of n rows.
std::vector<int64_t> ScreenStarts(int64_t n) {
  // For n = 1000 the screens start at 0, 480 and 960; for a table of 40 rows or fewer, all three
  // start at 0.
  return {0, std::max<int64_t>(0, n / 2 - kScreenRows / 2), std::max<int64_t>(0, n - kScreenRows)};
}

// Hashes byte by byte, with a newline after each code, so both the order of the codes and where
// one ends change the sum.
uint64_t Fold(const std::vector<std::string>& codes) {
  uint64_t sum = 0xCBF29CE484222325ULL;
  for (const std::string& c : codes) {
    for (char ch : c) sum = (sum ^ static_cast<uint8_t>(ch)) * 0x100000001B3ULL;
    sum = (sum ^ '\n') * 0x100000001B3ULL;
  }
  return sum;
}

// The first pass of the three screens is the timed part (seconds); the median of the
// passes after it goes to extra[0], and the table's count of rows to extra[1].
template <typename ReadScreen>
void TimedScreens(Report& r, Progress& p, int64_t n, ReadScreen read) {
  // The codes of all three screens gather in one vector, so rows and checksum cover the whole
  // pass.
  std::vector<std::string> codes;
  std::vector<double> passes;
  int64_t count = 0;
  Stopwatch w(p);
  // count keeps what the last screen's read returned.
  for (int64_t first : ScreenStarts(n)) count = read(first, codes);
  r.seconds = w.Seconds();
  r.rows = codes.size();
  r.checksum = Fold(codes);
  r.extra[1] = static_cast<double>(count);
  for (int i = 0; i < kBrowseRepeats; ++i) {
    std::vector<std::string> again;
    const int64_t start = NowNs();
    for (int64_t first : ScreenStarts(n)) read(first, again);
    passes.push_back(static_cast<double>(NowNs() - start) / 1e9);
    // Every later pass must read exactly the codes of the first, or the measurement stops with an
    // error.
    if (Fold(again) != r.checksum) throw std::runtime_error("a later pass read other rows");
  }
  std::sort(passes.begin(), passes.end());
  // With 20 passes this takes the entry at index 10 of the sorted times.
  r.extra[0] = passes[passes.size() / 2];
}

// A zero status leaves the report untouched; any other status marks it failed and writes the
// message, cut to fit the buffer.
void Describe(Report& r, const char* who, int status) {
  if (status == 0) return;
  r.failed = true;
  std::snprintf(r.message, sizeof r.message, "%s ended with status %d", who, status);
}

// One filter: kelmora-cli's words against SQLite's select, both printing CSV.
WorkloadLine FilterLine(const std::string& name, const std::vector<std::string>& cliArgs,
                        const std::string& sqliteFile, const std::string& select,
                        double timeLimit) {
  WorkloadLine line{name, {}, {}, {}};
  line.kelmora = RunInChild(
      [&](Report& r, Progress& p) {
        CountingBuf outBuf(&p, 1), errBuf;
        std::ostream out(&outBuf), err(&errBuf);
        Stopwatch w(p);
        const int status = RunCli(cliArgs, out, err);
        out.flush();
        r.seconds = w.Seconds();
        // The first printed line is the CSV header, so it is not counted as a row.
        r.rows = outBuf.lines() ? outBuf.lines() - 1 : 0;
        r.bytes = outBuf.bytes();
        r.checksum = outBuf.Checksum();
        Describe(r, "kelmora-cli read --where", status);
      },
      timeLimit);
  line.sqlite = RunInChild(
      [&](Report& r, Progress& p) {
        SqliteDb db(sqliteFile);
        CountingBuf outBuf(&p, 1);
        std::ostream out(&outBuf);
        Stopwatch w(p);
        // On this side the row count comes from ScanSqlite itself rather than from counting output
        // lines.
        r.rows = ScanSqlite(db, select, out);
        r.seconds = w.Seconds();
        r.bytes = outBuf.bytes();
        r.checksum = outBuf.Checksum();
      },
      timeLimit);
  const Report &k = line.kelmora.report, &q = line.sqlite.report;
  if (!line.kelmora.timedOut && !line.sqlite.timedOut && !k.failed && !q.failed) {
    // The two sides count as agreeing only when bytes, checksum and rows all match.
    if (k.bytes == q.bytes && k.checksum == q.checksum && k.rows == q.rows)
      line.notes.push_back(name + ": both printed the same CSV, " + std::to_string(k.rows) +
                           " rows, " + std::to_string(k.bytes) + " bytes");
    else
      line.notes.push_back(name + ": THE OUTPUTS DIFFER: Kelmora " + std::to_string(k.rows) +
                           " rows " + std::to_string(k.bytes) + " bytes, SQLite " +
                           std::to_string(q.rows) + " rows " + std::to_string(q.bytes) + " bytes");
  }
  return line;
}

}  // namespace

// Help text printed with the other workloads' options.
const char kBrowseUsage[] =
    "  browse        the first, a middle and the last screen of 40 rows of Big by their place in\n"
    "                key order (the grid's read), beside SQLite's ORDER BY code LIMIT 40 OFFSET p\n"
    "  filter        read --all --where over Big: \"Note contains quarry\" in key order and a "
    "range\n"
    "                of Amount by its index, beside SQLite's LIKE '%quarry%' and its range query\n";

WorkloadLine Browse(const std::string& folder, const std::string& sqlite, uint64_t rows,
                    double timeLimit) {
  WorkloadLine line{"browse", {}, {}, {}};
  const int64_t n = static_cast<int64_t>(rows);
  // Copied out of the Kelmora report so that the summary can name the time taken to open the
  // table.
  double openSeconds = 0;
  line.kelmora = RunInChild(
      [&](Report& r, Progress& p) {
        const int64_t start = NowNs();
        CoreTable table(folder);
        // Opening the table is timed here, before TimedScreens, so it is kept out of the timed
        // screens and goes to extra[2].
        r.extra[2] = static_cast<double>(NowNs() - start) / 1e9;
        TimedScreens(r, p, n, [&](int64_t first, std::vector<std::string>& codes) {
          return table.Screen("Code", first, kScreenRows, codes);
        });
      },
      timeLimit);
  openSeconds = line.kelmora.report.extra[2];
  line.sqlite = RunInChild(
      [&](Report& r, Progress& p) {
        SqliteDb db(sqlite);
        // One prepared statement serves every screen: it is reset and its limit and offset bound
        // again for each read.
        Statement page(db, "SELECT code FROM big ORDER BY code LIMIT ?1 OFFSET ?2");
        TimedScreens(r, p, n, [&](int64_t first, std::vector<std::string>& codes) {
          sqlite3_reset(page.get());
          sqlite3_bind_int64(page.get(), 1, kScreenRows);
          sqlite3_bind_int64(page.get(), 2, first);
          while (sqlite3_step(page.get()) == SQLITE_ROW)
            codes.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(page.get(), 0)));
          // Returns n, not a count read from the database; only Kelmora's count is checked against
          // n below.
          return n;
        });
      },
      timeLimit);
  const Report &k = line.kelmora.report, &q = line.sqlite.report;
  if (!line.kelmora.timedOut && !line.sqlite.timedOut && !k.failed && !q.failed) {
    char buf[400];
    std::snprintf(
        buf, sizeof buf,
        "browse: three screens of %lld rows (positions 0, %lld, %lld) of %lld: Kelmora %.3f ms "
        "first pass, %.3f ms median of %d more (table opened in %.1f ms), peak %.1f MiB; "
        "SQLite %.3f ms, %.3f ms median",
        static_cast<long long>(kScreenRows), static_cast<long long>(ScreenStarts(n)[1]),
        static_cast<long long>(ScreenStarts(n)[2]), static_cast<long long>(k.extra[1]),
        k.seconds * 1000, k.extra[0] * 1000, kBrowseRepeats, openSeconds * 1000,
        line.kelmora.peakMiB, q.seconds * 1000, q.extra[0] * 1000);
    line.notes.push_back(buf);
    // Agreement needs the same codes on both sides and a row count from Kelmora equal to the
    // number of rows the table was made with.
    line.notes.push_back(k.checksum == q.checksum && k.rows == q.rows &&
                                 k.extra[1] == static_cast<double>(n)
                             ? "browse: both read the same " + std::to_string(k.rows) + " rows"
                             : "browse: THE ROWS DIFFER between Kelmora and SQLite");
  }
  return line;
}

std::vector<WorkloadLine> Filter(const std::string& folder, const std::string& sqlite,
                                 uint64_t /*rows*/, double timeLimit) {
  std::vector<WorkloadLine> lines;
  // Contains-words over a column without an index, read in key order, against LIKE with ORDER BY
  // code.
  lines.push_back(
      FilterLine("filter-scan",
                 {folder, "read", kTableName, "--all", "--where", "Note contains quarry"}, sqlite,
                 "SELECT code, amount, day, note FROM big WHERE note LIKE '%quarry%' "
                 "ORDER BY code",
                 timeLimit));
  // Reading --by Amount follows that index; SQLite's ORDER BY amount, rowid gives rows with equal
  // amounts a fixed order, which the byte-for-byte comparison depends on.
  lines.push_back(FilterLine(
      "filter-range",
      {folder, "read", kTableName, "--by", "Amount", "--all", "--where", "Amount >= 1000000",
       "--where", "Amount < 2000000"},
      sqlite,
      "SELECT code, amount, day, note FROM big WHERE amount >= 1000000 AND amount < 2000000 "
      "ORDER BY amount, rowid",
      timeLimit));
  return lines;
}

}  // namespace kelmora::bench
