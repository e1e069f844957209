// kelmora_bench: Kelmora against SQLite on one generated table Big of N rows of 100
// bytes, workload by workload; and table Same, the same rows with no date, whose Day
// index holds one value in every entry. Each side of each workload runs in a child process of its
// own; the table shows the timed part's seconds, rows a second, the child's peak memory
// and the ratio of Kelmora's time a row to SQLite's.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_rows.h"
#include "browse_workloads.h"
#include "core_adapter.h"
#include "measure.h"
#include "sqlite_side.h"

namespace fs = std::filesystem;
using namespace kelmora::bench;

namespace {

// Printed together with kBrowseUsage, on --help and after any usage error.
const char kUsage[] =
    "usage: kelmora_bench [OPTIONS] [WORKLOAD ...]\n"
    "workloads: scan lookup insert bulk-insert reorganize scan-same lookup-same sorted join "
    "export\n"
    "(all when none is named)\n"
    "  scan-same     every row of Same in the order of its Day index (one value in every row)\n"
    "  lookup-same   reads of Same by key, each followed by one Read Next by Day\n"
    "  sorted        every row of Big in the order of Note (kelmora-cli sorted), beside SQLite's\n"
    "                ORDER BY note and GNU sort -f on the same rows\n"
    "  join          tables JoinA and JoinB of N/10 rows each (half of them matching) joined on\n"
    "                their keys, type 1, beside SQLite's LEFT JOIN into a new table\n"
    "  export        every row of Big in key order to a delimited text file (kelmora-cli export\n"
    "                Big dlm), beside the sqlite3 command line's CSV output of the same rows\n"
    "  export-formula  every row of BigFormula (Big's rows and a formula column) in key order\n"
    "                to a workbook whose formula values Kelmora computes (no office suite),\n"
    "                beside the same export without the formula column in the SQLite columns\n"
    "                (not part of all)\n"
    "  bulk-insert   the --inserts new rows (default 10000) from a CSV file into a copy of Big\n"
    "                (kelmora-cli insert Big --from FILE), beside SQLite's inserts of the same\n"
    "                rows in one transaction\n"
    "  durable       single-row inserts, updates and deletes on Big, each on the disk before\n"
    "                the next (Kelmora flushes every file it wrote; SQLite in WAL mode with\n"
    "                synchronous=FULL), with Kelmora's time without its flushes beside; and\n"
    "                the key and index builds of reorganize, SQLite's with synchronous=FULL\n"
    "                (not part of all)\n"
    "options:\n"
    "  --rows N          rows of table Big (default 1000000)\n"
    "  --folder DIR      the Kelmora data folder (default: a new temporary folder);\n"
    "                    an empty or missing folder is generated, one generated earlier is reused\n"
    "  --sqlite FILE     the SQLite database (default: beside the folder, FOLDER.sqlite);\n"
    "                    a missing file is generated, one generated earlier is reused\n"
    "  --keep            keep the generated folder and database (a given --folder is always kept)\n"
    "  --generate-only   only make the folder and the database, then stop (implies --keep)\n"
    "  --lookups N       reads by key in the lookup workload (default 100000)\n"
    "  --inserts N       rows inserted in the insert workload (default 10000)\n"
    "  --durable-ops N   inserts, updates and deletes each in the durable workload (default 200)\n"
    "  --same-lookups N  reads by key, each with its Read Next, in lookup-same (default 10000)\n"
    "  --time-limit S    stop each side of each workload after S seconds and count the rows\n"
    "                    it reached (default: no limit)\n";

// These run, in this order, when no workload is named. Parse also accepts export-formula and
// durable, but they are not in this list, so they run only when named.
const std::vector<std::string> kWorkloads = {
    "scan",        "lookup", "insert", "bulk-insert", "reorganize", "scan-same",
    "lookup-same", "sorted", "join",   "export",      "browse",     "filter"};

// Workloads on table Same, which is generated only when one of them runs.
bool OnSame(const std::string& workload) {
  return workload == "scan-same" || workload == "lookup-same";
}

// rowsGiven tells an explicit --rows from the default, so that a reused folder is checked against
// it. A timeLimit of 0 means no limit.
struct Options {
  uint64_t rows = 1000000;
  bool rowsGiven = false;
  std::string folder, sqlite;
  bool keep = false, generateOnly = false;
  uint64_t lookups = 100000, inserts = 10000, sameLookups = 10000, durableOps = 200;
  double timeLimit = 0;
  std::vector<std::string> workloads;
};

// Kept apart from other errors so that main prints the usage and exits with 2 instead of 1.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Accepts only 1 to 12 decimal digits with a value above 0: "0", "-5" and "1e6" are all refused.
// Twelve digits always fit in 64 bits, so stoull cannot overflow here.
uint64_t Count(const std::string& option, const std::string& word) {
  if (word.empty() || word.size() > 12 || word.find_first_not_of("0123456789") != std::string::npos ||
      std::stoull(word) == 0)
    throw UsageError(option + " needs a whole number above 0, not \"" + word + "\"");
  return std::stoull(word);
}

Options Parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the argument after the option and moves i past it, so the loop does not read it again
    // as a workload. Throws when the option is the last argument.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw UsageError(a + " needs a value");
      return argv[++i];
    };
    // The comma operator both stores the count and marks it as given.
    if (a == "--rows") o.rows = Count(a, value()), o.rowsGiven = true;
    else if (a == "--folder") o.folder = value();
    else if (a == "--sqlite") o.sqlite = value();
    else if (a == "--keep") o.keep = true;
    else if (a == "--generate-only") o.generateOnly = o.keep = true;
    else if (a == "--lookups") o.lookups = Count(a, value());
    else if (a == "--inserts") o.inserts = Count(a, value());
    else if (a == "--durable-ops") o.durableOps = Count(a, value());
    else if (a == "--same-lookups") o.sameLookups = Count(a, value());
    else if (a == "--time-limit") {
      const std::string v = value();
      char* end = nullptr;
      // strtod reports through end where it stopped reading, which catches trailing text such as
      // "2s".
      o.timeLimit = std::strtod(v.c_str(), &end);
      // !(x > 0) refuses zero, negative values and NaN alike. For example "2.5" passes, while "",
      // "2s" and "-1" are refused.
      if (v.empty() || *end != '\0' || !(o.timeLimit > 0)) throw UsageError("--time-limit needs seconds above 0");
    } else if (a == "-h" || a == "--help") {
      // Help goes to stdout and ends the process with status 0, before any folder is made.
      std::fputs((std::string(kUsage) + kBrowseUsage).c_str(), stdout);
      std::exit(0);
    } else if (a.rfind("--", 0) == 0) {
      throw UsageError("unknown option " + a);
    } else if (std::find(kWorkloads.begin(), kWorkloads.end(), a) != kWorkloads.end() ||
               a == "export-formula" || a == "durable") {
      // A workload named twice runs once, at the place it was first named.
      if (std::find(o.workloads.begin(), o.workloads.end(), a) == o.workloads.end()) o.workloads.push_back(a);
    } else {
      throw UsageError("unknown workload " + a);
    }
  }
  // Checked after the loop, so the bound applies to the default and to --rows alike, before any
  // file is made.
  if (o.rows > 0x7FFFFFF0ULL / 2) throw UsageError("--rows is too large");
  // export-formula and durable are never added here.
  if (o.workloads.empty()) o.workloads = kWorkloads;
  return o;
}

// Uses TMPDIR when it is set and not empty, else /tmp. mkdtemp replaces the XXXXXX in place, so on
// success pattern holds the path of the folder it made.
std::string NewTempFolder(const char* what) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kelmora-bench-" + what + "-XXXXXX";
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
  return pattern;
}

// Strips trailing slashes but keeps a lone "/". This makes FOLDER + ".sqlite" a file beside the
// folder, not "FOLDER/.sqlite" inside it.
std::string WithoutSlash(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// Carries the child's own failure message into the exception that main prints.
void Fail(const std::string& what, const Measured& m) {
  throw std::runtime_error(what + ": " + m.report.message);
}

// ---------------------------------------------------------------------------------
// Generation

void WriteDataFile(const std::string& path, uint64_t rows, BenchRow (*make)(uint64_t) = MakeRow) {
  // Writes the rows make(0) to make(rows-1) in their stored form, in chunks of at most 4 MiB. With
  // 0 rows the file is created empty.
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot write " + path);
  std::string chunk;
  chunk.reserve(4 << 20);
  for (uint64_t i = 0; i < rows; ++i) {
    AppendStoredRow(make(i), chunk);
    // A chunk is written when one more row would take it past 4 MiB. The check on the last row
    // writes the final partial chunk.
    if (chunk.size() + kRowLength > (4u << 20) || i + 1 == rows) {
      if (std::fwrite(chunk.data(), 1, chunk.size(), f) != chunk.size()) {
        // The file is closed before throwing, so the handle is not left open.
        std::fclose(f);
        throw std::runtime_error("cannot write " + path);
      }
      chunk.clear();
    }
  }
  if (std::fclose(f) != 0) throw std::runtime_error("cannot write " + path);
}

// A table counts only when all four files are regular files. A data file without its key and index
// files counts as absent.
bool FolderHoldsTable(const std::string& folder, const std::string& table) {
  for (const char* name : {"_Data.txt", "_Key.txt", "_Index01.txt", "_Index02.txt"})
    if (!fs::is_regular_file(fs::path(folder) / (table + name))) return false;
  return true;
}
bool FolderHoldsBig(const std::string& folder) { return FolderHoldsTable(folder, kTableName); }

// Makes table Same in the folder and the database beside Big, or checks the one made
// earlier.
void PrepareSame(const Options& o, uint64_t rows) {
  // A reused Same is checked only by its data file's size, which must equal Big's row count times
  // the row length.
  if (FolderHoldsTable(o.folder, kSameTableName)) {
    if (fs::file_size(BigDataPath(o.folder, kSameTableName)) != rows * kRowLength)
      throw std::runtime_error(o.folder + ": table Same does not hold " + std::to_string(rows) +
                               " rows");
    std::printf("Kelmora table Same reused\n");
  } else {
    // A data file of Same without its other files means an earlier generation stopped partway. The
    // run stops here rather than overwrite it.
    if (fs::exists(BigDataPath(o.folder, kSameTableName)))
      throw std::runtime_error(o.folder + " holds a table Same that was not generated to its end");
    // A time limit of 0 means generation runs to its end. Any exception in the child comes back as
    // a failed report.
    Measured m = RunInChild(
        [&](Report& r, Progress& p) {
          Stopwatch w(p);
          DefineTable(o.folder, kSameTableName);
          WriteDataFile(BigDataPath(o.folder, kSameTableName), rows, MakeSameRow);
          BuildBigKeyFiles(o.folder, kSameTableName);
          r.seconds = w.Seconds();
        },
        0);
    if (m.report.failed) Fail("generating table Same", m);
    std::printf("Kelmora table Same generated in %.1f s\n", m.report.seconds);
  }
  // The SQLite table is checked or made in a child of its own. extra[0] is set to 1 on reuse, so
  // the parent can tell which message to print. The row count must match Big's either way.
  Measured m = RunInChild(
      [&](Report& r, Progress& p) {
        {
          SqliteDb db(o.sqlite);
          if (SqliteHasTable(db, "same")) {
            r.rows = static_cast<uint64_t>(db.Count("same"));
            r.extra[0] = 1;
            return;
          }
        }
        Stopwatch w(p);
        AddSqliteSame(o.sqlite, rows);
        r.seconds = w.Seconds();
        r.rows = rows;
      },
      0);
  if (m.report.failed) Fail("generating table same in " + o.sqlite, m);
  if (m.report.rows != rows)
    throw std::runtime_error(o.sqlite + ": table same holds " + std::to_string(m.report.rows) +
                             " rows, not " + std::to_string(rows));
  if (m.report.extra[0] != 0) std::printf("SQLite table same reused\n");
  else std::printf("SQLite table same generated in %.1f s\n", m.report.seconds);
}

// Makes or checks the Kelmora folder and the SQLite database; returns the rows.
uint64_t PrepareStores(const Options& o) {
  uint64_t rows = o.rows;
  // True for a missing path or an empty directory. A path that exists but is not an empty
  // directory must hold Big from an earlier run, or the run stops.
  const bool folderEmpty = !fs::exists(o.folder) || (fs::is_directory(o.folder) && fs::is_empty(o.folder));
  if (!folderEmpty) {
    if (!FolderHoldsBig(o.folder))
      throw std::runtime_error(o.folder + " is neither empty nor a folder this benchmark generated");
    // A reused folder gives the row count through its data file's size. For example 100000000
    // bytes of 100-byte rows give 1000000 rows.
    const uint64_t size = fs::file_size(BigDataPath(o.folder));
    if (size % kRowLength != 0) throw std::runtime_error(BigDataPath(o.folder) + " does not hold whole rows");
    // An explicit --rows must match the reused folder; the default is overridden by the folder's
    // count.
    if (o.rowsGiven && size / kRowLength != o.rows)
      throw std::runtime_error(o.folder + " holds " + std::to_string(size / kRowLength) + " rows, not " +
                               std::to_string(o.rows));
    rows = size / kRowLength;
    std::printf("Kelmora folder %s reused: %llu rows\n", o.folder.c_str(), static_cast<unsigned long long>(rows));
  }
  // The database is made or checked before the Kelmora folder is generated. Its table big must
  // hold the same rows as the folder.
  if (fs::exists(o.sqlite)) {
    Measured m = RunInChild(
        [&](Report& r, Progress&) {
          SqliteDb db(o.sqlite);
          r.rows = static_cast<uint64_t>(db.Count("big"));
        },
        0);
    if (m.report.failed) Fail(o.sqlite + " is not a database this benchmark generated", m);
    if (m.report.rows != rows)
      throw std::runtime_error(o.sqlite + " holds " + std::to_string(m.report.rows) + " rows, not " +
                               std::to_string(rows));
    std::printf("SQLite database %s reused\n", o.sqlite.c_str());
  } else {
    Measured m = RunInChild(
        [&](Report& r, Progress& p) {
          Stopwatch w(p);
          CreateSqliteBig(o.sqlite, rows);
          r.seconds = w.Seconds();
        },
        0);
    if (m.report.failed) Fail("generating the SQLite database", m);
    std::printf("SQLite database %s generated in %.1f s (rows in one transaction, then the indexes)\n",
                o.sqlite.c_str(), m.report.seconds);
  }
  // An empty folder is generated last, with rows still equal to o.rows.
  if (folderEmpty) {
    Measured m = RunInChild(
        [&](Report& r, Progress& p) {
          Stopwatch w(p);
          PrepareFolder(o.folder);
          WriteDataFile(BigDataPath(o.folder), rows);
          BuildBigKeyFiles(o.folder);
          r.seconds = w.Seconds();
        },
        0);
    if (m.report.failed) Fail("generating the Kelmora folder", m);
    std::printf("Kelmora folder %s generated in %.1f s (data file written directly, key files built)\n",
                o.folder.c_str(), m.report.seconds);
  }
  // Same is made only when scan-same or lookup-same will run.
  if (std::any_of(o.workloads.begin(), o.workloads.end(), OnSame)) PrepareSame(o, rows);
  return rows;
}

// ---------------------------------------------------------------------------------
// Workloads

struct Line {
  // notes are printed under the table, after all the workloads have run.
  std::string name;
  Measured kelmora, sqlite;
  std::vector<std::string> notes;
};

// The -wal file is copied with the main file, so the copy also holds pages that were committed but
// not yet written back. The -shm file is not copied.
void CopyDatabase(const std::string& from, const std::string& to) {
  for (const char* suffix : {"", "-wal"})
    if (fs::exists(from + suffix)) fs::copy_file(from + suffix, to + suffix, fs::copy_options::overwrite_existing);
}

// fs::remove only returns false for a file that is missing, so each companion file is removed when
// present.
void RemoveDatabase(const std::string& path) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(path + suffix);
}

Line Scan(const Options& o, uint64_t rows) {
  Line line{"scan", {}, {}, {}};
  line.kelmora = RunInChild(
      [&](Report& r, Progress& p) {
        // Output is counted as it is written, and never kept, so memory stays flat. The counted
        // lines also feed the progress that a time limit reports.
        CountingBuf outBuf(&p, 1), errBuf;
        std::ostream out(&outBuf), err(&errBuf);
        Stopwatch w(p);
        const int status = RunCli({o.folder, "read", kTableName, "--all"}, out, err);
        // The buffered tail of the output is counted before the clock stops.
        out.flush();
        r.seconds = w.Seconds();
        // The first line printed is the header of column names. For example, 1000001 lines mean
        // 1000000 rows, and no lines at all give 0 rather than a wrapped value.
        r.rows = outBuf.lines() ? outBuf.lines() - 1 : 0;
        r.bytes = outBuf.bytes();
        r.checksum = outBuf.Checksum();
        if (status != 0) {
          r.failed = true;
          std::snprintf(r.message, sizeof r.message, "kelmora-cli read --all ended with status %d", status);
        }
      },
      o.timeLimit);
  line.sqlite = RunInChild(
      [&](Report& r, Progress& p) {
        SqliteDb db(o.sqlite);
        CountingBuf outBuf(&p, 1);
        std::ostream out(&outBuf);
        Stopwatch w(p);
        r.rows = ScanSqliteBig(db, out);
        r.seconds = w.Seconds();
        r.bytes = outBuf.bytes();
        r.checksum = outBuf.Checksum();
      },
      o.timeLimit);
  const Report &k = line.kelmora.report, &q = line.sqlite.report;
  // Outputs are compared only when both sides ran to their end. Bytes, checksum and both row
  // counts must all agree with each other and with rows.
  if (!line.kelmora.timedOut && !line.sqlite.timedOut && !k.failed && !q.failed) {
    if (k.bytes == q.bytes && k.checksum == q.checksum && k.rows == rows && q.rows == rows)
      line.notes.push_back("scan: both printed the same CSV, " + std::to_string(rows) + " rows, " +
                           std::to_string(k.bytes) + " bytes");
    else
      line.notes.push_back("scan: THE OUTPUTS DIFFER: Kelmora " + std::to_string(k.rows) + " rows " +
                           std::to_string(k.bytes) + " bytes, SQLite " + std::to_string(q.rows) + " rows " +
                           std::to_string(q.bytes) + " bytes");
  }
  return line;
}

std::vector<std::string> LookupCodes(uint64_t rows, uint64_t count) {
  // A fixed seed, so the Kelmora and SQLite children each make the same list of codes in the same
  // order.
  Picker pick(0x5EEDF00DULL);
  std::vector<std::string> codes;
  codes.reserve(count);
  // Row numbers below rows, so every code names a row that Big holds.
  for (uint64_t j = 0; j < count; ++j) codes.push_back(MakeCode(pick.Below(rows)));
  return codes;
}

template <typename Read>
void TimedLookups(Report& r, Progress& p, const std::vector<std::string>& codes, Read read) {
  // Each read stores its count in the progress, so a time limit reports how far the reads got. Any
  // key not found fails the side, and the number found is kept in extra[0].
  uint64_t found = 0;
  Stopwatch w(p);
  for (size_t j = 0; j < codes.size(); ++j) {
    found += read(codes[j]) ? 1 : 0;
    p.rows.store(j + 1, std::memory_order_relaxed);
  }
  r.seconds = w.Seconds();
  r.rows = codes.size();
  r.extra[0] = static_cast<double>(found);
  if (found != codes.size()) {
    r.failed = true;
    std::snprintf(r.message, sizeof r.message, "%llu of %zu keys not found",
                  static_cast<unsigned long long>(codes.size() - found), codes.size());
  }
}

Line Lookup(const Options& o, uint64_t rows) {
  Line line{"lookup", {}, {}, {}};
  line.kelmora = RunInChild(
      [&](Report& r, Progress& p) {
        // Opening the table and making the codes both happen before the stopwatch starts.
        CoreTable table(o.folder);
        const auto codes = LookupCodes(rows, o.lookups);
        TimedLookups(r, p, codes, [&](const std::string& c) { return table.Lookup(c); });
      },
      o.timeLimit);
  line.sqlite = RunInChild(
      [&](Report& r, Progress& p) {
        SqliteDb db(o.sqlite);
        SqliteLookup lookup(db);
        const auto codes = LookupCodes(rows, o.lookups);
        TimedLookups(r, p, codes, [&](const std::string& c) { return lookup.Lookup(c); });
      },
      o.timeLimit);
  return line;
}

// Every row of Same in the order of its Day index, where every entry holds the same key:
// kelmora-cli against ORDER BY day, rowid.
Line ScanSame(const Options& o, uint64_t rows) {
  Line line{"scan-same", {}, {}, {}};
  line.kelmora = RunInChild(
      [&](Report& r, Progress& p) {
        CountingBuf outBuf(&p, 1), errBuf;
        std::ostream out(&outBuf), err(&errBuf);
        Stopwatch w(p);
        const int status =
            RunCli({o.folder, "read", kSameTableName, "--by", "Day", "--all"}, out, err);
        out.flush();
        r.seconds = w.Seconds();
        r.rows = outBuf.lines() ? outBuf.lines() - 1 : 0;
        r.bytes = outBuf.bytes();
        r.checksum = outBuf.Checksum();
        if (status != 0) {
          r.failed = true;
          std::snprintf(r.message, sizeof r.message,
                        "kelmora-cli read --by Day --all ended with status %d", status);
        }
      },
      o.timeLimit);
  line.sqlite = RunInChild(
      [&](Report& r, Progress& p) {
        SqliteDb db(o.sqlite);
        CountingBuf outBuf(&p, 1);
        std::ostream out(&outBuf);
        Stopwatch w(p);
        r.rows = ScanSqliteSameByDay(db, out);
        r.seconds = w.Seconds();
        r.bytes = outBuf.bytes();
        r.checksum = outBuf.Checksum();
      },
      o.timeLimit);
  const Report &k = line.kelmora.report, &q = line.sqlite.report;
  if (!line.kelmora.timedOut && !line.sqlite.timedOut && !k.failed && !q.failed) {
    if (k.bytes == q.bytes && k.checksum == q.checksum && k.rows == rows && q.rows == rows)
      line.notes.push_back("scan-same: both printed the same CSV, " + std::to_string(rows) +
                           " rows, " + std::to_string(k.bytes) + " bytes");
    else
      line.notes.push_back("scan-same: THE OUTPUTS DIFFER: Kelmora " + std::to_string(k.rows) +
                           " rows " + std::to_string(k.bytes) + " bytes, SQLite " +
                           std::to_string(q.rows) + " rows " + std::to_string(q.bytes) + " bytes");
  }
  return line;
}

// Reads by key, each followed by the row after it in the order of the single-valued
// index; the codes of those next rows are folded into the report's checksum.
template <typename Read>
void TimedLookupsNext(Report& r, Progress& p, const std::vector<std::string>& codes, Read read) {
  // Each next code is folded into sum byte by byte, by an xor and a multiply, and then a newline
  // is folded in. An end (empty next) therefore still changes the sum, and the order of the reads
  // matters.
  uint64_t found = 0, ends = 0, sum = 0x9E3779B97F4A7C15ULL;
  std::string next;
  Stopwatch w(p);
  for (size_t j = 0; j < codes.size(); ++j) {
    if (read(codes[j], next)) ++found;
    // ends counts the Read Next calls that reached the end of the index. The two sides must agree
    // on this count as well as on the checksum.
    if (next.empty()) ++ends;
    for (char c : next) sum = (sum ^ static_cast<uint8_t>(c)) * 0x100000001B3ULL;
    sum = (sum ^ '\n') * 0x100000001B3ULL;
    p.rows.store(j + 1, std::memory_order_relaxed);
  }
  r.seconds = w.Seconds();
  r.rows = codes.size();
  r.checksum = sum;
  r.extra[0] = static_cast<double>(ends);
  if (found != codes.size()) {
    r.failed = true;
    std::snprintf(r.message, sizeof r.message, "%llu of %zu keys not found",
                  static_cast<unsigned long long>(codes.size() - found), codes.size());
  }
}

Line LookupSame(const Options& o, uint64_t rows) {
  Line line{"lookup-same", {}, {}, {}};
  line.kelmora = RunInChild(
      [&](Report& r, Progress& p) {
        CoreTable table(o.folder, kSameTableName);
        const auto codes = LookupCodes(rows, o.sameLookups);
        TimedLookupsNext(r, p, codes, [&](const std::string& c, std::string& next) {
          return table.LookupThenNextByDay(c, next);
        });
      },
      o.timeLimit);
  line.sqlite = RunInChild(
      [&](Report& r, Progress& p) {
        SqliteDb db(o.sqlite);
        SqliteLookupNext lookup(db);
        const auto codes = LookupCodes(rows, o.sameLookups);
        TimedLookupsNext(r, p, codes, [&](const std::string& c, std::string& next) {
          return lookup.Lookup(c, next);
        });
      },
      o.timeLimit);
  const Report &k = line.kelmora.report, &q = line.sqlite.report;
  if (!line.kelmora.timedOut && !line.sqlite.timedOut && !k.failed && !q.failed) {
    // Only the rows that came next are compared, not the times, since both sides read the same
    // codes.
    if (k.checksum == q.checksum && k.extra[0] == q.extra[0])
      line.notes.push_back("lookup-same: both read the same row next after each of the " +
                           std::to_string(k.rows) + " rows read by key");
    else line.notes.push_back("lookup-same: THE NEXT ROWS DIFFER between Kelmora and SQLite");
  }
  return line;
}

// Every row of Big in the order of its Note column: kelmora-cli sorted against ORDER BY
// note, and GNU sort -f on the same rows (one line each, the note from character 39 on).
Line Sorted(const Options& o, uint64_t rows, const std::string& scratch) {
  Line line{"sorted", {}, {}, {}};
  line.kelmora = RunInChild(
      [&](Report& r, Progress& p) {
        CountingBuf outBuf(&p, 1), errBuf;
        std::ostream out(&outBuf), err(&errBuf);
        Stopwatch w(p);
        // Prints the rows of Big in Note's order, through the same in-process CLI call as the
        // scan.
        const int status = RunCli({o.folder, "sorted", kTableName, "Note"}, out, err);
        out.flush();
        r.seconds = w.Seconds();
        r.rows = outBuf.lines() ? outBuf.lines() - 1 : 0;
        r.bytes = outBuf.bytes();
        if (status != 0) {
          r.failed = true;
          std::snprintf(r.message, sizeof r.message, "kelmora-cli sorted ended with status %d",
                        status);
        }
      },
      o.timeLimit);
  line.sqlite = RunInChild(
      [&](Report& r, Progress& p) {
        SqliteDb db(o.sqlite);
        CountingBuf outBuf(&p, 1);
        std::ostream out(&outBuf);
        Stopwatch w(p);
        r.rows = SortSqliteBigByNote(db, out);
        r.seconds = w.Seconds();
        r.bytes = outBuf.bytes();
      },
      o.timeLimit);
  // k.seconds is used below for the GNU sort ratio.
  const Report &k = line.kelmora.report, &q = line.sqlite.report;
  if (!line.kelmora.timedOut && !line.sqlite.timedOut && !k.failed && !q.failed) {
    // Rows with equal notes may come in another order: the sizes are compared.
    if (k.bytes == q.bytes && k.rows == rows && q.rows == rows)
      line.notes.push_back("sorted: both printed " + std::to_string(rows) + " rows, " +
                           std::to_string(k.bytes) + " bytes");
    else
      line.notes.push_back("sorted: THE OUTPUTS DIFFER: Kelmora " + std::to_string(k.rows) +
                           " rows " + std::to_string(k.bytes) + " bytes, SQLite " +
                           std::to_string(q.rows) + " rows " + std::to_string(q.bytes) + " bytes");
  }

  // GNU sort on the rows of the data file as lines; writing them is not timed.
  const std::string lines = scratch + "/sort-rows.txt";
  {
    // Copies the data file to a text file, one row per line. A partial row at the end is dropped,
    // since that fread returns less than a full row.
    std::FILE* in = std::fopen(BigDataPath(o.folder).c_str(), "rb");
    std::FILE* out = std::fopen(lines.c_str(), "wb");
    if (!in || !out) throw std::runtime_error("cannot write " + lines);
    std::string row(kRowLength, '\0');
    while (std::fread(row.data(), 1, row.size(), in) == row.size()) {
      std::fwrite(row.data(), 1, row.size(), out);
      std::fputc('\n', out);
    }
    std::fclose(in);
    if (std::fclose(out) != 0) throw std::runtime_error("cannot write " + lines);
  }
  Measured gnu = RunInChild(
      [&](Report& r, Progress& p) {
        // Sorts from the note's first character to the end of each line, ignoring case. The field
        // is split on tabs, and the character position counts from 1, hence the + 1 after the
        // code, amount and day lengths. The output is discarded.
        const std::string command = "LC_ALL=C sort -f -t '\t' -k1." +
                                    std::to_string(kCodeLength + kAmountLength + kDayLength + 1) +
                                    " '" + lines + "' > /dev/null";
        Stopwatch w(p);
        // system returns the shell's wait status, so any status other than 0 counts as a failure.
        const int status = std::system(command.c_str());
        r.seconds = w.Seconds();
        r.rows = rows;
        if (status != 0) {
          r.failed = true;
          std::snprintf(r.message, sizeof r.message, "sort ended with status %d", status);
        }
      },
      o.timeLimit);
  // The line file is removed whether or not the sort succeeded.
  fs::remove(lines);
  char buf[300];
  if (gnu.report.failed || gnu.timedOut)
    std::snprintf(buf, sizeof buf, "sorted: GNU sort -f %s",
                  gnu.timedOut ? "stopped at the time limit" : gnu.report.message);
  else
    std::snprintf(buf, sizeof buf,
                  "sorted: GNU sort -f (LC_ALL=C, its default threads and buffer) took %.3f s: "
                  "Kelmora / GNU sort = %.2f",
                  gnu.report.seconds, k.seconds / gnu.report.seconds);
  line.notes.push_back(buf);
  return line;
}

const char kJoinA[] = "JoinA", kJoinB[] = "JoinB";

// Tables JoinA (rows 0..m-1) and JoinB (rows m/2..m/2+m-1) with Big's definition, made
// once in the folder, and their twins ja and jb in a database of their own.
void PrepareJoin(const Options& o, uint64_t m, const std::string& joinDb) {
  // Each join table is made again unless all four of its files exist and it holds exactly m rows.
  // The SQLite inputs are made on every call, in a database under scratch.
  Measured made = RunInChild(
      [&](Report& r, Progress& p) {
        Stopwatch w(p);
        for (const char* table : {kJoinA, kJoinB}) {
          if (FolderHoldsTable(o.folder, table) &&
              fs::file_size(BigDataPath(o.folder, table)) == m * kRowLength)
            continue;
          // JoinB starts at m / 2, so half of it matches JoinA. For example, m 100000 gives JoinA
          // rows 0 to 99999 and JoinB rows 50000 to 149999, with 50000 shared codes.
          const uint64_t first = table == kJoinA ? 0 : m / 2;
          DefineTable(o.folder, table);
          std::FILE* f = std::fopen(BigDataPath(o.folder, table).c_str(), "wb");
          if (!f) throw std::runtime_error("cannot write table " + std::string(table));
          std::string rowsBytes;
          for (uint64_t i = first; i < first + m; ++i) AppendStoredRow(MakeRow(i), rowsBytes);
          const bool ok = std::fwrite(rowsBytes.data(), 1, rowsBytes.size(), f) == rowsBytes.size();
          if (std::fclose(f) != 0 || !ok)
            throw std::runtime_error("cannot write table " + std::string(table));
          BuildBigKeyFiles(o.folder, table);
        }
        CreateSqliteJoinInputs(joinDb, m);
        r.seconds = w.Seconds();
      },
      0);
  if (made.report.failed) Fail("generating the join tables", made);
}

Line Join(const Options& o, uint64_t rows, const std::string& scratch) {
  Line line{"join", {}, {}, {}};
  // A tenth of Big, at least 1: 1000000 rows give 100000, and 5 rows give 1.
  const uint64_t m = std::max<uint64_t>(1, rows / 10);
  const std::string joinDb = scratch + "/join.sqlite";
  PrepareJoin(o, m, joinDb);
  // For example J_JoinA_JoinB, the name the CLI must print on its own line.
  const std::string result = "J_" + std::string(kJoinA) + "_" + kJoinB;
  line.kelmora = RunInChild(
      [&](Report& r, Progress& p) {
        std::ostringstream out, err;
        Stopwatch w(p);
        const int status =
            RunCli({o.folder, "--yes", "join", kJoinA, "Code", kJoinB, "Code", "1"}, out, err);
        r.seconds = w.Seconds();
        // Type 1 writes every row of JoinA; the result's rows end with CR LF.
        r.rows = fs::file_size(BigDataPath(o.folder, result)) / (2 * kRowLength - kCodeLength + 2);
        // Success needs status 0 and an output of exactly the result table's name and a newline.
        if (status != 0 || out.str() != result + "\n") {
          r.failed = true;
          std::snprintf(r.message, sizeof r.message,
                        "kelmora-cli join ended with status %d: %.180s", status, err.str().c_str());
        }
      },
      o.timeLimit);
  line.sqlite = RunInChild(
      [&](Report& r, Progress& p) {
        SqliteDb db(joinDb);
        Stopwatch w(p);
        r.rows = JoinSqlite(db);
        r.seconds = w.Seconds();
      },
      o.timeLimit);
  // The join database is removed once both sides have run.
  RemoveDatabase(joinDb);
  const Report &k = line.kelmora.report, &q = line.sqlite.report;
  if (!k.failed && !q.failed && !line.kelmora.timedOut && !line.sqlite.timedOut)
    line.notes.push_back("join: " + std::to_string(m) + " rows joined with " + std::to_string(m) +
                         " (half of them matching); result rows: Kelmora " +
                         std::to_string(k.rows) + ", SQLite " + std::to_string(q.rows));
  return line;
}

// Every row of Big in key order into a delimited text file: kelmora-cli export against
// the sqlite3 command line's CSV output of the same rows, each written to a file.
Line Export(const Options& o, uint64_t rows, const std::string& scratch) {
  Line line{"export", {}, {}, {}};
  std::string written;
  line.kelmora = RunInChild(
      [&](Report& r, Progress& p) {
        std::ostringstream out, err;
        Stopwatch w(p);
        // The CLI prints the path of the file it wrote. The trailing newlines are stripped before
        // the path is checked.
        const int status = RunCli({o.folder, "export", kTableName, "dlm", "--delimiter", ","}, out, err);
        r.seconds = w.Seconds();
        std::string path = out.str();
        while (!path.empty() && path.back() == '\n') path.pop_back();
        if (status != 0 || !fs::exists(path)) {
          r.failed = true;
          std::snprintf(r.message, sizeof r.message, "kelmora-cli export ended with status %d: %.180s",
                        status, err.str().c_str());
          return;
        }
        r.bytes = fs::file_size(path);
        // The path travels back to the parent in the report's message. The parent counts its
        // lines, removes it, then clears the message, so it is not shown as an error.
        std::snprintf(r.message, sizeof r.message, "%s", path.c_str());
      },
      o.timeLimit);
  const std::string csv = scratch + "/sqlite-export.csv";
  line.sqlite = RunInChild(
      [&](Report& r, Progress& p) {
        // sqlite3 writes the same four columns in code order, as CSV, to a file under scratch.
        const std::string command = "sqlite3 -csv '" + o.sqlite +
                                    "' 'SELECT code, amount, day, note FROM big ORDER BY code' > '" +
                                    csv + "'";
        Stopwatch w(p);
        const int status = std::system(command.c_str());
        r.seconds = w.Seconds();
        if (status != 0) {
          r.failed = true;
          std::snprintf(r.message, sizeof r.message, "sqlite3 ended with status %d", status);
          return;
        }
        r.bytes = fs::file_size(csv);
      },
      o.timeLimit);
  // Both files hold one line per row: counted here, outside the timed parts.
  auto countLines = [](const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    uint64_t n = 0;
    if (!f) return n;
    char buffer[1 << 16];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0)
      for (size_t i = 0; i < got; ++i) n += buffer[i] == '\n';
    std::fclose(f);
    return n;
  };
  Report &k = line.kelmora.report, &q = line.sqlite.report;
  if (!k.failed && !line.kelmora.timedOut) {
    k.rows = countLines(k.message);
    fs::remove(k.message);
    k.message[0] = 0;
  }
  // The SQLite CSV is removed whether or not its side succeeded.
  if (!q.failed && !line.sqlite.timedOut) q.rows = countLines(csv);
  fs::remove(csv);
  if (!k.failed && !q.failed && !line.kelmora.timedOut && !line.sqlite.timedOut)
    line.notes.push_back("export: " + std::to_string(rows) + " rows; lines written: Kelmora " +
                         std::to_string(k.rows) + " (" + std::to_string(k.bytes) + " bytes), SQLite " +
                         std::to_string(q.rows) + " (" + std::to_string(q.bytes) + " bytes)");
  return line;
}

// Every row of BigFormula (Big's rows and a formula column after them) in key order into a
// workbook, without the office suite: with the formula column, whose values Kelmora
// computes and stores (the Kelmora columns of the table), beside the same export without
// it (the SQLite columns), both in this run. BigFormula is made first when missing.
Line ExportFormula(const Options& o, uint64_t rows, const std::string& scratch) {
  Line line{"export-formula", {}, {}, {}};
  // BigFormula is made only when its four files are missing. Later runs reuse it as it is.
  if (!FolderHoldsTable(o.folder, kFormulaTableName)) {
    Measured m = RunInChild(
        [&](Report&, Progress&) {
          DefineTable(o.folder, kFormulaTableName, BigFormulaDefinition());
          // Big's rows, each with the formula column's blank field after it.
          std::FILE* in = std::fopen(BigDataPath(o.folder).c_str(), "rb");
          std::FILE* out = std::fopen(BigDataPath(o.folder, kFormulaTableName).c_str(), "wb");
          if (!in || !out) throw std::runtime_error("cannot copy Big's rows");
          // Each row is read into the first kRowLength bytes of a buffer of spaces. The rest of
          // the buffer is never overwritten, so every row gets a blank formula field after Big's
          // row.
          std::string row(kFormulaRowLength, ' ');
          while (std::fread(row.data(), 1, kRowLength, in) == static_cast<size_t>(kRowLength))
            if (std::fwrite(row.data(), 1, row.size(), out) != row.size())
              throw std::runtime_error("cannot write BigFormula's rows");
          std::fclose(in);
          if (std::fclose(out) != 0) throw std::runtime_error("cannot write BigFormula's rows");
          BuildBigKeyFiles(o.folder, kFormulaTableName, BigFormulaDefinition());
        },
        0);
    if (m.report.failed) Fail("generating table BigFormula", m);
  }
  // Both sides are Kelmora exports. Side 0, with the formula column, fills the Kelmora columns;
  // side 1, without it, fills the SQLite columns.
  Measured* sides[2] = {&line.kelmora, &line.sqlite};
  uint64_t bytes[2] = {};
  for (int side = 0; side < 2; ++side) {
    const std::string path = scratch + (side == 0 ? "/formula.xlsx" : "/plain.xlsx");
    *sides[side] = RunInChild(
        [&](Report& r, Progress& p) {
          Stopwatch w(p);
          r.rows = ExportWorkbook(o.folder, kFormulaTableName, path,
                                  {true, true, true, true, side == 0});
          r.seconds = w.Seconds();
        },
        o.timeLimit);
    // The workbook's size is read in the parent after the child ends, and then the file is
    // removed.
    if (fs::exists(path)) bytes[side] = fs::file_size(path);
    fs::remove(path);
  }
  const Report &k = line.kelmora.report, &q = line.sqlite.report;
  if (!k.failed && !q.failed && !line.kelmora.timedOut && !line.sqlite.timedOut)
    line.notes.push_back(
        "export-formula: " + std::to_string(rows) + " rows; the workbook with the formula column " +
        std::to_string(k.rows) + " rows (" + std::to_string(bytes[0]) +
        " bytes) in the Kelmora columns, without it " + std::to_string(q.rows) + " rows (" +
        std::to_string(bytes[1]) + " bytes) in the SQLite columns; K/SQLite is their ratio");
  return line;
}

std::vector<BenchRow> NewRows(uint64_t rows, uint64_t count) {
  std::vector<BenchRow> out;
  out.reserve(count);
  // Row numbers from rows onward come after the last row of Big, so each new row's code is one Big
  // does not hold yet.
  for (uint64_t j = 0; j < count; ++j) out.push_back(MakeRow(rows + j));
  return out;
}

// Moves a tail of tail[k] bytes at the end of file k one entry on, as an insert moves
// the entries after its place: 4 MiB chunks from the end, each read and written back.
// The time of one such move of all three tails, averaged over several.
Measured TimeTailMoves(const std::string& scratch, uint64_t entries, const int32_t entryLength[3],
                       const double tail[3], double limit) {
  // Three files of entries times entryLength[k] bytes each. They are unlinked as soon as they are
  // open, so they vanish when closed or when the child ends.
  return RunInChild(
      [&](Report& r, Progress& p) {
        int fds[3];
        std::string chunk(4 << 20, 'x');
        for (int k = 0; k < 3; ++k) {
          const std::string path = scratch + "/tail" + std::to_string(k);
          fds[k] = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
          if (fds[k] < 0) throw std::runtime_error("cannot make " + path);
          ::unlink(path.c_str());
          const uint64_t size = entries * static_cast<uint64_t>(entryLength[k]);
          for (uint64_t at = 0; at < size; at += chunk.size())
            if (::pwrite(fds[k], chunk.data(), std::min<uint64_t>(chunk.size(), size - at), static_cast<off_t>(at)) < 0)
              throw std::runtime_error("cannot write " + path);
        }
        auto moveOnce = [&](int k) {
          // The file grows by one entry on every move, because the tail is written one entry
          // further on. Each repetition therefore works on a slightly longer file.
          const uint64_t end = static_cast<uint64_t>(::lseek(fds[k], 0, SEEK_END));
          const uint64_t bytes = std::min<uint64_t>(static_cast<uint64_t>(tail[k]), end);
          // The largest whole number of entries in 4 MiB: for 14-byte entries, 4194304 / 14 * 14 =
          // 4194302 bytes.
          const uint64_t step = (4u << 20) / entryLength[k] * entryLength[k];
          // The chunks move from the end backwards, so no chunk is overwritten before it has been
          // read.
          for (uint64_t stop = end; stop > end - bytes;) {
            // from never goes below the start of the tail. The stop >= step check keeps the
            // unsigned subtraction from wrapping.
            const uint64_t from = std::max<uint64_t>(end - bytes, stop >= step ? stop - step : 0);
            std::string bytesRead(stop - from, '\0');
            if (::pread(fds[k], bytesRead.data(), bytesRead.size(), static_cast<off_t>(from)) < 0 ||
                ::pwrite(fds[k], bytesRead.data(), bytesRead.size(), static_cast<off_t>(from + entryLength[k])) < 0)
              throw std::runtime_error("tail move failed");
            stop = from;
          }
        };
        Stopwatch w(p);
        int reps = 0;
        // At least 3 repetitions, and more while under a second, up to 200. The time is then given
        // per repetition.
        while (reps < 3 || (w.Seconds() < 1.0 && reps < 200)) {
          for (int k = 0; k < 3; ++k) moveOnce(k);
          ++reps;
        }
        r.seconds = w.Seconds() / reps;
        r.rows = static_cast<uint64_t>(reps);
        for (int k = 0; k < 3; ++k) ::close(fds[k]);
      },
      limit);
}

Line Insert(const Options& o, uint64_t rows, const std::string& scratch) {
  Line line{"insert", {}, {}, {}};
  const std::string folderCopy = scratch + "/insert-folder", dbCopy = scratch + "/insert.sqlite";
  // The inserts run in a copy of the folder, so the shared folder stays as generated for the later
  // workloads.
  fs::copy(o.folder, folderCopy, fs::copy_options::recursive);
  line.kelmora = RunInChild(
      [&](Report& r, Progress& p) {
        CoreTable table(folderCopy);
        const auto fresh = NewRows(rows, o.inserts);
        double shifted[3] = {};
        Stopwatch w(p);
        for (size_t j = 0; j < fresh.size(); ++j) {
          const CoreTable::Inserted done = table.Insert(fresh[j]);
          if (!done.ok) throw std::runtime_error("the insert of " + fresh[j].code + " failed");
          // Sums the bytes each insert moved. The averages per insert go into extra[0] to extra[2]
          // for the notes.
          for (int k = 0; k < 3; ++k) shifted[k] += static_cast<double>(done.shiftedBytes[k]);
          p.rows.store(j + 1, std::memory_order_relaxed);
        }
        r.seconds = w.Seconds();
        r.rows = fresh.size();
        for (int k = 0; k < 3; ++k) r.extra[k] = shifted[k] / static_cast<double>(fresh.size());
      },
      o.timeLimit);
  fs::remove_all(folderCopy);

  // SQLite works on its own copy. No BEGIN is issued here, unlike bulk-insert.
  CopyDatabase(o.sqlite, dbCopy);
  line.sqlite = RunInChild(
      [&](Report& r, Progress& p) {
        SqliteDb db(dbCopy);
        SqliteInsert insert(db);
        const auto fresh = NewRows(rows, o.inserts);
        Stopwatch w(p);
        for (size_t j = 0; j < fresh.size(); ++j) {
          if (!insert.Insert(fresh[j])) throw std::runtime_error("the insert of " + fresh[j].code + " failed");
          p.rows.store(j + 1, std::memory_order_relaxed);
        }
        r.seconds = w.Seconds();
        r.rows = fresh.size();
      },
      o.timeLimit);
  RemoveDatabase(dbCopy);

  const Report& k = line.kelmora.report;
  if (!k.failed && !line.kelmora.timedOut && k.rows > 0) {
    // The files the tails were moved in, at their size halfway through the inserts: entries
    // of the String key (its length + 8 bytes) and of the Num and Date indexes (14 bytes).
    const int32_t lengths[3] = {kCodeLength + 8, 14, 14};
    // The files' size halfway through the inserts. For example, 1000000 rows and 10000 inserts
    // give 1005000 entries, with the average tails from k.extra.
    Measured t = TimeTailMoves(scratch, rows + o.inserts / 2, lengths, k.extra, o.timeLimit);
    const double tail = k.extra[0] + k.extra[1] + k.extra[2];
    char buf[400];
    std::snprintf(buf, sizeof buf,
                  "insert: an insert moves on average %.2f MiB of entries one place on (key file %.2f, "
                  "indexes %.2f + %.2f MiB)",
                  tail / 1048576, k.extra[0] / 1048576, k.extra[1] / 1048576, k.extra[2] / 1048576);
    line.notes.push_back(buf);
    if (!t.report.failed && !t.timedOut) {
      // One insert's time against one move of the three average tails, to show how much of an
      // insert the moving takes.
      const double perInsert = k.seconds / static_cast<double>(k.rows);
      std::snprintf(buf, sizeof buf,
                    "insert: one Kelmora insert takes %.3f ms; moving those tails once (4 MiB reads and "
                    "writes) takes %.3f ms: insert / tail move = %.2f",
                    perInsert * 1000, t.report.seconds * 1000, perInsert / t.report.seconds);
      line.notes.push_back(buf);
    }
  }
  return line;
}

// The new rows as a CSV file, written as kelmora-cli read prints rows: the header of
// column names, then each row's fields (no field holds a comma or a quote).
void WriteRowsCsv(const std::vector<BenchRow>& fresh, const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  std::string line;
  // The header is Big's column names joined by commas.
  for (const std::string& name : BigColumnNames()) line += (line.empty() ? "" : ",") + name;
  out << line << "\n";
  for (const BenchRow& r : fresh)
    out << r.code << ',' << r.amount << ',' << r.day << ',' << r.note << "\n";
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
}

// The new rows read from a CSV file and written into a copy of Big in one command, the
// rows placed and their entries merged into each key and index file in one pass; SQLite
// the same rows inserted in one transaction.
Line BulkInsert(const Options& o, uint64_t rows, const std::string& scratch) {
  Line line{"bulk-insert", {}, {}, {}};
  const std::string folderCopy = scratch + "/bulk-folder", dbCopy = scratch + "/bulk.sqlite";
  const std::string csv = scratch + "/bulk-rows.csv";
  // The rows are made once and shared by both sides. The CSV is written before any timing.
  const auto fresh = NewRows(rows, o.inserts);
  WriteRowsCsv(fresh, csv);
  fs::copy(o.folder, folderCopy, fs::copy_options::recursive);
  line.kelmora = RunInChild(
      [&](Report& r, Progress& p) {
        std::ostringstream out, err;
        Stopwatch w(p);
        const int status = RunCli({folderCopy, "insert", kTableName, "--from", csv}, out, err);
        r.seconds = w.Seconds();
        r.rows = fresh.size();
        if (status != 0) {
          r.failed = true;
          std::snprintf(r.message, sizeof r.message,
                        "kelmora-cli insert --from ended with status %d: %.180s", status,
                        err.str().c_str());
        }
      },
      o.timeLimit);
  // The rows are all there, each once, and the files agree with each other.
  if (!line.kelmora.report.failed && !line.kelmora.timedOut) {
    // The check and the size run after the timed part. For example, 1000000 rows and 10000
    // inserted should leave 1010000.
    std::ostringstream out, err;
    const int status = RunCli({folderCopy, "check", kTableName}, out, err);
    const uint64_t size = fs::file_size(BigDataPath(folderCopy));
    line.notes.push_back("bulk-insert: " + std::to_string(fresh.size()) + " rows into " +
                         std::to_string(rows) + "; Big then holds " +
                         std::to_string(size / kRowLength) + " rows, its check says " +
                         (status == 0 ? "ok" : "\"" + out.str() + err.str() + "\""));
  }
  fs::remove_all(folderCopy);

  CopyDatabase(o.sqlite, dbCopy);
  line.sqlite = RunInChild(
      [&](Report& r, Progress& p) {
        SqliteDb db(dbCopy);
        SqliteInsert insert(db);
        Stopwatch w(p);
        // BEGIN and COMMIT fall inside the timed part, so the commit is measured too.
        db.Exec("BEGIN");
        for (size_t j = 0; j < fresh.size(); ++j) {
          if (!insert.Insert(fresh[j]))
            throw std::runtime_error("the insert of " + fresh[j].code + " failed");
          p.rows.store(j + 1, std::memory_order_relaxed);
        }
        db.Exec("COMMIT");
        r.seconds = w.Seconds();
        r.rows = fresh.size();
      },
      o.timeLimit);
  RemoveDatabase(dbCopy);
  fs::remove(csv);
  return line;
}

Line Reorganize(const Options& o, uint64_t rows, const std::string& scratch) {
  Line line{"reorganize", {}, {}, {}};
  const std::string folderCopy = scratch + "/reorganize-folder", dbCopy = scratch + "/reorganize.sqlite";
  // Only the data file is copied into an otherwise empty folder, so the build makes every key and
  // index file from scratch.
  fs::create_directories(folderCopy);
  fs::copy_file(BigDataPath(o.folder), BigDataPath(folderCopy));
  line.kelmora = RunInChild(
      [&](Report& r, Progress& p) {
        Stopwatch w(p);
        BuildBigKeyFiles(folderCopy);
        r.seconds = w.Seconds();
        r.rows = rows;
      },
      o.timeLimit);
  fs::remove_all(folderCopy);

  // SQLite's index-free copy is made in a child without a time limit. If that fails, the failed
  // report stands as the SQLite side.
  Measured setup = RunInChild([&](Report&, Progress&) { CopyBigWithoutIndexes(o.sqlite, dbCopy); }, 0);
  if (setup.report.failed) {
    line.sqlite = setup;
  } else {
    line.sqlite = RunInChild(
        [&](Report& r, Progress& p) {
          SqliteDb db(dbCopy);
          Stopwatch w(p);
          BuildSqliteIndexes(db);
          r.seconds = w.Seconds();
          r.rows = rows;
        },
        o.timeLimit);
  }
  RemoveDatabase(dbCopy);
  return line;
}

// The rows of one phase of the durable workload: new rows to insert, rows spread over the
// table with a new amount to update, rows spread over the table to delete.
std::vector<BenchRow> DurableRows(uint64_t rows, uint64_t count, const std::string& phase) {
  // Updates and deletes take rows spaced step apart, offset 1 for updates and 2 for deletes, so
  // the two phases touch different rows. For example, 1000000 rows and 200 changes give step 5000:
  // updates hit rows 1, 5001 and on, deletes hit 2, 5002 and on.
  if (phase == "insert") return NewRows(rows, count);
  std::vector<BenchRow> out;
  const uint64_t step = std::max<uint64_t>(1, rows / count);
  for (uint64_t j = 0; j < count && j < rows; ++j) {
    BenchRow row = MakeRow((j * step + (phase == "update" ? 1 : 2)) % rows);
    // Only the update phase uses this amount; the delete phase uses only the code.
    row.amount = "7.00";
    out.push_back(row);
  }
  return out;
}

// Single-row changes, each on the disk before the next: Kelmora's row writes flush every
// file they wrote; SQLite in WAL mode with synchronous=FULL, each change its own
// transaction. Kelmora runs the same changes again with every flush left out, for the cost
// of the flushes. Then the key and index builds of a reorganization, SQLite's with FULL.
std::vector<Line> Durable(const Options& o, uint64_t rows, const std::string& scratch) {
  const std::string flushed = scratch + "/durable-folder", unflushed = scratch + "/unflushed-folder",
                    dbCopy = scratch + "/durable.sqlite";
  // Two copies, so the runs with and without flushes start alike. Each phase then goes on from
  // what the previous phase left in its copy.
  fs::copy(o.folder, flushed, fs::copy_options::recursive);
  fs::copy(o.folder, unflushed, fs::copy_options::recursive);
  CopyDatabase(o.sqlite, dbCopy);
  std::vector<Line> lines;
  for (const std::string phase : {"insert", "update", "delete"}) {
    Line line{"dur-" + phase, {}, {}, {}};
    auto kelmora = [&](const std::string& folder, bool flushes) {
      return RunInChild(
          [&](Report& r, Progress& p) {
            CoreTable table(folder, kTableName, flushes);
            const auto changes = DurableRows(rows, o.durableOps, phase);
            Stopwatch w(p);
            for (size_t j = 0; j < changes.size(); ++j) {
              const bool ok = phase == "insert"   ? table.Insert(changes[j]).ok
                              : phase == "update" ? table.Update(changes[j])
                                                  : table.Delete(changes[j].code);
              if (!ok) throw std::runtime_error("the " + phase + " of " + changes[j].code + " failed");
              p.rows.store(j + 1, std::memory_order_relaxed);
            }
            r.seconds = w.Seconds();
            r.rows = changes.size();
          },
          o.timeLimit);
    };
    line.kelmora = kelmora(flushed, true);
    // The run without flushes does not appear in the table, only in this phase's note.
    const Measured without = kelmora(unflushed, false);
    line.sqlite = RunInChild(
        [&](Report& r, Progress& p) {
          SqliteDb db(dbCopy);
          db.Exec("PRAGMA synchronous=FULL");
          const auto changes = DurableRows(rows, o.durableOps, phase);
          SqliteInsert insert(db);
          // ?1 is bound to the code and ?2 to the amount, in the order given to Run.
          SqliteChange update(db, "UPDATE big SET amount = ?2 WHERE code = ?1");
          SqliteChange erase(db, "DELETE FROM big WHERE code = ?1");
          Stopwatch w(p);
          for (size_t j = 0; j < changes.size(); ++j) {
            const BenchRow& c = changes[j];
            const bool ok = phase == "insert"   ? insert.Insert(c)
                            : phase == "update" ? update.Run({c.code, c.amount})
                                                : erase.Run({c.code});
            if (!ok) throw std::runtime_error("the SQLite " + phase + " of " + c.code + " failed");
            p.rows.store(j + 1, std::memory_order_relaxed);
          }
          r.seconds = w.Seconds();
          r.rows = changes.size();
        },
        o.timeLimit);
    const Report &k = line.kelmora.report, &n = without.report, &q = line.sqlite.report;
    // The note appears only when all three runs did at least one change. The flushes' cost is the
    // difference of the per-change times: for example, 2.000 ms with flushes and 0.500 ms without
    // give 1.500 ms.
    if (!k.failed && !n.failed && !q.failed && k.rows > 0 && n.rows > 0 && q.rows > 0) {
      char buf[300];
      std::snprintf(buf, sizeof buf,
                    "dur-%s: one change takes %.3f ms in Kelmora with its flushes, %.3f ms without "
                    "them (the flushes: %.3f ms); SQLite WAL synchronous=FULL %.3f ms",
                    phase.c_str(), k.seconds * 1000 / static_cast<double>(k.rows),
                    n.seconds * 1000 / static_cast<double>(n.rows),
                    (k.seconds / static_cast<double>(k.rows) - n.seconds / static_cast<double>(n.rows)) * 1000,
                    q.seconds * 1000 / static_cast<double>(q.rows));
      line.notes.push_back(buf);
    }
    lines.push_back(std::move(line));
  }
  fs::remove_all(flushed);
  fs::remove_all(unflushed);
  RemoveDatabase(dbCopy);

  // The Kelmora side comes from the ordinary reorganize. Its SQLite side is replaced by an index
  // build with synchronous=FULL.
  Line reorg = Reorganize(o, rows, scratch);
  reorg.name = "dur-reorg";
  const std::string indexless = scratch + "/durable-reorganize.sqlite";
  Measured setup = RunInChild([&](Report&, Progress&) { CopyBigWithoutIndexes(o.sqlite, indexless); }, 0);
  reorg.sqlite = setup.report.failed ? setup
                                     : RunInChild(
                                           [&](Report& r, Progress& p) {
                                             SqliteDb db(indexless);
                                             db.Exec("PRAGMA synchronous=FULL");
                                             Stopwatch w(p);
                                             BuildSqliteIndexes(db);
                                             r.seconds = w.Seconds();
                                             r.rows = rows;
                                           },
                                           o.timeLimit);
  RemoveDatabase(indexless);
  lines.push_back(std::move(reorg));
  return lines;
}

// ---------------------------------------------------------------------------------
// The table

double Rate(const Measured& m) { return m.report.seconds > 0 ? static_cast<double>(m.report.rows) / m.report.seconds : 0; }

// A failure shows as "failed". A time limit shows the seconds reached after ">", since the work
// was cut short rather than failed.
std::string Seconds(const Measured& m) {
  char buf[32];
  if (m.report.failed && !m.timedOut) return "failed";
  std::snprintf(buf, sizeof buf, m.timedOut ? ">%.2f" : "%.3f", m.report.seconds);
  return buf;
}

void PrintTable(const std::vector<Line>& lines) {
  std::printf("\n%-11s %11s %12s %9s %11s %12s %9s %9s\n", "workload", "Kelmora s", "rows/s", "peak MiB",
              "SQLite s", "rows/s", "peak MiB", "K/SQLite");
  for (const auto& l : lines) {
    const double kRate = Rate(l.kelmora), qRate = Rate(l.sqlite);
    char ratio[32] = "-";
    // A side stopped by the time limit still counts, because its rows reached give a rate.
    const bool kOk = !l.kelmora.report.failed || l.kelmora.timedOut;
    const bool qOk = !l.sqlite.report.failed || l.sqlite.timedOut;
    // Time a row against time a row: the ratio of seconds when both did every row.
    if (kOk && qOk && kRate > 0 && qRate > 0)
      std::snprintf(ratio, sizeof ratio, "%s%.2f", l.kelmora.timedOut || l.sqlite.timedOut ? "~" : "", qRate / kRate);
    std::printf("%-11s %11s %12.0f %9.1f %11s %12.0f %9.1f %9s\n", l.name.c_str(), Seconds(l.kelmora).c_str(),
                kRate, l.kelmora.peakMiB, Seconds(l.sqlite).c_str(), qRate, l.sqlite.peakMiB, ratio);
  }
  std::printf("\n");
  // Under the table, each line's notes come first, then a message for each side that timed out or
  // failed.
  for (const auto& l : lines) {
    for (const auto& n : l.notes) std::printf("%s\n", n.c_str());
    for (const auto* side : {&l.kelmora, &l.sqlite}) {
      const char* who = side == &l.kelmora ? "Kelmora" : "SQLite";
      if (side->timedOut)
        std::printf("%s: %s stopped at the time limit after %llu rows\n", l.name.c_str(), who,
                    static_cast<unsigned long long>(side->report.rows));
      else if (side->report.failed)
        std::printf("%s: %s FAILED: %s\n", l.name.c_str(), who, side->report.message);
    }
  }
}

}  // namespace

// Exit status: 2 for a usage error; 1 for an exception, or for any side that failed other than by
// the time limit; otherwise 0.
int main(int argc, char** argv) {
  Options o;
  try {
    o = Parse(argc, argv);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "kelmora_bench: %s\n%s%s", e.what(), kUsage, kBrowseUsage);
    return 2;
  }
  std::string home;     // made here for a default folder and database
  std::string scratch;  // copies the workloads change
  int status = 0;
  try {
    // Without --folder, both the folder and its database beside it sit inside a new temporary
    // home, which is removed at the end unless --keep was given.
    if (o.folder.empty()) {
      home = NewTempFolder("data");
      o.folder = home + "/folder";
    }
    // Made absolute and without a trailing slash before the database path is derived from it.
    o.folder = WithoutSlash(fs::absolute(o.folder).string());
    if (o.sqlite.empty()) o.sqlite = o.folder + ".sqlite";
    o.sqlite = fs::absolute(o.sqlite).string();

    const uint64_t rows = PrepareStores(o);
    // Returns before scratch is made and before the cleanup below, so nothing generated is
    // removed.
    if (o.generateOnly) {
      std::printf("folder: %s\ndatabase: %s\n", o.folder.c_str(), o.sqlite.c_str());
      return 0;
    }
    scratch = NewTempFolder("scratch");
    std::printf(
        "\nBig: %llu rows of %d bytes; lookups %llu, inserts %llu, lookups on Same %llu%s\n",
        static_cast<unsigned long long>(rows), kRowLength,
        static_cast<unsigned long long>(o.lookups), static_cast<unsigned long long>(o.inserts),
        static_cast<unsigned long long>(o.sameLookups),
        o.timeLimit > 0
            ? (", time limit " + std::to_string(static_cast<int>(o.timeLimit)) + " s").c_str()
            : "");
    std::printf("each side runs in a child of its own, whose peak memory includes the %.1f MiB this program\n"
                "holds when it starts the child\n",
                SelfResidentMiB());
    std::fflush(stdout);

    std::vector<Line> lines;
    for (const auto& w : o.workloads) {
      // The browse and filter workloads return their own line type, which is copied into a Line
      // field by field.
      if (w == "browse") {
        WorkloadLine l = Browse(o.folder, o.sqlite, rows, o.timeLimit);
        lines.push_back(Line{l.name, l.kelmora, l.sqlite, l.notes});
      } else if (w == "filter") {
        for (WorkloadLine& l : Filter(o.folder, o.sqlite, rows, o.timeLimit))
          lines.push_back(Line{l.name, l.kelmora, l.sqlite, l.notes});
      } else if (w == "scan") lines.push_back(Scan(o, rows));
      else if (w == "lookup") lines.push_back(Lookup(o, rows));
      else if (w == "insert") lines.push_back(Insert(o, rows, scratch));
      else if (w == "bulk-insert") lines.push_back(BulkInsert(o, rows, scratch));
      else if (w == "reorganize") lines.push_back(Reorganize(o, rows, scratch));
      else if (w == "scan-same") lines.push_back(ScanSame(o, rows));
      else if (w == "lookup-same") lines.push_back(LookupSame(o, rows));
      else if (w == "sorted") lines.push_back(Sorted(o, rows, scratch));
      else if (w == "join") lines.push_back(Join(o, rows, scratch));
      else if (w == "export") lines.push_back(Export(o, rows, scratch));
      else if (w == "export-formula") lines.push_back(ExportFormula(o, rows, scratch));
      else if (w == "durable")
        for (Line& l : Durable(o, rows, scratch)) lines.push_back(std::move(l));
      // A progress message goes to stderr, so the table on stdout stays apart.
      std::fprintf(stderr, "%s done\n", w.c_str());
    }
    PrintTable(lines);
    for (const auto& l : lines)
      if ((l.kelmora.report.failed && !l.kelmora.timedOut) || (l.sqlite.report.failed && !l.sqlite.timedOut))
        status = 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kelmora_bench: %s\n", e.what());
    status = 1;
  }
  // scratch is always removed. home exists only when no --folder was given, so a given folder is
  // never removed here.
  if (!scratch.empty()) fs::remove_all(scratch);
  if (!home.empty() && !o.keep) fs::remove_all(home);
  else if (!home.empty()) std::printf("kept: %s and %s\n", o.folder.c_str(), o.sqlite.c_str());
  return status;
}
