// Several users on one data folder: four workers each run kelmora-cli again and again on
// the same folder for a bounded time, reading everything and writing the keys they own,
// with a reorganization now and then. A command refused with "Table in use. Try later."
// is run again. Every acknowledged change (exit status 0) is logged; at the end the
// tables must hold exactly what was acknowledged and the integrity check must say ok.
//
//   kelmora_shared_folder_driver --cli PATH [--seconds N] [--workers N] [--seed N]
//                                [--keep DIR] [--timeout N] [--reorganize PER_THOUSAND]
//
// Why the expected state is known: worker w writes only keys that carry its number, so
// nobody else changes them; the rows of other workers' keys are checked against the
// versions ever sent for them. A restore names a row number from the deleted-row list,
// and another user's insert recycles the oldest deleted place (a reorganization renumbers
// them all), so between listing and restoring a worker keeps the other workers' inserts,
// restores and reorganizations of that table waiting: the number it read then still
// names the row it chose. Everything else runs freely against everything.
#include "support/child_process.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <shared_mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>


namespace {

using Clock = std::chrono::steady_clock;
using Row = std::vector<std::string>;  // values as kelmora-cli prints them

// ---------------------------------------------------------------------------------------
// Running one command

using kelmora::testing::kTimedOut;
using kelmora::testing::Lines;
using kelmora::testing::ParseCsv;
using Outcome = kelmora::testing::ChildOutcome;

// Runs argv with standard input empty and both outputs caught in files of the caller's
// own, killing it after timeout seconds.
Outcome Run(const std::vector<std::string>& argv, const std::string& outPath,
            const std::string& errPath, int timeoutSeconds) {
  return kelmora::testing::RunChild(argv, outPath, errPath, std::nullopt, timeoutSeconds);
}

// ---------------------------------------------------------------------------------------
// The two tables

enum class Kind { kText, kNum, kDate };

struct Column {
  std::string name;
  Kind kind;
  int length;  // as stored
  bool index;
};

struct TableShape {
  std::string name;
  std::string definition;
  std::vector<Column> columns;  // column 0 is the Unique key
  size_t stamp;                 // the column that carries each version's own stamp
  bool encrypted;
  std::string keyLetter;  // keys are W<worker><letter><two digits>
};

const std::vector<TableShape>& Tables() {
  static const std::vector<TableShape> tables = {
      {"Stock",
       "Code As String*10 UseAs Key Unique\nQty As Num*8 UseAs Index\nDay As Date\n"
       "Note As String*24\n",
       {{"Code", Kind::kText, 10, false},
        {"Qty", Kind::kNum, 8, true},
        {"Day", Kind::kDate, 8, false},
        {"Note", Kind::kText, 24, false}},
       3,
       false,
       "K"},
      // Encrypted, one row a line, a String index that moves with every update.
      {"Ledger",
       "Ref As String*8 UseAs Key Unique\nAmount As Num*10 UseAs Index\n"
       "Memo As String*30 UseAs Index\nSkipLine\n",
       {{"Ref", Kind::kText, 8, false},
        {"Amount", Kind::kNum, 10, true},
        {"Memo", Kind::kText, 30, true}},
       2,
       true,
       "R"},
  };
  return tables;
}

// A row as the data file holds it (deciphered, without the line end): texts padded on
// the right, numbers on the left, dates as yyyymmdd.
std::string StoredForm(const TableShape& t, const Row& r) {
  std::string s;
  for (size_t c = 0; c < t.columns.size(); ++c) {
    const Column& col = t.columns[c];
    std::string v = r[c];
    if (col.kind == Kind::kDate && !v.empty()) v = v.substr(0, 4) + v.substr(5, 2) + v.substr(8, 2);
    const size_t pad =
        static_cast<size_t>(col.length) - std::min(v.size(), static_cast<size_t>(col.length));
    s += col.kind == Kind::kNum ? std::string(pad, ' ') + v : v + std::string(pad, ' ');
  }
  return s;
}

// ---------------------------------------------------------------------------------------
// Shared state

enum Op {
  kReadKey,
  kReadAll,
  kReadIndex,
  kSorted,
  kListDeleted,
  kInsert,
  kUpdate,
  kUpdateKey,
  kDelete,
  kRestore,
  kReorganize,
  kOpCount
};
const char* const kOpNames[kOpCount] = {"read by key",  "read all", "read by index", "sorted",
                                        "deleted list", "insert",   "update",        "update key",
                                        "delete",       "restore",  "reorganize"};

struct Counts {
  long operations = 0;  // operations carried to an end (done or stopped as expected)
  long done = 0;        // exit status 0
  long refused = 0;     // runs refused with "Table in use. Try later."
  long retries = 0;     // runs repeated after a refusal
};

// One version of one key's row, as sent by its owner.
struct Version {
  Row row;
  std::string stored;
};

struct TableState {
  std::mutex mutex;
  std::map<std::string, std::set<Row>> versions;  // every version ever sent, by key
  std::set<std::string> deletedMaybe;             // stored forms whose delete was sent
  std::set<std::string> deletedDone;              // stored forms whose delete was acknowledged
  // Who may change which row a deleted-row number names: a restore holds it alone from
  // listing to restoring; inserts and reorganizations share it.
  std::shared_mutex places;
};

struct Shared {
  std::string cli, folder, work;
  int timeout = 120;
  int reorganizePerMille = 8;  // reorganizations in a thousand operations, at random
  Clock::time_point start;
  std::vector<TableState> tables = std::vector<TableState>(Tables().size());
  std::mutex mutex;  // counts, failures and the log
  Counts counts[kOpCount];
  long startupNotices = 0;  // commands that went on after start-up reported a table in use
  std::vector<std::string> failures;
  std::ofstream log;
  std::atomic<bool> stop{false};
  // When the next reorganization is due (ms into the run), so that a slow build gets its
  // share of them too.
  std::atomic<int64_t> nextReorganization{2000};

  double Seconds() const { return std::chrono::duration<double>(Clock::now() - start).count(); }
  void Fail(const std::string& what) {
    std::lock_guard<std::mutex> g(mutex);
    failures.push_back(what);
    stop = true;
  }
  void Log(int worker, const std::string& what) {
    std::lock_guard<std::mutex> g(mutex);
    char at[32];
    std::snprintf(at, sizeof at, "%9.3f w%d ", Seconds(), worker);
    log << at << what << "\n";
  }
};

const char kRefusal[] = "Table in use. Try later. |  |  (70  Permission denied)";

// The tables named in refusal lines ("TITLE: Table in use. ..."; the title of a table's
// box is "Table: NAME").
std::set<std::string> RefusedTables(const std::string& err) {
  std::set<std::string> names;
  const std::string tail = std::string(": ") + kRefusal;
  for (const std::string& line : Lines(err)) {
    if (line.size() < tail.size() ||
        line.compare(line.size() - tail.size(), tail.size(), tail) != 0)
      continue;
    std::string title = line.substr(0, line.size() - tail.size());
    if (title.rfind("Table: ", 0) == 0) title = title.substr(7);
    names.insert(title);
  }
  return names;
}

std::string Describe(const std::vector<std::string>& args, const Outcome& o) {
  std::string s;
  for (const auto& a : args) s += " " + a;
  s += "\n  exit " + (o.status == kTimedOut ? std::string("(no end within the time limit)")
                                            : std::to_string(o.status));
  s += "\n  stdout: " + o.out + "\n  stderr: " + o.err;
  return s;
}

// ---------------------------------------------------------------------------------------
// A worker

class Worker {
 public:
  Worker(Shared& shared, int id, int workers, uint64_t seed)
      : sh_(shared),
        id_(id),
        workers_(workers),
        rng_(seed),
        out_(shared.work + "w" + std::to_string(id) + ".out"),
        err_(shared.work + "w" + std::to_string(id) + ".err") {
    for (size_t t = 0; t < Tables().size(); ++t) {
      models_.emplace_back();
      for (int n = 0; n < kKeys; ++n) models_[t].emplace(Key(t, id_, n), std::nullopt);
    }
  }

  void Loop(Clock::time_point end) {
    while (!sh_.stop && Clock::now() < end) Step();
  }

  // The live rows of this worker's keys.
  std::map<std::string, Row> Live(size_t t) const {
    std::map<std::string, Row> live;
    for (const auto& [k, v] : models_[t])
      if (v) live[k] = v->row;
    return live;
  }

  static constexpr int kKeys = 12;
  static std::string Key(size_t t, int worker, int n) {
    char s[16];
    std::snprintf(s, sizeof s, "W%d%s%02d", worker, Tables()[t].keyLetter.c_str(), n);
    return s;
  }

 private:
  using Model = std::map<std::string, std::optional<Version>>;

  template <typename T>
  T Pick(T lo, T hi) {
    return std::uniform_int_distribution<T>(lo, hi)(rng_);
  }
  bool Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }

  std::vector<std::string> KeysWhere(size_t t, bool live) const {
    std::vector<std::string> keys;
    for (const auto& [k, v] : models_[t])
      if (v.has_value() == live) keys.push_back(k);
    return keys;
  }
  std::string AnyOf(const std::vector<std::string>& v) { return v[Pick<size_t>(0, v.size() - 1)]; }

  // A fresh value for column c; the stamp column is unique to this version.
  std::string Value(size_t t, size_t c) {
    const Column& col = Tables()[t].columns[c];
    if (c == Tables()[t].stamp) {
      char stamp[48];
      std::snprintf(stamp, sizeof stamp, "w%d.%06ld", id_, ++stamps_);
      static const std::string extra = "abcxyz ,\"'-Q";
      std::string s = stamp;
      const int n = Pick(0, 10);
      for (int i = 0; i < n; ++i) s += extra[Pick<size_t>(0, extra.size() - 1)];
      while (s.back() == ' ') s.pop_back();  // shown without trailing blanks
      return s;
    }
    if (col.kind == Kind::kDate) {
      if (Chance(0.15)) return "";
      char d[16];
      std::snprintf(d, sizeof d, "%04d-%02d-%02d", Pick(1950, 2040), Pick(1, 12), Pick(1, 28));
      return d;
    }
    if (col.kind == Kind::kNum && col.length == 8) return std::to_string(Pick(-999999, 9999999));
    if (col.kind == Kind::kNum) {  // cents, shown without trailing zeros
      const long cents = Pick(-99999999L, 99999999L);
      const long a = cents < 0 ? -cents : cents;
      std::string s = (cents < 0 ? "-" : "") + std::to_string(a / 100);
      if (a % 100 != 0) {
        char f[8];
        std::snprintf(f, sizeof f, ".%02ld", a % 100);
        s += f;
        if (s.back() == '0') s.pop_back();
      }
      return s;
    }
    return "?";
  }

  Version Make(size_t t, Row row) {
    Version v{std::move(row), ""};
    v.stored = StoredForm(Tables()[t], v.row);
    std::lock_guard<std::mutex> g(sh_.tables[t].mutex);
    sh_.tables[t].versions[v.row[0]].insert(v.row);
    return v;
  }

  std::vector<std::string> Args(std::vector<std::string> words) {
    words.insert(words.begin(), {sh_.cli, sh_.folder});
    return words;
  }

  // Runs a command of kind op on table t until it is not refused. Returns the outcome of
  // the last run; a crash, a hang, a wrong exit status or a command that is refused for
  // ever fail the whole run.
  std::optional<Outcome> Attempt(Op op, size_t t, const std::vector<std::string>& words) {
    const std::vector<std::string> args = Args(words);
    for (int tries = 0;; ++tries) {
      if (tries > 0) {
        std::lock_guard<std::mutex> g(sh_.mutex);
        ++sh_.counts[op].retries;
      }
      Outcome o = Run(args, out_, err_, sh_.timeout);
      if (o.status != 0 && o.status != 1) {
        sh_.Fail("a command crashed, hung or misread its arguments:" + Describe(args, o));
        return std::nullopt;
      }
      const std::set<std::string> refused = RefusedTables(o.err);
      const bool ownRefused = refused.count(Tables()[t].name) > 0;
      if (refused.size() > (ownRefused ? 1u : 0u)) {  // the start-up could not open the other table
        std::lock_guard<std::mutex> g(sh_.mutex);
        ++sh_.startupNotices;
      }
      if (o.status == 0 && ownRefused) {
        // Only a reorganization opens its table again when start-up could not: the
        // refusal then stands before the command's own first question.
        const std::string err = o.err, own = "Table: " + Tables()[t].name + ": " + kRefusal;
        const bool startUp = op == kReorganize && err.find(own) < err.find("Do you confirm");
        if (!startUp) {
          sh_.Fail("a command reported its table in use and yet said it was done:" +
                   Describe(args, o));
          return std::nullopt;
        }
        std::lock_guard<std::mutex> g(sh_.mutex);
        ++sh_.startupNotices;
        return o;
      }
      if (o.status == 0 || !ownRefused) return o;
      {
        std::lock_guard<std::mutex> g(sh_.mutex);
        ++sh_.counts[op].refused;
      }
      if (tries >= 2000 || sh_.stop) {
        sh_.Fail("a command was refused 2000 times in a row:" + Describe(args, o));
        return std::nullopt;
      }
      const int most = std::min(200, 5 + 5 * tries);
      std::this_thread::sleep_for(std::chrono::milliseconds(Pick(1, most)));
    }
  }

  void Count(Op op, bool done) {
    std::lock_guard<std::mutex> g(sh_.mutex);
    ++sh_.counts[op].operations;
    if (done) ++sh_.counts[op].done;
  }

  void Unexpected(const std::string& why, const std::vector<std::string>& words, const Outcome& o) {
    sh_.Fail(why + ":" + Describe(Args(words), o));
  }

  void Step() {
    const size_t t = Pick<size_t>(0, Tables().size() - 1);
    const int roll = Pick(0, 999);
    const auto now = static_cast<int64_t>(sh_.Seconds() * 1000);
    int64_t due = sh_.nextReorganization;
    if (now >= due && sh_.nextReorganization.compare_exchange_strong(due, now + Pick(1000, 4000)))
      return Reorganize(t);
    if (Pick(0, 999) < sh_.reorganizePerMille) return Reorganize(t);
    if (roll < 130) return ReadKey(t);
    if (roll < 180) return ReadAll(t, "");
    if (roll < 220) return ReadIndex(t);
    if (roll < 235) return Sorted(t);
    if (roll < 260) return ListDeleted(t);
    if (roll < 400) return Insert(t);
    if (roll < 600) return Update(t);
    if (roll < 650) return UpdateKey(t);
    if (roll < 810) return Delete(t);
    return Restore(t);
  }

  // Checks rows read while others write: each key at most once, this worker's keys
  // exactly as its model holds them (every live one present when all rows were read),
  // other keys in a version their owner sent.
  bool CheckRows(size_t t, const std::vector<std::string>& words, const Outcome& o, bool all,
                 std::vector<Row>* rowsOut) {
    const TableShape& shape = Tables()[t];
    std::string error;
    std::vector<Row> rows = ParseCsv(o.out, &error);
    if (error.empty() && rows.empty()) error = "no header line";
    Row header;
    for (const auto& c : shape.columns) header.push_back(c.name);
    if (error.empty() && rows[0] != header) error = "wrong header " + kelmora::testing::JoinFields(rows[0]);
    if (error.empty()) rows.erase(rows.begin());
    std::set<std::string> seen;
    for (const Row& r : rows) {
      if (!error.empty()) break;
      if (r.size() != shape.columns.size()) {
        error = "a row with " + std::to_string(r.size()) + " fields: " + kelmora::testing::JoinFields(r);
        break;
      }
      if (!seen.insert(r[0]).second) error = "key " + r[0] + " twice";
      auto own = models_[t].find(r[0]);
      if (own != models_[t].end()) {
        if (!own->second) error = "key " + r[0] + " is shown but is not live";
        else if (own->second->row != r)
          error = "row " + kelmora::testing::JoinFields(r) + " instead of " + kelmora::testing::JoinFields(own->second->row);
        continue;
      }
      std::lock_guard<std::mutex> g(sh_.tables[t].mutex);
      auto v = sh_.tables[t].versions.find(r[0]);
      if (v == sh_.tables[t].versions.end() || !v->second.count(r))
        error = "a row nobody wrote: " + kelmora::testing::JoinFields(r);
    }
    if (error.empty() && all) {
      for (const auto& [k, v] : models_[t])
        if (v && !seen.count(k)) error = "live key " + k + " is missing";
    }
    if (!error.empty()) {
      Unexpected("rows read are wrong (" + error + ")", words, o);
      return false;
    }
    if (rowsOut) *rowsOut = std::move(rows);
    return true;
  }

  void ReadKey(size_t t) {
    // Mostly this worker's own keys, whose rows are known exactly.
    const std::string key = Key(t, Chance(0.7) ? id_ : Pick(1, workers_), Pick(0, kKeys - 1));
    const std::vector<std::string> words = {"read", Tables()[t].name, "--key", key};
    auto o = Attempt(kReadKey, t, words);
    if (!o) return;
    std::vector<Row> rows;
    if (!CheckRows(t, words, *o, false, &rows)) return;
    auto own = models_[t].find(key);
    const bool found = o->status == 0;
    if (found && (rows.size() != 1 || rows[0][0] != key))
      return Unexpected("a read by key that went through shows another row", words, *o);
    if (own != models_[t].end() && found != own->second.has_value())
      return Unexpected(found ? "a key not live was found" : "a live key was not found", words, *o);
    Count(kReadKey, found);
  }

  void ReadAll(size_t t, const std::string& by) {
    std::vector<std::string> words = {"read", Tables()[t].name};
    if (!by.empty()) words.insert(words.end(), {"--by", by});
    words.push_back("--all");
    const Op op = by.empty() ? kReadAll : kReadIndex;
    auto o = Attempt(op, t, words);
    if (!o) return;
    if (o->status != 0) return Unexpected("read --all stopped", words, *o);
    std::vector<Row> rows;
    if (!CheckRows(t, words, *o, true, &rows)) return;
    // In the order of the key or of the index read by.
    const TableShape& shape = Tables()[t];
    size_t c = 0;
    for (size_t i = 0; i < shape.columns.size(); ++i)
      if (shape.columns[i].name == by) c = i;
    for (size_t i = 1; i < rows.size(); ++i) {
      const std::string &a = rows[i - 1][c], &b = rows[i][c];
      const bool ordered = shape.columns[c].kind == Kind::kNum ? std::stod(a) <= std::stod(b)
                           : c == shape.stamp                  ? a.substr(0, 9) < b.substr(0, 9)
                                                               : a < b;
      if (!ordered) return Unexpected("rows out of order at " + a + ", " + b, words, *o);
    }
    Count(op, true);
  }

  void ReadIndex(size_t t) {
    std::vector<std::string> indexes;
    for (const Column& c : Tables()[t].columns)
      if (c.index) indexes.push_back(c.name);
    ReadAll(t, AnyOf(indexes));
  }

  void Sorted(size_t t) {
    const TableShape& shape = Tables()[t];
    const size_t c = shape.columns.size() - 2;  // Day or Amount: a column of every kind's order
    const std::vector<std::string> words = {"sorted", shape.name, shape.columns[c].name};
    auto o = Attempt(kSorted, t, words);
    if (!o) return;
    if (o->status != 0) return Unexpected("sorted reading stopped", words, *o);
    std::vector<Row> rows;
    if (!CheckRows(t, words, *o, true, &rows)) return;
    std::string last;
    for (const Row& r : rows) {
      if (r[c].empty()) continue;  // where empty dates stand is not this check's business
      const bool ordered = shape.columns[c].kind == Kind::kNum
                               ? last.empty() || std::stod(last) <= std::stod(r[c])
                               : last <= r[c];
      if (!ordered)
        return Unexpected("sorted rows out of order at " + last + ", " + r[c], words, *o);
      last = r[c];
    }
    Count(kSorted, true);
  }

  // The deleted-row list: (stored row, row number) for each line.
  std::optional<std::vector<std::pair<std::string, long>>> List(size_t t, Op op) {
    const std::vector<std::string> words = {"deleted", Tables()[t].name};
    auto o = Attempt(op, t, words);
    if (!o) return std::nullopt;
    if (o->status != 0) {
      Unexpected("the deleted-row list stopped", words, *o);
      return std::nullopt;
    }
    std::vector<std::pair<std::string, long>> lines;
    const std::string bar = "     |";
    for (const std::string& line : Lines(o->out)) {
      const size_t at = line.rfind(bar);
      if (at == std::string::npos) {
        Unexpected("a deleted-row line without its row number", words, *o);
        return std::nullopt;
      }
      const std::string stored = line.substr(0, at);
      {
        std::lock_guard<std::mutex> g(sh_.tables[t].mutex);
        if (!sh_.tables[t].deletedMaybe.count(stored)) {
          Unexpected("a deleted row that nobody deleted: " + stored, words, *o);
          return std::nullopt;
        }
      }
      lines.emplace_back(stored, std::atol(line.c_str() + at + bar.size()));
    }
    return lines;
  }

  void ListDeleted(size_t t) {
    if (List(t, kListDeleted)) Count(kListDeleted, true);
  }

  void Insert(size_t t) {
    const std::vector<std::string> free = KeysWhere(t, false);
    if (free.empty()) return Update(t);
    const std::string key = AnyOf(free);
    const TableShape& shape = Tables()[t];
    Row row{key};
    for (size_t c = 1; c < shape.columns.size(); ++c) row.push_back(Value(t, c));
    const Version v = Make(t, row);
    std::vector<std::string> words = {"insert", shape.name};
    for (size_t c = 0; c < shape.columns.size(); ++c)
      words.push_back(shape.columns[c].name + "=" + row[c]);
    std::optional<Outcome> o;
    {
      std::shared_lock<std::shared_mutex> places(sh_.tables[t].places);
      o = Attempt(kInsert, t, words);
    }
    if (!o) return;
    if (o->status != 0) return Unexpected("an insert of a free key stopped", words, *o);
    models_[t][key] = v;
    sh_.Log(id_, "insert " + shape.name + " " + kelmora::testing::JoinFields(row));
    Count(kInsert, true);
  }

  // Changes some columns of a live row, always its stamp, so that each version differs.
  void Update(size_t t) {
    const std::vector<std::string> live = KeysWhere(t, true);
    if (live.empty()) return Insert(t);
    const std::string key = AnyOf(live);
    const TableShape& shape = Tables()[t];
    Row row = models_[t][key]->row;
    std::vector<std::string> words = {"update", shape.name, key};
    for (size_t c = 1; c < shape.columns.size(); ++c) {
      if (c != shape.stamp && Chance(0.5)) continue;  // left as it is: passes through unchanged
      row[c] = Value(t, c);
      words.push_back(shape.columns[c].name + "=" + row[c]);
    }
    const Version v = Make(t, row);
    auto o = Attempt(kUpdate, t, words);
    if (!o) return;
    if (o->status != 0) return Unexpected("an update of a live key stopped", words, *o);
    models_[t][key] = v;
    sh_.Log(id_, "update " + shape.name + " " + kelmora::testing::JoinFields(row));
    Count(kUpdate, true);
  }

  // Moves a live row to another key of this worker's.
  void UpdateKey(size_t t) {
    const std::vector<std::string> live = KeysWhere(t, true), free = KeysWhere(t, false);
    if (live.empty() || free.empty()) return Update(t);
    const std::string from = AnyOf(live), to = AnyOf(free);
    const TableShape& shape = Tables()[t];
    Row row = models_[t][from]->row;
    row[0] = to;
    row[shape.stamp] = Value(t, shape.stamp);
    const std::vector<std::string> words = {
        "update", shape.name, from, shape.columns[0].name + "=" + to,
        shape.columns[shape.stamp].name + "=" + row[shape.stamp]};
    const Version v = Make(t, row);
    auto o = Attempt(kUpdateKey, t, words);
    if (!o) return;
    if (o->status != 0) return Unexpected("an update of a key to a free key stopped", words, *o);
    models_[t][from].reset();
    models_[t][to] = v;
    sh_.Log(id_, "update " + shape.name + " " + from + " to " + kelmora::testing::JoinFields(row));
    Count(kUpdateKey, true);
  }

  void Delete(size_t t) {
    const std::vector<std::string> live = KeysWhere(t, true);
    if (live.empty()) return Insert(t);
    const std::string key = AnyOf(live);
    const TableShape& shape = Tables()[t];
    const Version v = *models_[t][key];
    {
      std::lock_guard<std::mutex> g(sh_.tables[t].mutex);
      sh_.tables[t].deletedMaybe.insert(v.stored);
    }
    const std::vector<std::string> words = {"--yes", "delete", shape.name, key};
    auto o = Attempt(kDelete, t, words);
    if (!o) return;
    if (o->status != 0) return Unexpected("a delete of a live key stopped", words, *o);
    {
      std::lock_guard<std::mutex> g(sh_.tables[t].mutex);
      sh_.tables[t].deletedDone.insert(v.stored);
    }
    deleted_[t][v.stored] = v;
    models_[t][key].reset();
    sh_.Log(id_, "delete " + shape.name + " " + key);
    Count(kDelete, true);
  }

  // Brings back one of this worker's deleted rows whose key is free, found in the list.
  void Restore(size_t t) {
    const TableShape& shape = Tables()[t];
    std::unique_lock<std::shared_mutex> places(sh_.tables[t].places);
    auto lines = List(t, kRestore);
    if (!lines) return;
    std::vector<std::pair<Version, long>> candidates;
    for (const auto& [stored, number] : *lines) {
      auto d = deleted_[t].find(stored);
      if (d != deleted_[t].end() && !models_[t][d->second.row[0]])
        candidates.emplace_back(d->second, number);
    }
    if (candidates.empty()) {
      std::lock_guard<std::mutex> g(sh_.mutex);
      ++sh_.counts[kRestore].operations;
      return;
    }
    const auto& [v, number] = candidates[Pick<size_t>(0, candidates.size() - 1)];
    const std::vector<std::string> words = {"restore", shape.name, std::to_string(number)};
    auto o = Attempt(kRestore, t, words);
    if (!o) return;
    if (o->status != 0) return Unexpected("a restore of a listed row stopped", words, *o);
    models_[t][v.row[0]] = v;
    sh_.Log(id_, "restore " + shape.name + " row " + std::to_string(number) + " " + kelmora::testing::JoinFields(v.row));
    Count(kRestore, true);
  }

  void Reorganize(size_t t) {
    const TableShape& shape = Tables()[t];
    const std::vector<std::string> words = {"--yes", "create", shape.name};
    std::optional<Outcome> o;
    {
      std::shared_lock<std::shared_mutex> places(sh_.tables[t].places);
      o = Attempt(kReorganize, t, words);
    }
    if (!o) return;
    if (o->status != 0 || o->err.find("Creation/Reorganization done.") == std::string::npos)
      return Unexpected("a reorganization stopped", words, *o);
    // The deleted rows are gone: none of them can be restored any more.
    deleted_[t].clear();
    sh_.Log(id_, "reorganize " + shape.name);
    Count(kReorganize, true);
  }

  Shared& sh_;
  const int id_, workers_;
  std::mt19937_64 rng_;
  const std::string out_, err_;
  std::vector<Model> models_;
  std::vector<std::map<std::string, Version>> deleted_ =
      std::vector<std::map<std::string, Version>>(Tables().size());  // by stored form
  long stamps_ = 0;
};

// ---------------------------------------------------------------------------------------
// Set-up and the final check (one process at a time)

struct Serial {
  Shared& sh;
  std::vector<std::string> problems;

  Outcome Cli(const std::vector<std::string>& words) {
    std::vector<std::string> args = {sh.cli, sh.folder};
    args.insert(args.end(), words.begin(), words.end());
    return Run(args, sh.work + "serial.out", sh.work + "serial.err", sh.timeout);
  }
  bool Expect(bool ok, const std::string& what, const std::vector<std::string>& words,
              const Outcome& o) {
    if (!ok) problems.push_back(what + ":" + Describe(words, o));
    return ok;
  }
  Outcome Done(const std::vector<std::string>& words) {
    Outcome o = Cli(words);
    Expect(o.status == 0, "a command stopped", words, o);
    return o;
  }

  void SetUp() {
    Done({"init"});
    for (const TableShape& t : Tables()) {
      std::ofstream(sh.work + t.name + ".def") << t.definition;
      Done({"define", t.name, sh.work + t.name + ".def"});
      if (t.encrypted) Done({"--answer", "yes", "--answer", "yes", "create", t.name});
      else Done({"--yes", "create", t.name});
    }
  }

  std::string CryptoKey(const TableShape& t) {
    Outcome o = Done({"crypto-key", t.name});
    return o.out;
  }

  // The tables against the union of the workers' models.
  void Check(const std::vector<std::map<std::string, Row>>& live, bool afterReorganization) {
    for (size_t t = 0; t < Tables().size(); ++t) {
      const TableShape& shape = Tables()[t];
      std::vector<std::string> orders = {""};
      for (const Column& c : shape.columns)
        if (c.index) orders.push_back(c.name);
      std::multiset<Row> want;
      for (const auto& [k, r] : live[t]) want.insert(r);
      for (const std::string& by : orders) {
        std::vector<std::string> words = {"read", shape.name};
        if (!by.empty()) words.insert(words.end(), {"--by", by});
        words.push_back("--all");
        Outcome o = Done(words);
        std::string error;
        std::vector<Row> rows = ParseCsv(o.out, &error);
        if (!rows.empty()) rows.erase(rows.begin());
        std::multiset<Row> got(rows.begin(), rows.end());
        if (got != want) {
          std::string diff;
          for (const Row& r : got)
            if (!want.count(r)) diff += "\n  not acknowledged: " + kelmora::testing::JoinFields(r);
          for (const Row& r : want)
            if (!got.count(r)) diff += "\n  acknowledged, missing: " + kelmora::testing::JoinFields(r);
          Expect(false, "the rows differ from the acknowledged changes" + diff, words, o);
        }
        if (by.empty()) {
          std::vector<Row> inKeyOrder(want.begin(), want.end());  // keys are unique
          Expect(rows == inKeyOrder, "rows not in key order", words, o);
        }
      }
      const std::vector<std::string> listWords = {"deleted", shape.name};
      Outcome list = Done(listWords);
      long deletedRows = 0;
      for (const std::string& line : Lines(list.out)) {
        ++deletedRows;
        const size_t at = line.rfind("     |");
        const std::string stored = at == std::string::npos ? line : line.substr(0, at);
        Expect(sh.tables[t].deletedDone.count(stored) > 0,
               "a deleted row whose delete was not acknowledged: " + line, listWords, list);
      }
      if (afterReorganization)
        Expect(deletedRows == 0, "deleted rows after a reorganization", listWords, list);
      const std::vector<std::string> tablesWords = {"tables"};
      Outcome tables = Done(tablesWords);
      bool listed = false;
      for (const std::string& line : Lines(tables.out)) {
        if (line.rfind(shape.name + "\t", 0) != 0) continue;
        listed = true;
        std::istringstream fields(line.substr(shape.name.size() + 1));
        long liveCount = -1, deletedCount = -1;
        fields >> liveCount >> deletedCount;
        Expect(liveCount == static_cast<long>(want.size()) && deletedCount == deletedRows,
               "the counts of " + shape.name + " are wrong", tablesWords, tables);
      }
      Expect(listed, shape.name + " is not listed", tablesWords, tables);
      const std::vector<std::string> checkWords = {"check", shape.name};
      Outcome check = Cli(checkWords);
      Expect(check.status == 0 && check.out == "ok\n", "the integrity check found problems",
             checkWords, check);
    }
  }
};

struct Options {
  std::string cli, keep;
  double seconds = 15;
  int workers = 4;
  uint64_t seed = 0;
  int timeout = 120;
  int reorganize = 8;
};

int Usage() {
  std::cerr
      << "usage: kelmora_shared_folder_driver --cli PATH [--seconds N] [--workers N] [--seed N]"
         " [--keep DIR] [--timeout SECONDS] [--reorganize PER_THOUSAND]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  opt.seed = static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) return Usage();
    const std::string v = argv[++i];
    if (a == "--cli") opt.cli = v;
    else if (a == "--seconds") opt.seconds = std::atof(v.c_str());
    else if (a == "--workers") opt.workers = std::atoi(v.c_str());
    else if (a == "--seed") opt.seed = std::strtoull(v.c_str(), nullptr, 10);
    else if (a == "--keep") opt.keep = v;
    else if (a == "--timeout") opt.timeout = std::atoi(v.c_str());
    else if (a == "--reorganize") opt.reorganize = std::atoi(v.c_str());
    else return Usage();
  }
  if (opt.cli.empty() || opt.workers < 1 || opt.workers > 9 || opt.seconds <= 0) return Usage();

  namespace fs = std::filesystem;
  const std::optional<std::string> folder = kelmora::testing::WorkFolder(opt.keep, "kelmora-users");
  if (!folder) return 2;
  const std::string work = *folder;
  Shared sh;
  sh.cli = opt.cli;
  sh.folder = work + "Data/";
  sh.work = work;
  sh.reorganizePerMille = opt.reorganize;
  sh.timeout = opt.timeout;
  fs::create_directories(sh.folder);
  sh.log.open(work + "acknowledged.log");
  std::cout << "seed " << opt.seed << ", " << opt.workers << " workers, " << opt.seconds
            << " s, folder " << sh.folder << "\n";

  Serial serial{sh, {}};
  serial.SetUp();
  std::string keyBefore;
  for (const TableShape& t : Tables())
    if (t.encrypted) keyBefore = serial.CryptoKey(t);
  if (keyBefore.empty() || keyBefore == "0\n")
    serial.problems.push_back("the encrypted table has no key: " + keyBefore);
  if (!serial.problems.empty()) {
    for (const auto& p : serial.problems) std::cout << "FAIL set-up: " << p << "\n";
    return 1;
  }

  std::vector<std::unique_ptr<Worker>> workers;
  for (int w = 1; w <= opt.workers; ++w)
    workers.push_back(std::make_unique<Worker>(sh, w, opt.workers, opt.seed * 1000003 + w));
  sh.start = Clock::now();
  const auto end = sh.start + std::chrono::milliseconds(static_cast<int64_t>(opt.seconds * 1000));
  {
    std::vector<std::thread> threads;
    for (auto& w : workers) threads.emplace_back([&w, end] { w->Loop(end); });
    for (auto& th : threads) th.join();
  }
  const double ran = sh.Seconds();

  // What every acknowledged change adds up to.
  std::vector<std::map<std::string, Row>> live(Tables().size());
  for (auto& w : workers)
    for (size_t t = 0; t < Tables().size(); ++t) {
      auto mine = w->Live(t);
      live[t].insert(mine.begin(), mine.end());
    }
  serial.Check(live, false);
  // Once more after a reorganization of each table, which drops the deleted rows.
  for (const TableShape& t : Tables()) serial.Done({"--yes", "create", t.name});
  serial.Check(live, true);
  for (const TableShape& t : Tables())
    if (t.encrypted && serial.CryptoKey(t) != keyBefore)
      serial.problems.push_back("the crypto key of " + t.name + " changed");
  const Outcome whole = serial.Cli({"check"});
  serial.Expect(whole.status == 0 && whole.out == "ok\n", "the integrity check of the folder",
                {"check"}, whole);

  long runs = 0, refused = 0, retries = 0, changes = 0;
  std::printf("%-14s %10s %8s %8s %8s\n", "operation", "done", "other", "refused", "retries");
  for (int op = 0; op < kOpCount; ++op) {
    const Counts& c = sh.counts[op];
    std::printf("%-14s %10ld %8ld %8ld %8ld\n", kOpNames[op], c.done, c.operations - c.done,
                c.refused, c.retries);
    runs += c.operations + c.retries;
    refused += c.refused;
    retries += c.retries;
    if (op >= kInsert) changes += c.done;
  }
  std::printf(
      "(other: reads by key that found no row, restores that found none of the worker's rows)\n");
  std::printf(
      "%ld acknowledged changes, %ld refusals, %ld retries, %ld command runs in %.1f s; "
      "%ld commands went on after start-up reported a table in use; rows at the end: %zu and %zu\n",
      changes, refused, retries, runs, ran, sh.startupNotices, live[0].size(), live[1].size());

  std::vector<std::string> failures = sh.failures;
  failures.insert(failures.end(), serial.problems.begin(), serial.problems.end());
  for (const auto& f : failures) std::cout << "FAIL: " << f << "\n";
  const bool ok = failures.empty() && changes > 0;
  if (ok && opt.keep.empty()) fs::remove_all(work);
  else std::cout << "the folder and the log of acknowledged changes are kept in " << work << "\n";
  std::cout << (ok ? "ok" : "FAILED") << "\n";
  return ok ? 0 : 1;
}
