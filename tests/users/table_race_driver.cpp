// Users racing whole-table commands on one data folder: two kelmora-cli processes started
// at the same moment, again and again, each pair on a fresh copy of a small folder. The
// pairs: a rename and a copy to the same new name, two renames to one name, a rename and a
// join, a copy into another folder and a row write, a rename and a row write on the table
// renamed, a copy and a join. After each pair:
//
//  - at most one of two commands that make the same name says it was done;
//  - every table holds its rows as before or as after each command that said it was done,
//    under its old or its new name, never another table's rows, and a command that failed
//    changed nothing of its own;
//  - the catalogue and the files agree (no page warning but a copy's), and the integrity
//    check of the whole folder says ok.
//
//   kelmora_table_race_driver --cli PATH [--tries N] [--keep DIR] [--timeout N]
#include "support/child_process.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kelmora::testing::Lines;
using Outcome = kelmora::testing::ChildOutcome;

struct Options {
  std::string cli, keep;
  long tries = 200;
  int timeout = 60;
};

class Driver {
 public:
  Driver(const Options& opt, const std::string& work) : opt_(opt), work_(work) {}

  Outcome Cli(const std::string& folder, const std::vector<std::string>& words,
              const std::string& tag = "a") {
    std::vector<std::string> args = {opt_.cli, folder};
    args.insert(args.end(), words.begin(), words.end());
    return kelmora::testing::RunChild(args, work_ + tag + ".out", work_ + tag + ".err",
                                      std::nullopt, opt_.timeout);
  }

  bool SetUp() {
    const std::string t = work_ + "template/";
    fs::create_directories(t);
    auto must = [&](const std::vector<std::string>& words) {
      const Outcome o = Cli(t, words);
      if (o.status != 0) std::cerr << "set-up: " << words[0] << ": " << o.err;
      return o.status == 0;
    };
    std::ofstream(work_ + "table.def") << "Code As String*10 UseAs Key Unique\nQty As Num*4\n";
    if (!must({"init"})) return false;
    for (const char* name : {"T", "U"})
      if (!must({"define", name, work_ + "table.def"}) || !must({"--yes", "create", name}))
        return false;
    for (int i = 1; i <= 3; ++i)
      if (!must({"insert", "T", "Code=t" + std::to_string(i), "Qty=" + std::to_string(i)}))
        return false;
    for (int i = 1; i <= 4; ++i)
      if (!must({"insert", "U", "Code=u" + std::to_string(i), "Qty=" + std::to_string(10 * i)}))
        return false;
    rowsT_ = Rows(t, "T");
    rowsU_ = Rows(t, "U");
    return !rowsT_.empty() && !rowsU_.empty();
  }

  // The rows of a table as read --all prints them; empty when it cannot be read.
  std::string Rows(const std::string& folder, const std::string& table) {
    const Outcome o = Cli(folder, {"read", table, "--all"}, "r");
    return o.status == 0 ? o.out : "";
  }
  bool HasFiles(const std::string& folder, const std::string& table) {
    return fs::exists(folder + table + "_Data.txt");
  }

  // Two commands started at once; their outcomes.
  std::pair<Outcome, Outcome> Race(const std::string& folder, const std::vector<std::string>& a,
                                   const std::vector<std::string>& b) {
    Outcome first, second;
    std::thread other([&] { second = Cli(folder, b, "b"); });
    first = Cli(folder, a, "a");
    other.join();
    return {first, second};
  }

  // Every page's warning but a copy's (a copy has no catalogue row) and the whole check.
  std::string FolderFaults(const std::string& folder, const std::vector<std::string>& copies) {
    std::string faults;
    const Outcome tables = Cli(folder, {"tables"}, "r");
    for (const std::string& line : Lines(tables.out)) {
      const std::string name = line.substr(0, line.find('\t'));
      const std::string warning = line.substr(line.rfind('\t') + 1);
      bool copy = false;
      for (const std::string& c : copies) copy = copy || c == name;
      if (!warning.empty() && line.find('\t') != std::string::npos && !copy)
        faults += "page warning: " + line + "\n";
    }
    const Outcome check = Cli(folder, {"check"}, "r");
    if (check.status != 0 || check.out != "ok\n") faults += "check: " + check.out + check.err;
    return faults;
  }

  // One try of race kind k on a fresh folder; the fault found, empty when none.
  std::string Try(int k) {
    const std::string folder = work_ + "Data/";
    fs::remove_all(folder);
    fs::copy(work_ + "template/", folder, fs::copy_options::recursive);
    std::string fault;
    auto expect = [&fault](bool ok, const std::string& what) {
      if (!ok) fault += what + "\n";
    };
    switch (k) {
      case 0: {  // a rename and a copy to the same new name
        auto [r, c] = Race(folder, {"--yes", "rename", "U", "X"}, {"--yes", "copy", "T", "X"});
        expect(!(r.status == 0 && c.status == 0), "rename and copy both made X");
        const std::string x = Rows(folder, "X");
        if (r.status == 0) {
          expect(x == rowsU_ && !HasFiles(folder, "U"), "X is not U renamed");
        } else {
          expect(Rows(folder, "U") == rowsU_, "U lost its rows");
          if (c.status == 0) expect(x == rowsT_, "X is not a copy of T");
          else expect(!HasFiles(folder, "X"), "X made by commands that failed");
        }
        expect(Rows(folder, "T") == rowsT_, "T changed");
        fault += FolderFaults(folder, c.status == 0 ? std::vector<std::string>{"X"}
                                                    : std::vector<std::string>{});
        break;
      }
      case 1: {  // two renames to one name
        auto [a, b] = Race(folder, {"--yes", "rename", "U", "X"}, {"--yes", "rename", "T", "X"});
        expect(!(a.status == 0 && b.status == 0), "both renames made X");
        const std::string x = Rows(folder, "X");
        expect(a.status == 0 ? x == rowsU_ : Rows(folder, "U") == rowsU_, "U's rows lost");
        expect(b.status == 0 ? x == rowsT_ : Rows(folder, "T") == rowsT_, "T's rows lost");
        fault += FolderFaults(folder, {});
        break;
      }
      case 2: {  // a rename of a table and a join that reads it
        auto [r, j] = Race(folder, {"--yes", "rename", "U", "X"},
                           {"--yes", "join", "T", "Code", "U", "Code", "1"});
        expect(Rows(folder, r.status == 0 ? "X" : "U") == rowsU_, "U's rows lost");
        expect(j.status != 0 || HasFiles(folder, "J_T_U"), "a join said done made no result");
        expect(j.status == 0 || !HasFiles(folder, "J_T_U"), "a join that failed left a result");
        fault += FolderFaults(folder, {});
        break;
      }
      case 3: {  // a copy into another folder and a row write on the table copied
        const std::string dest = work_ + "Dest/";
        fs::remove_all(dest);
        fs::create_directories(dest);
        auto [c, w] = Race(folder, {"--yes", "copy-to", "T", dest},
                           {"insert", "T", "Code=t9", "Qty=9"});
        if (c.status == 0) {
          const Outcome check = Cli(dest, {"check", "T"}, "r");
          // The destination has no catalogue: the copy is checked against its own files.
          expect(check.status == 0, "the copy in the destination fails its check: " + check.out +
                                        check.err);
        }
        const std::string t = Rows(folder, "T");
        expect(w.status == 0 ? t != rowsT_ && t.find("t9") != std::string::npos : t == rowsT_,
               "T is not as the insert said");
        fault += FolderFaults(folder, {});
        break;
      }
      case 4: {  // a rename and a row write on the table renamed
        auto [r, w] = Race(folder, {"--yes", "rename", "U", "X"},
                           {"update", "U", "u2", "Qty=77"});
        const std::string rows = Rows(folder, r.status == 0 ? "X" : "U");
        const bool updated = rows.find("77") != std::string::npos;
        expect(updated == (w.status == 0), "the update is not as it said");
        expect(r.status == 0 || !HasFiles(folder, "X"), "a rename that failed left X");
        fault += FolderFaults(folder, {});
        break;
      }
      default: {  // a copy and a join making tables at once
        auto [c, j] = Race(folder, {"--yes", "copy", "T", "X"},
                           {"--yes", "join", "T", "Code", "U", "Code", "2"});
        expect(c.status != 0 || Rows(folder, "X") == rowsT_, "X is not a copy of T");
        expect(j.status != 0 || HasFiles(folder, "J_T_U"), "a join said done made no result");
        fault += FolderFaults(folder, c.status == 0 ? std::vector<std::string>{"X"}
                                                    : std::vector<std::string>{});
        break;
      }
    }
    return fault;
  }

 private:
  Options opt_;
  std::string work_, rowsT_, rowsU_;
};

const char* const kRaceNames[] = {"rename+copy to one name", "two renames to one name",
                                  "rename+join",             "copy-to+insert",
                                  "rename+update",           "copy+join"};
constexpr int kRaceKinds = 6;

int Usage() {
  std::cerr << "usage: kelmora_table_race_driver --cli PATH [--tries N] [--keep DIR] [--timeout N]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) return Usage();
    const std::string v = argv[++i];
    if (a == "--cli") opt.cli = v;
    else if (a == "--tries") opt.tries = std::atol(v.c_str());
    else if (a == "--keep") opt.keep = v;
    else if (a == "--timeout") opt.timeout = std::atoi(v.c_str());
    else return Usage();
  }
  if (opt.cli.empty() || opt.tries < 1) return Usage();
  const std::optional<std::string> work = kelmora::testing::WorkFolder(opt.keep, "kelmora-race");
  if (!work) return 2;
  Driver driver(opt, *work);
  if (!driver.SetUp()) return 1;
  // The race of a rename and a copy to one name gets every other try; the other kinds
  // share the rest in turn.
  long failures = 0;
  std::map<int, long> tried;
  for (long i = 0; i < opt.tries; ++i) {
    const int k = i % 2 == 0 ? 0 : 1 + static_cast<int>((i / 2) % (kRaceKinds - 1));
    ++tried[k];
    const std::string fault = driver.Try(k);
    if (fault.empty()) continue;
    ++failures;
    std::printf("try %ld (%s): %s", i + 1, kRaceNames[k], fault.c_str());
    if (failures >= 5) break;
  }
  for (const auto& [k, n] : tried) std::printf("%-26s %5ld tries\n", kRaceNames[k], n);
  std::printf("%ld failures\n", failures);
  if (failures == 0 && opt.keep.empty()) fs::remove_all(*work);
  return failures == 0 ? 0 : 1;
}
