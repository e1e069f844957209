// Killed at random moments: kelmora-cli runs writing commands of every kind, one after
// another, on a table of a few thousand rows (row writes, passwords, reorganizations that
// keep, switch on or switch off the cipher, restructures, renames, imports, copies and
// join results made and dropped), and each run is killed with SIGKILL after a random
// delay drawn from [0, 1.2 x the command's usual duration]. After every kill the folder
// must still be usable:
//
//  - the table has a complete data file, under the old or the new name, whose length is
//    a whole number of rows of the old or the new layout;
//  - start-up takes the folder (the table itself may be refused until it is
//    reorganized), and once it has been through the folder, a rename is finished or not
//    begun: every file of the table under one name;
//  - the integrity check says ok, or says so after one reorganization (create, keeping
//    the table's cipher);
//  - the rows are exactly those of the acknowledged commands, with the killed command
//    either wholly done or not done at all (a reorganization, cipher change or
//    restructure leaves the values as they were, in the old or the new layout), and the
//    passwords, the cipher and the layout are each the old or the new ones; a command
//    that was let finish left the new ones.
//
// A catalogue that start-up reports damaged ("Fatal error! Delete 'Key' file.") is a
// finding counted apart: its key file is deleted as the message says, the table checked,
// and the folder made again from the acknowledged rows (kelmora-cli has no command that
// builds the catalogue's key file again). A catalogue row left out of step with its table
// by a killed rename or restructure is a failure: the row and the files are one change.
//
//   kelmora_kill_driver --cli PATH [--kills N] [--seed N] [--rows N] [--keep DIR]
//                       [--keep-going] [--timeout SECONDS]
//
// --kills is the number of kills that must land while the process runs; the loop goes on
// until it has them. --keep-going records a failure, makes the folder again from the
// acknowledged rows and goes on, so that a long run counts every sort of fault. The
// folder and a log of every command (commands.log) are kept when anything failed.
#include "support/child_process.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>


namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Fields = std::vector<std::string>;

// ---------------------------------------------------------------------------------------
// Running one command, killed or not

using kelmora::testing::JoinFields;
using kelmora::testing::kTimedOut;
using kelmora::testing::Lines;
using kelmora::testing::ParseCsv;
using kelmora::testing::Slurp;
using Outcome = kelmora::testing::ChildOutcome;

// ---------------------------------------------------------------------------------------
// The table and its two layouts

enum Col { kCode, kName, kQty, kDay, kNote, kExtra, kColumns };
const char* const kColumnNames[kColumns] = {"Code", "Name", "Qty", "Day", "Note", "Extra"};

struct Layout {
  const char* definition;
  int columns;    // Extra only in the wide layout
  int noteWidth;  // Note's length
  int rowLength;
};
// The narrow layout and the wide one a restructure switches to and back: Note widened,
// a Num column added at the end.
const Layout kLayouts[2] = {
    {"Code As String*8 UseAs Key Unique\nName As String*20 UseAs Index\nQty As Num*8 UseAs "
     "Index\nDay As Date\nNote As String*16\n",
     5, 16, 60},
    {"Code As String*8 UseAs Key Unique\nName As String*20 UseAs Index\nQty As Num*8 UseAs "
     "Index\nDay As Date\nNote As String*24\nExtra As Num*6\n",
     6, 24, 74},
};
constexpr int kNoteMax = 16;  // values fit both layouts

const char kShopsDefinition[] = "Name As String*20 UseAs Key Unique\nCity As String*12\n";
const char* const kShopNames[] = {"Alba",   "Brera",  "Corso",  "Duomo",    "Elba",    "Faro",
                                  "Gallia", "Isola",  "Lambro", "Monza",    "Navigli", "Olona",
                                  "Porta",  "Quarto", "Rho",    "Sempione", "Ticino",  "Umbria",
                                  "Vela",   "Zara",   "Adda",   "Brenta",   "Cairoli", "Dante"};
constexpr size_t kShopCount = sizeof kShopNames / sizeof kShopNames[0];

using Row = std::array<std::string, kColumns>;  // values as kelmora-cli shows them

Fields Shown(const Row& r, int layout) {
  return Fields(r.begin(), r.begin() + kLayouts[layout].columns);
}

// The header fields of a layout.
Fields Header(int layout) { return Fields(kColumnNames, kColumnNames + kLayouts[layout].columns); }

// What the driver knows of the table: its rows, name, layout, passwords and cipher.
struct Model {
  std::map<std::string, Row> rows;  // live rows by key
  std::string name;
  int layout = 0;
  long readPassword = 0, writePassword = 0;
  bool encrypted = false;
};

bool SameRows(const std::map<std::string, Row>& a, const std::map<std::string, Row>& b,
              int layout) {
  if (a.size() != b.size()) return false;
  for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
    if (i->first != j->first || Shown(i->second, layout) != Shown(j->second, layout)) return false;
  return true;
}

// The header of a key file: the fields the driver looks at.
struct KeyHeader {
  bool read = false;
  int formatMark = 0;
  int32_t rowLength = 0, liveRows = 0, deletedRows = 0;
  int columnCount = 0;
  long readPassword = 0, writePassword = 0, cryptoKey = 0;
};

long ThreeBytes(const unsigned char* b) {
  if (b[0] + b[1] + b[2] == 0) return 0;
  return (b[0] ^ 205) * 10000L + (b[1] ^ 205) * 100L + (b[2] ^ 205);
}

int32_t Long(const unsigned char* b) {
  return static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                              static_cast<uint32_t>(b[2]) << 16 |
                              static_cast<uint32_t>(b[3]) << 24);
}

KeyHeader ReadKeyHeader(const std::string& path) {
  KeyHeader h;
  const std::string bytes = Slurp(path);
  if (bytes.size() < 40) return h;
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  h.read = true;
  h.formatMark = b[0];
  h.deletedRows = Long(b + 5);
  h.liveRows = Long(b + 9);
  h.rowLength = Long(b + 21);
  h.columnCount = b[29] | b[30] << 8;
  h.readPassword = ThreeBytes(b + 31);
  h.writePassword = ThreeBytes(b + 34);
  h.cryptoKey = ThreeBytes(b + 37);
  return h;
}

// The layout a header describes; -1 when neither.
int LayoutOf(const KeyHeader& h) {
  for (int l = 0; l < 2; ++l)
    if (h.rowLength == kLayouts[l].rowLength && h.columnCount == kLayouts[l].columns) return l;
  return -1;
}

// A restore-list line back into the values its row shows (the line is the row's text in
// the table's layout, five blanks, "|" and the row number).
std::optional<std::pair<Row, long>> ParseDeletedLine(const std::string& line, int layout) {
  const Layout& l = kLayouts[layout];
  const size_t bar = line.rfind('|');
  if (bar == std::string::npos || static_cast<int>(line.size()) < l.rowLength) return std::nullopt;
  const std::string text = line.substr(0, static_cast<size_t>(l.rowLength));
  const auto rtrim = [](std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  };
  const auto trim = [&](std::string s) {
    s = rtrim(s);
    s.erase(0, s.find_first_not_of(' ') == std::string::npos ? s.size() : s.find_first_not_of(' '));
    return s;
  };
  Row r;
  r[kCode] = rtrim(text.substr(0, 8));
  r[kName] = rtrim(text.substr(8, 20));
  r[kQty] = trim(text.substr(28, 8));
  const std::string day = text.substr(36, 8);
  r[kDay] =
      trim(day).empty() ? "" : day.substr(0, 4) + "-" + day.substr(4, 2) + "-" + day.substr(6, 2);
  r[kNote] = rtrim(text.substr(44, static_cast<size_t>(l.noteWidth)));
  if (l.columns > 5) r[kExtra] = trim(text.substr(static_cast<size_t>(44 + l.noteWidth), 6));
  return std::make_pair(r, std::atol(line.c_str() + bar + 1));
}

// A workbook of rows in layout's columns, the header row first: the way an import gets
// its rows.
bool WriteWorkbook(const std::string& path, const std::vector<Row>& rows, int layout) {
  lxw_workbook* wb = workbook_new(path.c_str());
  if (wb == nullptr) return false;
  lxw_worksheet* ws = workbook_add_worksheet(wb, nullptr);
  lxw_format* date = workbook_add_format(wb);
  format_set_num_format(date, "yyyy-mm-dd");
  const int columns = kLayouts[layout].columns;
  for (int c = 0; c < columns; ++c)
    worksheet_write_string(ws, 0, static_cast<lxw_col_t>(c), kColumnNames[c], nullptr);
  for (size_t r = 0; r < rows.size(); ++r) {
    const auto at = static_cast<lxw_row_t>(r + 1);
    for (int c = 0; c < columns; ++c) {
      const std::string& v = rows[r][static_cast<size_t>(c)];
      const auto col = static_cast<lxw_col_t>(c);
      if (v.empty()) continue;
      if (c == kQty || c == kExtra) {
        worksheet_write_number(ws, at, col, std::atof(v.c_str()), nullptr);
      } else if (c == kDay) {
        lxw_datetime dt = {std::atoi(v.substr(0, 4).c_str()),
                           std::atoi(v.substr(5, 2).c_str()),
                           std::atoi(v.substr(8, 2).c_str()),
                           0,
                           0,
                           0};
        worksheet_write_datetime(ws, at, col, &dt, date);
      } else {
        worksheet_write_string(ws, at, col, v.c_str(), nullptr);
      }
    }
  }
  return workbook_close(wb) == LXW_NO_ERROR;
}

// ---------------------------------------------------------------------------------------
// The kinds of command

enum Kind {
  kInsert,
  kUpdate,
  kUpdateKey,
  kDelete,
  kRestore,
  kPasswordsSet,
  kPasswordsClear,
  kReorganize,
  kEncrypt,
  kDecrypt,
  kRestructure,
  kRename,
  kImportMerge,
  kImportReplace,
  kCopy,
  kDefineCopy,
  kDropCopy,
  kUndefineCopy,
  kJoin,
  kDefineJoin,
  kDropJoin,
  kUndefineJoin,
  kKindCount
};
const char* const kKindNames[kKindCount] = {"insert",
                                            "update",
                                            "update key",
                                            "delete",
                                            "restore",
                                            "passwords set",
                                            "passwords clear",
                                            "reorganize",
                                            "encrypt",
                                            "decrypt",
                                            "restructure",
                                            "rename",
                                            "import merge",
                                            "import replace",
                                            "copy",
                                            "define copy",
                                            "drop copy",
                                            "undefine copy",
                                            "join",
                                            "define join result",
                                            "drop join result",
                                            "undefine join result"};

bool WholeFileRewrite(Kind k) {
  return k == kReorganize || k == kEncrypt || k == kDecrypt || k == kRestructure ||
         k == kImportMerge || k == kImportReplace;
}

struct KindCounts {
  long runs = 0;          // runs with a kill after the first, timed one
  long timed = 0;         // runs never killed (the first of each kind)
  long landed = 0;        // killed while the process ran
  long acknowledged = 0;  // ended on their own with exit status 0
  long reorganized = 0;   // the check failed after it and a reorganization mended the table
  double estimate = 0;    // usual duration (s)
};

const char kKnownGap[] =
    " (this kind is the known gap of a cipher change or restructure killed between the data "
    "file's rename and the new headers)";

// ---------------------------------------------------------------------------------------
// The driver

struct Options {
  std::string cli, keep;
  long kills = 200;
  uint64_t seed = 0;
  int rows = 3000;
  bool keepGoing = false;
  int timeout = 120;
};

class Driver {
 public:
  Driver(const Options& opt, const std::string& work)
      : opt_(opt), work_(work), folder_(work + "Data/"), rng_(opt.seed) {
    log_.open(work_ + "commands.log");
  }

  bool SetUp();
  void Loop();
  bool Finish();
  void Summary(double seconds) const;
  const std::vector<std::string>& failures() const { return failures_; }

 private:
  // One step as run: for failures and the log.
  struct Step {
    long round = 0;
    Kind kind = kInsert;
    std::vector<std::string> words;
    std::optional<double> delay;
    Outcome outcome;
  };

  template <typename T>
  T Pick(T lo, T hi) {
    return std::uniform_int_distribution<T>(lo, hi)(rng_);
  }
  bool Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }

  std::string Path(const std::string& file) const { return folder_ + file; }
  bool Exists(const std::string& file) const { return fs::exists(Path(file)); }
  long SizeOf(const std::string& file) const {
    std::error_code ec;
    const auto n = fs::file_size(Path(file), ec);
    return ec ? -1 : static_cast<long>(n);
  }

  // A command of the driver's own, never killed; answers are written to a file that
  // --answers-file reads, so that no password stands on a command line.
  Outcome Cli(std::vector<std::string> words, const std::vector<std::string>& answers = {},
              std::optional<double> killAfter = std::nullopt) {
    std::vector<std::string> args = {opt_.cli, folder_};
    if (!answers.empty()) {
      std::ofstream f(work_ + "answers.txt", std::ios::trunc);
      for (const auto& a : answers) f << a << "\n";
      args.insert(args.end(), {"--answers-file", work_ + "answers.txt"});
    }
    args.insert(args.end(), words.begin(), words.end());
    return kelmora::testing::RunChild(args, work_ + "cli.out", work_ + "cli.err", killAfter, opt_.timeout);
  }

  // The password answers a command on the main table needs: reading, then writing.
  std::vector<std::string> Passwords(bool write) const {
    std::vector<std::string> a;
    if (model_.readPassword) a.push_back(std::to_string(model_.readPassword));
    if (write && model_.writePassword) a.push_back(std::to_string(model_.writePassword));
    return a;
  }

  std::string Describe(const std::vector<std::string>& words, const Outcome& o) const {
    std::string s = "\n  kelmora-cli " + folder_;
    for (const auto& w : words) s += " " + w;
    s += "\n  exit " + (o.status == kTimedOut ? std::string("(no end within the time limit)")
                                              : std::to_string(o.status));
    s += "\n  stdout: " + o.out.substr(0, 2000) + "\n  stderr: " + o.err.substr(0, 2000);
    return s;
  }
  std::string DescribeStep(const Step& st) const {
    char d[64] = "not killed";
    if (st.delay) std::snprintf(d, sizeof d, "kill delay %.6f s", *st.delay);
    std::string s = "seed " + std::to_string(opt_.seed) + ", round " + std::to_string(st.round) +
                    ", " + kKindNames[st.kind] + ", " + d + ", " +
                    (st.outcome.killed ? "killed while it ran" : "it had ended by itself") +
                    " (exit " + std::to_string(st.outcome.status) + " after " +
                    std::to_string(st.outcome.seconds) + " s): kelmora-cli " + folder_;
    for (const auto& w : st.words) s += " " + w;
    return s;
  }

  // A failure; its kind and the first words of its text name its sort in the summary.
  void Fail(const std::string& what, std::optional<Kind> kind = std::nullopt) {
    failures_.push_back(what);
    failed_ = true;
    std::cout << "FAIL: " << what << std::endl;
    std::string sort = what.substr(0, what.find_first_of(":(0123456789\n"));
    while (!sort.empty() && sort.back() == ' ') sort.pop_back();
    ++sorts_[(kind ? std::string(kKindNames[*kind]) + ": " : std::string()) + sort];
  }

  bool Expect(bool ok, const std::string& what, const std::vector<std::string>& words,
              const Outcome& o) {
    if (!ok) Fail(what + ":" + Describe(words, o));
    return ok;
  }

  Row NewRow(const std::string& key) {
    Row r;
    r[kCode] = key;
    r[kName] = kShopNames[Pick<size_t>(0, kShopCount - 1)];
    r[kQty] = std::to_string(Pick(-99999, 9999999));
    r[kDay] = NewDay();
    r[kNote] = NewNote();
    r[kExtra] = model_.layout == 1 ? std::to_string(Pick(0, 99999)) : "";
    return r;
  }
  std::string NewDay() {
    if (Chance(0.15)) return "";
    char d[16];
    std::snprintf(d, sizeof d, "%04d-%02d-%02d", Pick(1950, 2040), Pick(1, 12), Pick(1, 28));
    return d;
  }
  std::string NewNote() {
    static const std::string chars = "abcdefghijklmnopqrstuvwxyz ABCXYZ0123456789,\"'-.";
    std::string s;
    const int n = Pick(0, kNoteMax);
    for (int i = 0; i < n; ++i) s += chars[Pick<size_t>(0, chars.size() - 1)];
    while (!s.empty() && s.back() == ' ') s.pop_back();
    while (!s.empty() && s.front() == ' ') s.erase(0, 1);
    return s;
  }
  std::string FreeKey() {
    for (;;) {
      char k[16];
      std::snprintf(k, sizeof k, "K%05d", Pick(0, 99999));
      if (!model_.rows.count(k)) return k;
    }
  }
  std::string LiveKey() {
    auto it = model_.rows.begin();
    std::advance(it, Pick<size_t>(0, model_.rows.size() - 1));
    return it->first;
  }
  // Values that pass through the field editors, or the row codec, unchanged keep what
  // they show, except a blank number, which is stored as 0.
  void ThroughEditors(Row& r, int layout) const {
    if (layout == 1 && r[kExtra].empty()) r[kExtra] = "0";
  }

  // The join result of the table and Shops.
  std::string JoinName() const { return "J_" + model_.name.substr(0, 14) + "_Shops"; }

  std::string DefinitionFile(int layout) const {
    return work_ + (layout == 0 ? "narrow.def" : "wide.def");
  }

  // One round: a kind chosen, its command run and killed, the folder checked.
  void Round();
  Kind Choose();
  // The command of kind k and what the table looks like when it was done (after); false
  // when the kind cannot run now.
  bool Prepare(Kind k, std::vector<std::string>& words, std::vector<std::string>& answers,
               Model& after);
  // The folder after a step; returns false on a failure (already recorded).
  bool Verify(const Step& st, const Model& before, const Model& after);
  bool VerifySideTables(const Step& st, const Model& before);
  void Rebuild(const std::string& why);
  bool Populate(const Model& m);
  bool CatalogRow(const std::string& name);

  Options opt_;
  std::string work_, folder_;
  std::mt19937_64 rng_;
  std::ofstream log_;
  Model model_;
  KindCounts counts_[kKindCount];
  long rounds_ = 0, landed_ = 0, kills_ = 0, acknowledged_ = 0;
  long reorganizations_ = 0, catalogueDamaged_ = 0, rebuilt_ = 0, partialCopies_ = 0;
  long tempLeftovers_ = 0, catalogueReorganizations_ = 0;
  long refusedAtStartUp_ = 0, tempFolderLeftovers_ = 0;
  bool rebuildFolder_ = false;  // the catalogue's key file was deleted: the folder is made again //
                                // kills after which start-up could not open the table
  std::vector<std::string> failures_;
  std::map<std::string, long> sorts_;  // failures by the command's kind and their first words
  bool failed_ = false;
  std::string copyName_ = "GoodsCopy";
  std::string joinName_;                   // the join result last made (or being made)
  std::map<std::string, int> copyLayout_;  // the layout a copy was made in
};

bool Driver::CatalogRow(const std::string& name) {
  const Outcome o = Cli({"read", "TableDefinition", "--key", name});
  return o.status == 0 && o.out.find("\n" + name + ",") != std::string::npos;
}

// Fills a new folder with the tables of the model: the main table imported from a
// workbook, passwords and cipher as the model has them; and the small Shops table.
bool Driver::Populate(const Model& m) {
  for (int l = 0; l < 2; ++l) std::ofstream(DefinitionFile(l)) << kLayouts[l].definition;
  std::ofstream(work_ + "shops.def") << kShopsDefinition;
  struct Call {
    std::vector<std::string> words, answers;
  };
  std::vector<Row> rows;
  for (const auto& [k, r] : m.rows) rows.push_back(r);
  if (!WriteWorkbook(work_ + "start.xlsx", rows, m.layout)) {
    Fail("the starting workbook could not be written");
    return false;
  }
  std::vector<Row> shops;
  for (size_t i = 0; i < kShopCount; ++i) {
    Row r;
    r[0] = kShopNames[i];
    r[1] = "City" + std::to_string(i);
    shops.push_back(r);
  }
  {
    // A workbook of Shops' two columns.
    lxw_workbook* wb = workbook_new((work_ + "shops.xlsx").c_str());
    lxw_worksheet* ws = workbook_add_worksheet(wb, nullptr);
    worksheet_write_string(ws, 0, 0, "Name", nullptr);
    worksheet_write_string(ws, 0, 1, "City", nullptr);
    for (size_t i = 0; i < shops.size(); ++i) {
      worksheet_write_string(ws, static_cast<lxw_row_t>(i + 1), 0, shops[i][0].c_str(), nullptr);
      worksheet_write_string(ws, static_cast<lxw_row_t>(i + 1), 1, shops[i][1].c_str(), nullptr);
    }
    if (workbook_close(wb) != LXW_NO_ERROR) {
      Fail("the Shops workbook could not be written");
      return false;
    }
  }
  const std::vector<Call> calls = {
      {{"init"}, {}},
      {{"define", m.name, DefinitionFile(m.layout)}, {}},
      {{"create", m.name}, {"yes", "no"}},
      {{"import", m.name, work_ + "start.xlsx", "--replace"}, {}},
      {{"define", "Shops", work_ + "shops.def"}, {}},
      {{"create", "Shops"}, {"yes", "no"}},
      {{"import", "Shops", work_ + "shops.xlsx", "--replace"}, {}},
  };
  for (const Call& c : calls) {
    const Outcome o = Cli(c.words, c.answers);
    if (!Expect(o.status == 0, "setting up the folder", c.words, o)) return false;
  }
  if (m.encrypted) {
    const std::vector<std::string> w = {"create", m.name};
    const Outcome o = Cli(w, {"yes", "yes"});
    if (!Expect(o.status == 0, "encrypting the table", w, o)) return false;
  }
  if (m.readPassword || m.writePassword) {
    const std::vector<std::string> w = {"passwords", m.name, "-", "-"};
    const Outcome o = Cli(w, {std::to_string(m.readPassword), std::to_string(m.writePassword)});
    if (!Expect(o.status == 0, "setting the passwords", w, o)) return false;
  }
  return true;
}

bool Driver::SetUp() {
  fs::create_directories(folder_);
  model_.name = "Goods";
  std::set<int> keys;
  while (static_cast<int>(keys.size()) < opt_.rows) keys.insert(Pick(0, 99999));
  for (int k : keys) {
    char key[16];
    std::snprintf(key, sizeof key, "K%05d", k);
    model_.rows[key] = NewRow(key);
  }
  if (!Populate(model_)) return false;
  const Outcome all = Cli({"read", model_.name, "--all"});
  std::string error;
  const auto rows = ParseCsv(all.out, &error);
  return Expect(all.status == 0 && error.empty() && rows.size() == model_.rows.size() + 1,
                "the imported table does not hold the rows", {"read", model_.name, "--all"}, all);
}

// The folder made again from the acknowledged rows, after a failure in --keep-going.
void Driver::Rebuild(const std::string& why) {
  ++rebuilt_;
  std::cout << "rebuilding the folder from the acknowledged rows (" << why << ")" << std::endl;
  const std::string aside = work_ + "set-aside-" + std::to_string(rebuilt_);
  fs::rename(folder_, aside);
  fs::create_directories(folder_);
  model_.name = "Goods";
  joinName_.clear();
  copyLayout_.clear();
  failed_ = false;
  for (auto& [key, r] : model_.rows) ThroughEditors(r, model_.layout);  // imported anew
  if (!Populate(model_)) {
    std::cout << "the folder could not be rebuilt" << std::endl;
    opt_.keepGoing = false;
  }
}

Kind Driver::Choose() {
  // Whole-file rewrites are a good share of the rounds.
  static const std::vector<std::pair<Kind, int>> weights = {
      {kInsert, 10},        {kUpdate, 9},     {kUpdateKey, 5},
      {kDelete, 8},         {kRestore, 6},    {kPasswordsSet, 4},
      {kPasswordsClear, 2}, {kReorganize, 8}, {kEncrypt, 7},
      {kRestructure, 9},    {kRename, 5},     {kImportMerge, 5},
      {kImportReplace, 5},  {kCopy, 6},       {kJoin, 6}};
  int total = 0;
  for (const auto& w : weights) total += w.second;
  int roll = Pick(0, total - 1);
  Kind k = kInsert;
  for (const auto& w : weights) {
    if (roll < w.second) {
      k = w.first;
      break;
    }
    roll -= w.second;
  }
  // The cipher switch goes the way the table is not; the side tables go round their
  // cycle from what is in the folder.
  if (k == kEncrypt && model_.encrypted) k = kDecrypt;
  if (k == kPasswordsClear && !model_.readPassword && !model_.writePassword) k = kPasswordsSet;
  if (k == kCopy) {
    const bool files = Exists(copyName_ + "_Data.txt"), row = CatalogRow(copyName_);
    k = files ? (row ? kDropCopy : kDefineCopy) : (row ? kUndefineCopy : kCopy);
  }
  if (k == kJoin && !joinName_.empty()) {
    // A result without its catalogue row (the join was killed before it wrote the row) is
    // made again, or given a row when the table has been renamed since.
    const bool files = Exists(joinName_ + "_Data.txt"), row = CatalogRow(joinName_);
    const bool again = joinName_ == JoinName();
    k = files ? (row ? kDropJoin : again ? kJoin : kDefineJoin) : (row ? kUndefineJoin : kJoin);
  }
  if ((k == kUpdate || k == kUpdateKey || k == kDelete) && model_.rows.empty()) k = kInsert;
  return k;
}

bool Driver::Prepare(Kind k, std::vector<std::string>& words, std::vector<std::string>& answers,
                     Model& after) {
  after = model_;
  const std::string& t = model_.name;
  const int layout = model_.layout;
  switch (k) {
    case kInsert: {
      const Row r = NewRow(FreeKey());
      words = {"insert", t};
      for (int c = 0; c < kLayouts[layout].columns; ++c)
        words.push_back(std::string(kColumnNames[c]) + "=" + r[static_cast<size_t>(c)]);
      answers = Passwords(true);
      after.rows[r[kCode]] = r;
      return true;
    }
    case kUpdate:
    case kUpdateKey: {
      const std::string key = LiveKey();
      Row r = model_.rows[key];
      words = {"update", t, key};
      if (k == kUpdateKey) {
        r[kCode] = FreeKey();
        words.push_back("Code=" + r[kCode]);
      }
      const int columns = kLayouts[layout].columns;
      const int changes = k == kUpdateKey ? Pick(0, 1) : Pick(1, 3);
      for (int i = 0; i < changes; ++i) {
        const int c = Pick(1, columns - 1);
        const Row fresh = NewRow(key);
        r[static_cast<size_t>(c)] = fresh[static_cast<size_t>(c)];
        words.push_back(std::string(kColumnNames[c]) + "=" + r[static_cast<size_t>(c)]);
      }
      ThroughEditors(r, layout);
      answers = Passwords(true);
      after.rows.erase(key);
      after.rows[r[kCode]] = r;
      return true;
    }
    case kDelete: {
      const std::string key = LiveKey();
      words = {"--yes", "delete", t, key};
      answers = Passwords(true);
      after.rows.erase(key);
      return true;
    }
    case kRestore: {
      // A row of the restore list whose key is free and whole; when there is none, a row
      // is deleted first (a delete of the driver's own, let finish).
      std::vector<std::pair<Row, long>> candidates;
      for (int attempt = 0; attempt < 2 && candidates.empty(); ++attempt) {
        if (attempt > 0) {
          if (model_.rows.empty()) return false;
          const std::vector<std::string> del = {"--yes", "delete", t, LiveKey()};
          const Outcome o = Cli(del, Passwords(true));
          if (!Expect(o.status == 0, "a delete before a restore stopped", del, o)) return false;
          model_.rows.erase(del.back());
          after = model_;
        }
        const std::vector<std::string> listWords = {"deleted", t};
        const Outcome list = Cli(listWords, Passwords(false));
        if (!Expect(list.status == 0, "the restore list could not be read", listWords, list))
          return false;
        for (const std::string& line : Lines(list.out)) {
          auto parsed = ParseDeletedLine(line, layout);
          if (!parsed) {
            Fail("a restore-list line that is no row: " + line + Describe(listWords, list));
            return false;
          }
          const std::string& key = parsed->first[kCode];
          if (key.size() == 6 && key[0] == 'K' && !model_.rows.count(key))
            candidates.push_back(*parsed);
        }
      }
      if (candidates.empty()) return false;
      auto [r, number] = candidates[Pick<size_t>(0, candidates.size() - 1)];
      words = {"restore", t, std::to_string(number)};
      answers = Passwords(true);
      ThroughEditors(r, layout);
      after.rows[r[kCode]] = r;
      return true;
    }
    case kPasswordsSet:
    case kPasswordsClear: {
      after.readPassword = k == kPasswordsSet && Chance(0.8) ? Pick(1, 999999) : 0;
      after.writePassword = k == kPasswordsSet ? Pick(1, 999999) : 0;
      if (k == kPasswordsSet) {
        words = {"passwords", t, "-", "-"};
        answers = {std::to_string(after.readPassword), std::to_string(after.writePassword)};
      } else {
        words = {"passwords", t, "0", "0"};
      }
      return true;
    }
    case kReorganize:
    case kEncrypt:
    case kDecrypt:
      // Confirmed; the cipher question answered to keep or to switch it.
      words = {"create", t};
      answers = {"yes", k == kReorganize ? "no" : "yes"};
      if (k != kReorganize) after.encrypted = k == kEncrypt;
      return true;
    case kRestructure:
      words = {"--yes", "redefine", t, DefinitionFile(1 - layout)};
      after.layout = 1 - layout;
      for (auto& [key, r] : after.rows) r[kExtra] = "";  // a new column starts blank
      return true;
    case kRename:
      after.name = t == "Goods" ? "Goods2" : "Goods";
      words = {"rename", t, after.name};
      return true;
    case kImportMerge:
    case kImportReplace: {
      std::vector<Row> sheet;
      if (k == kImportReplace) {
        // Most rows as they are, some changed, some left out, some new.
        for (const auto& [key, r] : model_.rows) {
          if (Chance(0.03)) continue;
          if (Chance(0.1)) {
            Row changed = NewRow(key);
            sheet.push_back(changed);
          } else {
            sheet.push_back(r);
          }
        }
        after.rows.clear();
        const int fresh = Pick(0, 90);
        for (int i = 0; i < fresh; ++i) sheet.push_back(NewRow(FreeKey()));
      } else {
        const int n = Pick(1, 60);
        std::set<std::string> used;
        for (int i = 0; i < n; ++i) {
          const std::string key = !model_.rows.empty() && Chance(0.5) ? LiveKey() : FreeKey();
          if (used.insert(key).second) sheet.push_back(NewRow(key));
        }
      }
      // New keys drawn in this loop must not repeat among themselves.
      std::set<std::string> seen;
      std::vector<Row> unique;
      for (const Row& r : sheet)
        if (seen.insert(r[kCode]).second) unique.push_back(r);
      std::shuffle(unique.begin(), unique.end(), rng_);
      for (Row r : unique) {
        ThroughEditors(r, layout);  // the row codec stores an empty number as 0 too
        after.rows[r[kCode]] = r;
      }
      const std::string file = work_ + "import.xlsx";
      if (!WriteWorkbook(file, unique, layout)) {
        Fail("a workbook could not be written");
        return false;
      }
      words = {"import", t, file};
      if (k == kImportReplace) words.push_back("--replace");
      answers = Passwords(true);
      return true;
    }
    case kCopy:
      words = {"copy", t, copyName_};
      copyLayout_[copyName_] = layout;
      return true;
    case kDefineCopy: {
      const KeyHeader h = ReadKeyHeader(Path(copyName_ + "_Key.txt"));
      int l = LayoutOf(h);
      if (l < 0) l = copyLayout_.count(copyName_) ? copyLayout_[copyName_] : layout;
      words = {"define", copyName_, DefinitionFile(l)};
      return true;
    }
    case kDropCopy:
      words = {"--yes", "drop", copyName_};
      return true;
    case kUndefineCopy:
      words = {"--yes", "undefine", copyName_};
      return true;
    case kJoin: {
      joinName_ = JoinName();
      words = {"--yes", "join", t, "Name", "Shops", "Name", "1"};
      if (model_.readPassword) answers = {std::to_string(model_.readPassword)};
      return true;
    }
    case kDefineJoin:
      // Any definition lets the result be dropped.
      words = {"define", joinName_, DefinitionFile(0)};
      return true;
    case kDropJoin:
      words = {"--yes", "drop", joinName_};
      return true;
    case kUndefineJoin:
      words = {"--yes", "undefine", joinName_};
      return true;
    case kKindCount:
      break;
  }
  return false;
}

void Driver::Round() {
  const Kind k = Choose();
  Model after;
  std::vector<std::string> words, answers;
  if (!Prepare(k, words, answers, after)) return;
  if (failed_) return;
  KindCounts& c = counts_[k];
  Step st;
  st.round = ++rounds_;
  st.kind = k;
  st.words = words;
  // The first run of a kind is timed, not killed; later ones are killed at a uniform
  // moment of 1.2 times the usual duration.
  if (c.timed > 0) st.delay = std::uniform_real_distribution<double>(0, 1.2 * c.estimate)(rng_);
  if (!answers.empty()) {
    st.words.insert(st.words.begin(), {"--answers-file", work_ + "answers.txt"});
  }
  st.outcome = Cli(words, answers, st.delay);
  const Outcome& o = st.outcome;
  if (st.delay) {
    ++c.runs;
    ++kills_;
  } else {
    ++c.timed;
  }
  if (o.killed) {
    ++c.landed;
    ++landed_;
    if (st.delay && *st.delay > c.estimate) c.estimate = *st.delay;
  } else if (o.status >= 0) {
    c.estimate = c.estimate == 0 || !st.delay ? o.seconds : 0.7 * c.estimate + 0.3 * o.seconds;
  }
  char line[160];
  std::snprintf(line, sizeof line, "%6ld %-20s delay %s%.6f %s exit %d %.4f s:", st.round,
                kKindNames[k], st.delay ? "" : "none ", st.delay.value_or(0),
                o.killed ? "KILLED" : "ended ", o.status, o.seconds);
  log_ << line;
  for (const auto& w : st.words) log_ << " " << w;
  log_ << "\n";
  log_.flush();

  if (!o.killed) {
    // A command that was let finish must have done its work.
    if (o.status != 0) {
      Fail("a command that was not killed did not do its work: " + DescribeStep(st) +
           Describe(words, o));
      return;
    }
    ++c.acknowledged;
    ++acknowledged_;
  }
  const Model before = model_;
  if (Verify(st, before, after) && !rebuildFolder_) VerifySideTables(st, before);
  if (rebuildFolder_ && !failed_) {
    rebuildFolder_ = false;
    Rebuild("kelmora-cli cannot build the catalogue's key file again");
  }
}

// The folder after a step. before and after are the table as it was and as the step
// makes it: a step that was killed may have left either, whole; one that ended must have
// left after.
bool Driver::Verify(const Step& st, const Model& before, const Model& after) {
  const Kind k = st.kind;
  const bool done = !st.outcome.killed;
  const bool known = st.outcome.killed && (k == kEncrypt || k == kDecrypt || k == kRestructure);
  const auto fail = [&](const std::string& what, const std::string& detail = "") {
    const size_t eol = std::min(what.find('\n'), what.size());
    Fail(what.substr(0, eol) + (known ? kKnownGap : "") + what.substr(eol) + "\n  after " +
             DescribeStep(st) + detail,
         st.kind);
    return false;
  };
  // A value the step may have left: the old or the new one, the new one when it ended.
  const auto allowed = [&](auto value, auto old, auto fresh) {
    return value == fresh || (!done && value == old);
  };

  // The table's data file, as the kill left it: whole, under the old or the new name.
  const auto dataFileName = [&](std::string& name) {
    name.clear();
    for (const std::string& n : {before.name, after.name})
      if (Exists(n + "_Data.txt")) {
        if (!name.empty() && name != n)
          return fail("the table has a data file under both names " + before.name + " and " +
                      after.name);
        name = n;
      }
    if (name.empty())
      return fail("the table has no data file under " + before.name + " or " + after.name);
    return true;
  };
  std::string name;
  if (!dataFileName(name)) return false;
  const long size = SizeOf(name + "_Data.txt");
  if (size % kLayouts[before.layout].rowLength != 0 && size % kLayouts[after.layout].rowLength != 0)
    return fail("the data file of " + name + " is " + std::to_string(size) +
                " bytes: no whole number of rows");

  // The integrity check of the folder; the table, or the catalogue, reorganized once if
  // need be. Copies and join results a kill left half made are looked at elsewhere.
  const Outcome check = Cli({"check"});

  // Start-up takes the folder (what it reports shows on standard error, and the list of
  // tables names a table it could not open); a catalogue it reports damaged is counted
  // apart and mended as its message says. The list is looked at whenever the check
  // says anything besides ok, and after every command that writes the catalogue.
  const bool catalogueKind = k == kRename || k == kRestructure || k == kJoin || k == kCopy ||
                             k == kDefineCopy || k == kUndefineCopy || k == kDefineJoin ||
                             k == kUndefineJoin || k == kDropCopy || k == kDropJoin;
  Outcome tables;
  bool catalogueGone = false;  // its key file deleted, as start-up said
  if (catalogueKind || check.status != 0 || !check.err.empty()) {
    tables = Cli({"tables"});
    if (tables.err.find("TableDefinition: Fatal error! Delete 'Key' file.") != std::string::npos) {
      // A finding of its own, not a failure: the catalogue's page has a repair that
      // builds the key file again, which kelmora-cli lacks; the table is checked without
      // its catalogue, then the folder is made again.
      ++catalogueDamaged_;
      std::cout << "FINDING: start-up reports the catalogue damaged (\"Fatal error! Delete 'Key' "
                   "file.\"); its key file is deleted as the message says\n  after "
                << DescribeStep(st) << std::endl;
      log_ << "       catalogue reported damaged; its key file deleted\n";
      fs::remove(Path("TableDefinition_Key.txt"));
      catalogueGone = true;
      rebuildFolder_ = true;
      tables = Cli({"tables"});
    }
    // A table start-up could not open is named on standard error: the table itself may
    // be so after a kill, as long as its reorganization mends it; a copy or join result
    // a kill left half made is looked at in its own cycle.
    for (const std::string& line : Lines(tables.err)) {
      const std::string head = "kelmora-cli: table ",
                        tail = " could not be opened (the reason is above)";
      if (line.rfind(head, 0) != 0 || line.size() < head.size() + tail.size()) continue;
      const std::string table = line.substr(head.size(), line.size() - head.size() - tail.size());
      const bool main = table == before.name || table == after.name;
      if ((table == "TableDefinition" && !catalogueGone) || (main && done))
        return fail("start-up could not open " + table, Describe({"tables"}, tables));
      if (main) ++refusedAtStartUp_;
    }
    if (tables.status != 0 && tables.err.find("could not be opened") == std::string::npos)
      return fail("start-up did not take the folder", Describe({"tables"}, tables));
  }
  if (check.status != 0 && check.out.empty())
    return fail("the integrity check did not run", Describe({"check"}, check));

  // Once start-up has been through the folder, a rename is finished or not begun: every
  // file of the table under one name.
  if (!dataFileName(name)) return false;
  if (!allowed(name, before.name, after.name))
    return fail("the rename said done and the table is still " + name);
  if (before.name != after.name) {
    const std::string other = name == before.name ? after.name : before.name;
    for (const char* f : {"_Data.txt", "_Key.txt", "_Index01.txt", "_Index02.txt"})
      if (Exists(other + f))
        return fail("a rename left the table's files under two names after start-up: " + name +
                    "_Data.txt and " + other + f);
  }
  for (const std::string& table : {name, std::string("TableDefinition")}) {
    if (catalogueGone && table == "TableDefinition") continue;
    std::string found;
    int lines = 0;
    for (const std::string& line : Lines(check.out))
      if (line.rfind(table + ": ", 0) == 0 && ++lines <= 12) found += "\n    " + line;
    if (lines > 12) found += "\n    (" + std::to_string(lines - 12) + " more lines)";
    if (found.empty()) continue;
    if (done) return fail("the command said done and the check finds problems" + found);
    const bool catalogue = table == "TableDefinition";
    ++(catalogue ? catalogueReorganizations_ : counts_[k].reorganized);
    if (!catalogue) ++reorganizations_;
    log_ << "       check found:" << found << "\n";
    const std::vector<std::string> words = {"create", table};
    const Outcome create = Cli(words, {"yes", "no"});
    if (create.status != 0)
      return fail("the check found problems and the reorganization stopped" + found,
                  Describe(words, create));
    const Outcome again = Cli({"check", table});
    if (again.status != 0 || again.out != "ok\n")
      return fail(
          std::string("the check still finds problems after a reorganization of ") +
              (ReadKeyHeader(Path(table + "_Key.txt")).cryptoKey ? "an encrypted" : "a plain") +
              " table; before it, it found:" + found,
          Describe({"check", table}, again));
    tables = Cli({"tables"});
  }

  // The key file's header: layout, passwords and cipher each old or new.
  const KeyHeader h = ReadKeyHeader(Path(name + "_Key.txt"));
  const int layout = LayoutOf(h);
  if (!h.read || h.formatMark != 'A' || layout < 0 || !allowed(layout, before.layout, after.layout))
    return fail("the key file's header of " + name + " has a wrong layout (row length " +
                std::to_string(h.rowLength) + ", " + std::to_string(h.columnCount) + " columns)");
  if (!allowed(h.readPassword, before.readPassword, after.readPassword) ||
      !allowed(h.writePassword, before.writePassword, after.writePassword))
    return fail("the passwords are " + std::to_string(h.readPassword) + " and " +
                std::to_string(h.writePassword) + ", not " +
                (done ? "the new ones" : "the old ones or the new ones"));
  const bool encrypted = h.cryptoKey != 0;
  if (!allowed(encrypted, before.encrypted, after.encrypted))
    return fail(std::string("the table is ") + (encrypted ? "" : "not ") + "encrypted");

  // The table's catalogue row in step with its files: a rename or restructure and its
  // catalogue row are one change, which a kill leaves whole or not begun.
  for (const std::string& line : Lines(tables.out)) {
    const bool catalogue = line.rfind("TableDefinition\t", 0) == 0;
    if (!catalogue && line.rfind(name + "\t", 0) != 0) continue;
    const std::string warning = line.substr(line.rfind('\t') + 1);
    if (warning.empty() || catalogueGone) continue;
    if (catalogue || done) return fail("a page has a warning: " + line);
    return fail("the catalogue row is out of step with the table's files: " + warning);
  }

  // The rows: the old ones or the new ones, in the layout the header gives.
  Model now = after;
  now.name = name;
  now.layout = layout;
  now.readPassword = h.readPassword;
  now.writePassword = h.writePassword;
  now.encrypted = encrypted;
  std::vector<std::string> answers;
  if (now.readPassword) answers.push_back(std::to_string(now.readPassword));
  const std::vector<std::string> readWords = {"read", name, "--all"};
  const Outcome all = Cli(readWords, answers);
  std::string error;
  std::vector<Fields> rows = ParseCsv(all.out, &error);
  if (all.status != 0 || !error.empty() || rows.empty() || rows[0] != Header(layout))
    return fail("the rows could not be read" + (error.empty() ? "" : " (" + error + ")"),
                Describe(readWords, all));
  std::map<std::string, Row> got;
  for (size_t i = 1; i < rows.size(); ++i) {
    Row r;
    for (size_t c = 0; c < rows[i].size() && c < kColumns; ++c) r[c] = rows[i][c];
    if (rows[i].size() != Header(layout).size() || !got.emplace(r[kCode], r).second)
      return fail("a row read twice or of the wrong width: " + JoinFields(rows[i]));
  }
  // A restructure that did not happen leaves the rows as they were.
  const auto& newRows = layout == after.layout ? after.rows : before.rows;
  if (SameRows(got, newRows, layout)) {
    now.rows = newRows;
  } else if (!done && SameRows(got, before.rows, layout)) {
    now.rows = before.rows;
  } else {
    // What differs from the rows the step meant to leave.
    std::string diff;
    int shown = 0;
    for (const auto& [key, r] : got) {
      auto it = newRows.find(key);
      auto old = before.rows.find(key);
      if ((it == newRows.end() || Shown(it->second, layout) != Shown(r, layout)) && shown++ < 4)
        diff +=
            "\n  read:     " + JoinFields(Shown(r, layout)) +
            (it == newRows.end() ? "" : "\n  new:      " + JoinFields(Shown(it->second, layout))) +
            (old == before.rows.end() ? "" : "\n  old:      " + JoinFields(Shown(old->second, layout)));
    }
    for (const auto& [key, r] : newRows)
      if (!got.count(key) && shown++ < 8) diff += "\n  missing:  " + JoinFields(Shown(r, layout));
    return fail(
        std::string("the rows are ") +
        (done ? "not those the command left" : "neither those before nor those after the command") +
        " (" + std::to_string(got.size()) + " rows read, " + std::to_string(before.rows.size()) +
        " before, " + std::to_string(newRows.size()) + " after; the key file says " +
        (encrypted ? "encrypted" : "not encrypted") + ", row length " +
        std::to_string(h.rowLength) + "; the table was " +
        (before.encrypted ? "encrypted" : "not encrypted") + ", row length " +
        std::to_string(kLayouts[before.layout].rowLength) + ")" + diff);
  }
  model_ = now;
  return true;
}

// Copies and join results: whole when their command said done; removed by the program's
// own commands.
bool Driver::VerifySideTables(const Step& st, const Model& before) {
  const Kind k = st.kind;
  const bool done = !st.outcome.killed;
  const auto fail = [&](const std::string& what, const std::string& detail = "") {
    Fail(what + "\n  after " + DescribeStep(st) + detail, st.kind);
    return false;
  };
  if (k == kCopy) {
    const bool data = Exists(copyName_ + "_Data.txt");
    bool whole = data;
    for (const char* f : {"_Key.txt", "_Index01.txt", "_Index02.txt"})
      whole = whole && Exists(copyName_ + f);
    if (done && !whole) return fail("a copy said done and its files are not all there");
    if (!whole && data) ++partialCopies_;
    if (whole) {
      // A whole copy holds the table's rows (the copy keeps the passwords).
      const KeyHeader h = ReadKeyHeader(Path(copyName_ + "_Key.txt"));
      std::vector<std::string> answers;
      if (h.readPassword) answers.push_back(std::to_string(h.readPassword));
      const Outcome check = Cli({"check", copyName_});
      if (check.out != "ok\n")
        return fail("the copy's check failed", Describe({"check", copyName_}, check));
      const Outcome all = Cli({"read", copyName_, "--all"}, answers);
      std::string error;
      const std::vector<Fields> rows = ParseCsv(all.out, &error);
      const int layout = LayoutOf(h);
      bool same = all.status == 0 && error.empty() && layout >= 0 && !rows.empty() &&
                  rows.size() == before.rows.size() + 1;
      size_t i = 1;
      for (auto it = before.rows.begin(); same && it != before.rows.end(); ++it, ++i)
        same = rows[i] == Shown(it->second, layout);
      if (!same)
        return fail("the copy does not hold the table's rows",
                    Describe({"read", copyName_, "--all"}, all));
    }
  }
  if (k == kJoin && done) {
    const Outcome t = Cli({"tables"});
    bool found = false;
    for (const std::string& line : Lines(t.out)) {
      if (line.rfind(joinName_ + "\t", 0) != 0) continue;
      found = true;
      if (std::atol(line.c_str() + joinName_.size() + 1) != static_cast<long>(model_.rows.size()))
        return fail("the join result has not one row for each row of the table: " + line);
    }
    if (!found)
      return fail("the join said done and its result has no page", Describe({"tables"}, t));
    const Outcome check = Cli({"check", joinName_});
    if (check.out != "ok\n")
      return fail("the join result's check failed", Describe({"check", joinName_}, check));
  }
  if ((k == kDropCopy || k == kDropJoin) && done) {
    const std::string& n = k == kDropCopy ? copyName_ : joinName_;
    if (Exists(n + "_Data.txt") || Exists(n + "_Key.txt"))
      return fail("a drop said done and files of " + n + " are left");
  }
  if ((k == kDefineCopy || k == kUndefineCopy || k == kDefineJoin || k == kUndefineJoin) && done) {
    const bool join = k == kDefineJoin || k == kUndefineJoin;
    const std::string& n = join ? joinName_ : copyName_;
    if (CatalogRow(n) != (k == kDefineCopy || k == kDefineJoin))
      return fail("the catalogue row of " + n + " is not as the command said");
  }
  return true;
}

void Driver::Loop() {
  const long most = opt_.kills * 6 + 200;
  while (landed_ < opt_.kills && rounds_ < most) {
    Round();
    if (failed_) {
      if (!opt_.keepGoing) return;
      rebuildFolder_ = false;
      Rebuild("after a failure");
    }
  }
}

// The side tables are taken away by the program's own commands, then the whole folder
// must pass the check.
bool Driver::Finish() {
  if (failed_) return false;
  for (int i = 0; i < 8; ++i) {
    const bool copyLeft = Exists(copyName_ + "_Data.txt") || CatalogRow(copyName_);
    const bool joinLeft =
        !joinName_.empty() && (Exists(joinName_ + "_Data.txt") || CatalogRow(joinName_));
    if (!copyLeft && !joinLeft) break;
    for (const auto& [n, left] : {std::pair{copyName_, copyLeft}, std::pair{joinName_, joinLeft}}) {
      if (!left) continue;
      const bool files = Exists(n + "_Data.txt");
      std::vector<std::string> words;
      if (files && !CatalogRow(n)) {
        const KeyHeader h = ReadKeyHeader(Path(n + "_Key.txt"));
        const int l = LayoutOf(h) < 0 ? model_.layout : LayoutOf(h);
        if (n == joinName_ && n == JoinName())
          words = {"--yes", "join", model_.name, "Name", "Shops", "Name", "1"};
        else words = {"define", n, DefinitionFile(l)};
      } else {
        words = {"--yes", files ? "drop" : "undefine", n};
      }
      std::vector<std::string> answers;
      if (words[1] == "join" && model_.readPassword)
        answers.push_back(std::to_string(model_.readPassword));
      const Outcome o = Cli(words, answers);
      if (!Expect(o.status == 0, "a side table could not be taken away", words, o)) return false;
    }
  }
  // Files a killed rewrite left under a temporary name.
  for (const auto& e : fs::directory_iterator(folder_))
    if (e.is_regular_file()) {
      const std::string f = e.path().filename().string();
      if (f.find("_Data.txt") == std::string::npos && f.find("_Key.txt") == std::string::npos &&
          f.find("_Index") == std::string::npos)
        ++tempLeftovers_;
    }
  // Besides the data files that rewrites keep there, what temp/ holds.
  if (fs::exists(folder_ + "temp"))
    for (const auto& e : fs::directory_iterator(folder_ + "temp")) {
      const std::string f = e.path().filename().string();
      const bool saved = f.size() > 9 && f.compare(f.size() - 9, 9, "_Data.txt") == 0;
      if (e.is_regular_file() && !saved) ++tempFolderLeftovers_;
    }
  const Outcome whole = Cli({"check"});
  return Expect(whole.status == 0 && whole.out == "ok\n",
                "the check of the whole folder at the end", {"check"}, whole);
}

void Driver::Summary(double seconds) const {
  std::printf("%-22s %6s %6s %8s %6s %7s %8s\n", "kind", "timed", "kills", "mid-run", "ended",
              "acked", "reorgs");
  for (int k = 0; k < kKindCount; ++k) {
    const KindCounts& c = counts_[k];
    std::printf("%-22s %6ld %6ld %8ld %6ld %7ld %8ld%s\n", kKindNames[k], c.timed, c.runs,
                c.landed, c.runs - c.landed, c.acknowledged, c.reorganized,
                WholeFileRewrite(static_cast<Kind>(k)) ? "  (whole-file rewrite)" : "");
  }
  long rewrites = 0;
  for (int k = 0; k < kKindCount; ++k)
    if (WholeFileRewrite(static_cast<Kind>(k))) rewrites += counts_[k].landed;
  std::printf(
      "seed %llu: %ld rounds in %.1f s; %ld kills made, %ld landed while the command ran "
      "(%ld of them in whole-file rewrites), %ld after it had ended; %ld commands "
      "acknowledged; %ld reorganizations needed, %ld of the catalogue; start-up could not open "
      "the table %ld times; "
      "catalogue reported damaged %ld times; %ld partial copies left by a kill; %ld stray "
      "files in the folder and %ld in temp/ at the end; folder rebuilt %ld times; %zu rows at "
      "the end\n",
      static_cast<unsigned long long>(opt_.seed), rounds_, seconds, kills_, landed_, rewrites,
      kills_ - landed_, acknowledged_, reorganizations_, catalogueReorganizations_,
      refusedAtStartUp_, catalogueDamaged_, partialCopies_, tempLeftovers_,
      tempFolderLeftovers_, rebuilt_, model_.rows.size());
  for (const auto& [sort, n] : sorts_) std::printf("%5ld failures after %s\n", n, sort.c_str());
  if (landed_ < opt_.kills)
    std::printf("only %ld kills landed while a command ran, fewer than the %ld asked for\n",
                landed_, opt_.kills);
}

int Usage() {
  std::cerr << "usage: kelmora_kill_driver --cli PATH [--kills N] [--seed N] [--rows N]"
               " [--keep DIR] [--keep-going] [--timeout SECONDS]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  opt.seed = static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) %
             1000000007ULL;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--keep-going") {
      opt.keepGoing = true;
      continue;
    }
    if (i + 1 >= argc) return Usage();
    const std::string v = argv[++i];
    if (a == "--cli") opt.cli = v;
    else if (a == "--kills") opt.kills = std::atol(v.c_str());
    else if (a == "--seed") opt.seed = std::strtoull(v.c_str(), nullptr, 10);
    else if (a == "--rows") opt.rows = std::atoi(v.c_str());
    else if (a == "--keep") opt.keep = v;
    else if (a == "--timeout") opt.timeout = std::atoi(v.c_str());
    else return Usage();
  }
  if (opt.cli.empty() || opt.kills < 1 || opt.rows < 1 || opt.rows > 90000) return Usage();
  opt.cli = fs::absolute(opt.cli).string();

  const std::optional<std::string> folder = kelmora::testing::WorkFolder(opt.keep, "kelmora-kills");
  if (!folder) return 2;
  const std::string work = *folder;
  std::cout << "seed " << opt.seed << ", " << opt.rows << " rows, until " << opt.kills
            << " kills land while a command runs; folder " << work << "Data/" << std::endl;

  const auto start = Clock::now();
  Driver driver(opt, work);
  bool ok = driver.SetUp();
  if (ok) {
    driver.Loop();
    ok = driver.Finish();
  }
  driver.Summary(std::chrono::duration<double>(Clock::now() - start).count());
  ok = ok && driver.failures().empty();
  if (ok && opt.keep.empty()) fs::remove_all(work);
  else
    std::cout << "the folder and the log of commands (commands.log) are kept in " << work << "\n";
  if (!driver.failures().empty())
    std::cout << driver.failures().size() << " failures (seed " << opt.seed << ")\n";
  std::cout << (ok ? "ok" : "FAILED") << "\n";
  return ok ? 0 : 1;
}
