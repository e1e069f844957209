// Long random sequences of inserts, updates, deletes and restores, each mirrored in a
// plain model of the table (its live rows, their order in the key and in every index,
// the deleted rows waiting to be reused), and the table read back and compared with
// the model as the steps go on. In the two-user walks a second user on the same folder
// takes turns and sometimes changes the table between the other's read and write.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <map>
#include <random>
#include <sstream>

#include "catalog/open_table.h"
#include "common/text.h"
#include "storage/field_transfer.h"
#include "storage/integrity_check.h"
#include "storage/row_write.h"
#include "storage/table_cursor.h"
#include "storage/table_files.h"
#include "support/session_fixture.h"
#include "support/shown_row.h"
#include "support/table_maker.h"

namespace kelmora {
namespace {

using testing::Shown;

// The command line's integrity check of folder: exit status and standard output.
std::pair<int, std::string> CliCheck(const std::string& folder) {
  const std::string cmd = std::string("'") + KELMORA_CLI_PATH + "' '" + folder + "' check 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return {-1, ""};
  std::string out;
  char buf[512];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  int raw = pclose(p);
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, out};
}

struct Variant {
  const char* name;
  const char* definition;
  int32_t cryptoKey;
  uint32_t seed;
  int steps;
  int checkEvery;  // full read-back every so many steps
  int target;      // live rows the walk hovers around
  // A second user on the same folder takes turns, and now and then changes the table
  // between another user's read of a row and its update or delete of it.
  bool twoUsers = false;
};
void PrintTo(const Variant& v, std::ostream* os) { *os << v.name; }

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// The order of two typed values of a column, worked out here without the engine:
// letters compare without case, numbers by value, dates as yyyy-mm-dd with an empty
// date on 0100-01-01.
int Order(uint8_t type, const std::string& a, const std::string& b) {
  if (type == kTypeNum) {
    double x = std::stod(a), y = std::stod(b);
    return x < y ? -1 : x > y ? 1 : 0;
  }
  std::string x = a, y = b;
  if (type == kTypeDate) {
    if (x.empty()) x = "0100-01-01";
    if (y.empty()) y = "0100-01-01";
  } else {
    x = Upper(x), y = Upper(y);
  }
  return x.compare(y) < 0 ? -1 : x.compare(y) > 0 ? 1 : 0;
}

using Texts = std::vector<std::string>;

struct Model {
  std::map<int32_t, Texts> live;              // data row -> typed values
  std::map<int32_t, Texts> gone;              // deleted data row -> its values
  std::deque<int32_t> deleted;                // newest deletion first
  std::vector<std::vector<int32_t>> order;    // per slot: live rows in file order
  int32_t rows = 0;                           // data rows in the file
};

class RowWriteRandomTest : public testing::SessionTest, public ::testing::WithParamInterface<Variant> {
 protected:
  void SetUp() override {
    const Variant& v = GetParam();
    rng_.seed(v.seed);
    testing::TableMaker maker(session_);
    maker.Start();
    testing::TableMaker::Options o;
    o.cryptoKey = v.cryptoKey;
    maker.Create("T", v.definition, {}, o);
    dialogs_.TakeCalls();
    ASSERT_TRUE(OpenTable(session_, "T"));
    ASSERT_EQ(t().Layout.CryptoKey, v.cryptoKey);
    for (int k = 0; k <= t().Layout.IndexCount; ++k) {
      for (size_t c = 0; c < t().Layout.Columns.size(); ++c)
        if (EqualText(Trim(t().Layout.Columns[c].Name), Trim(t().Positions[k].Column())))
          slotColumn_.push_back(c);
    }
    ASSERT_EQ(slotColumn_.size(), static_cast<size_t>(t().Layout.IndexCount) + 1);
    unique_ = t().Layout.UniqueKey;
    m_.order.resize(slotColumn_.size());
    if (v.twoUsers) {
      otherFs_ = platform::NewPosixFileSystem();
      other_ = std::make_unique<Session>(*otherFs_, otherDialogs_);
      other_->DataFolder = folder();
      ASSERT_TRUE(OpenTable(*other_, "T"));
    }
  }

  // The user acting now.
  TableDesc& t() { return cur_->Table(1); }
  Session& s() { return *cur_; }
  std::string Who() { return cur_ == &session_ ? "A " : "B "; }
  const ColumnRecord& Col(size_t c) { return t().Layout.Columns[c]; }
  int Slots() const { return static_cast<int>(slotColumn_.size()); }
  std::string SlotName(int k) { return Trim(t().Positions[k].Column()); }
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool Chance(int percent) { return Pick(100) < percent; }
  std::string Where() { return "step " + std::to_string(step_) + " (" + what_ + ")"; }
  // The row as the acting user saw it is still there: same row, same key (letter case
  // aside). Otherwise it is gone for that user's update or delete.
  bool StillThere(int32_t row, const Texts& seen) {
    return m_.live.count(row) && Compare(0, m_.live.at(row), seen) == 0;
  }
  // Between the acting user's read and write, the other user may change the table.
  bool Meanwhile() {
    if (!other_ || nested_ || !Chance(40)) return false;
    Session* me = cur_;
    const std::string saved = what_;
    cur_ = me == &session_ ? other_.get() : &session_;
    nested_ = true;
    std::string done;
    for (int n = 1 + Pick(3); n > 0 && !HasFatalFailure(); --n) {
      RandomOp(saved + ", meanwhile " + Who());
      done += ", " + what_.substr(saved.size() + 2);
    }
    nested_ = false;
    cur_ = me;
    what_ = saved + done + ", then " + Who();
    return true;
  }
  // A refused update or delete of a row that is gone: nothing changes.
  void ExpectGone(bool deleting) {
    const RowStatus expected =
        deleting && m_.live.empty() ? RowStatus::kAllDeleted : RowStatus::kImpossible;
    EXPECT_EQ(Shown(s()).status, expected) << Where();
    if (expected == RowStatus::kImpossible) {
      EXPECT_EQ(Shown(s()).message, deleting ? "Impossible to delete!" : "Impossible to update! Use 'Insert'")
          << Where();
    }
    ++done_["gone"];
  }

  // A random typed value for column c: short keys over few letters, so that equal keys
  // and keys equal but for letter case come up often.
  std::string RandomText(size_t c) {
    const ColumnRecord& col = Col(c);
    if (col.Type == kTypeNum) {
      static const char* nums[] = {"-3", "0", "1", "2.5", "10", "99", "-0.5", "7", "1234"};
      return nums[Pick(9)];
    }
    if (col.Type == kTypeDate) {
      static const char* dates[] = {"",           "0100-01-01", "1900-01-01", "1999-12-31",
                                    "2000-01-01", "2024-02-29", "9999-12-31"};
      return dates[Pick(7)];
    }
    if (!col.IsKeyOrIndex()) {
      static const char* plain[] = {"", "x", "yy", "zzz", "p1q2"};
      return plain[Pick(5)];
    }
    static const int lengths[] = {0, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3};
    std::string k;
    for (int n = lengths[Pick(20)]; n > 0; --n) k += "abcAB"[Pick(5)];
    return k;
  }
  Texts RandomRow() {
    Texts row;
    for (size_t c = 0; c < t().Layout.Columns.size(); ++c) row.push_back(RandomText(c));
    return row;
  }
  // The same text with its letters' case swapped.
  static std::string SwapCase(std::string s) {
    for (char& c : s) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
  }

  int Compare(int k, const Texts& a, const Texts& b) {
    const size_t c = slotColumn_[k];
    return Order(Col(c).Type, a[c], b[c]);
  }
  // Where a row with values v goes in slot k's order: after every equal key.
  size_t ModelPlace(int k, const Texts& v) {
    const auto& o = m_.order[k];
    size_t p = 0;
    while (p < o.size() && Compare(k, m_.live.at(o[p]), v) <= 0) ++p;
    return p;
  }
  void ModelRemove(int32_t row) {
    for (auto& o : m_.order) o.erase(std::find(o.begin(), o.end(), row));
  }
  void ModelPlaceRow(int k, int32_t row) {
    auto& o = m_.order[k];
    o.insert(o.begin() + static_cast<std::ptrdiff_t>(ModelPlace(k, m_.live.at(row))), row);
  }
  bool KeyTakenByOther(const Texts& v, int32_t self) {
    for (const auto& [row, values] : m_.live)
      if (row != self && Compare(0, values, v) == 0) return true;
    return false;
  }

  // RowValues from typed texts, as the field editors hand them over.
  void Fill(const Texts& texts) {
    Shown(s()).values.clear();
    for (size_t c = 0; c < texts.size(); ++c) {
      auto v = TransferValue(Col(c), texts[c]);
      ASSERT_TRUE(v.has_value()) << texts[c];
      Shown(s()).values.push_back(*v);
    }
  }
  Texts ShownTexts() {
    Texts out;
    for (size_t c = 0; c < t().Layout.Columns.size(); ++c)
      out.push_back(c < Shown(s()).values.size() ? DisplayText(Col(c), Shown(s()).values[c].ToText()) : "?");
    return out;
  }
  void ExpectShows(int32_t row) {
    EXPECT_EQ(t().CurrentRow, row) << Where();
    if (row == 0) {
      for (const auto& v : ShownTexts()) EXPECT_EQ(v, "") << Where();
    } else if (m_.live.count(row)) {
      EXPECT_EQ(ShownTexts(), m_.live.at(row)) << Where() << " row " << row;
    }
  }
  void ExpectNoBox() {
    auto calls = dialogs_.TakeCalls();
    for (const auto& c : otherDialogs_.TakeCalls()) calls.push_back(c);
    for (const auto& c : calls) ADD_FAILURE() << Where() << ": box " << c.title << ": " << c.text;
  }

  // --- the operations, each checked against the model ---

  void Insert(const Texts& v) {
    Fill(v);
    Shown(s()) = InsertRow(s(), "T", Shown(s()).values);
    if (unique_ && KeyTakenByOther(v, 0)) {
      EXPECT_EQ(Shown(s()).status, RowStatus::kKeyExists) << Where();
      EXPECT_EQ(Shown(s()).message, v[slotColumn_[0]] + "  -  Already exists!") << Where();
      ++done_["refused"];
      return;
    }
    ASSERT_EQ(Shown(s()).status, RowStatus::kOk) << Where() << " " << Shown(s()).message;
    EXPECT_EQ(Shown(s()).message, "Insert done!");
    ++done_[m_.deleted.empty() ? "appended" : "reused"];
    int32_t row;
    if (!m_.deleted.empty()) {
      row = m_.deleted.back();  // the oldest deletion's place
      m_.deleted.pop_back();
      m_.gone.erase(row);
    } else {
      row = ++m_.rows;
    }
    EXPECT_EQ(t().CurrentRow, row) << Where();
    m_.live[row] = v;
    for (int k = 0; k < Slots(); ++k) ModelPlaceRow(k, row);
  }

  // Puts the page on row by one of the ways a user gets there; false when it failed.
  bool Reach(int32_t row) {
    const int k = Pick(Slots());
    const std::string col = SlotName(k);
    const auto& o = m_.order[k];
    const size_t at = static_cast<size_t>(std::find(o.begin(), o.end(), row) - o.begin());
    const int way = Chance(60) ? 0 : 1 + Pick(2);
    size_t i;
    if (way == 0) {  // by its key value, then on through the equal ones
      const size_t c = slotColumn_[k];
      auto v = TransferValue(Col(c), m_.live.at(row)[c]);
      Shown(s()) = TableCursor(s(), "T", col).Seek(KeyOfValue(Col(c), *v));
      i = at;
      while (i > 0 && Compare(k, m_.live.at(o[i - 1]), m_.live.at(row)) == 0) --i;
    } else if (way == 1) {
      Shown(s()) = TableCursor(s(), "T", col).First();
      i = 0;
    } else {
      Shown(s()) = TableCursor(s(), "T", col).Last();
      i = o.size() - 1;
    }
    while (true) {
      if (Shown(s()).status != RowStatus::kOk || t().CurrentRow != o[i]) {
        ADD_FAILURE() << Where() << ": reaching row " << row << " by " << col << " way " << way
                      << ": status " << static_cast<int>(Shown(s()).status) << " row "
                      << t().CurrentRow << ", expected " << o[i];
        return false;
      }
      EXPECT_EQ(ShownTexts(), m_.live.at(o[i])) << Where();
      if (i == at) return true;
      if (way == 2) {
        --i;
        Shown(s()) = TableCursor(s(), "T", col).Previous();
      } else {
        ++i;
        Shown(s()) = TableCursor(s(), "T", col).Next();
      }
    }
  }

  void Update(int32_t row) {
    if (!Reach(row)) return;
    const Texts seen = m_.live.at(row);
    Texts v = seen;
    const int what = Pick(4);
    for (size_t c = 0; c < v.size(); ++c) {
      const bool isKey = c == slotColumn_[0];
      const bool ordered = Col(c).IsKeyOrIndex();
      if (what == 0 && isKey) v[c] = SwapCase(v[c]);                   // the same key
      else if (what == 1 && isKey) v[c] = RandomText(c);               // the key only
      else if (what == 2 && ordered && !isKey && Chance(70)) v[c] = RandomText(c);  // indexes
      else if (what == 3 && Chance(50)) v[c] = RandomText(c);          // anything
      else if (!ordered && Chance(50)) v[c] = RandomText(c);           // plain columns
    }
    what_ += " to " + std::to_string(what);
    const bool stale = Meanwhile();
    if (HasFatalFailure()) return;
    Fill(v);
    Shown(s()) = UpdateRow(s(), "T", Shown(s()).values);
    if (!StillThere(row, seen)) return ExpectGone(false);
    if (stale) ++done_["followed"];
    if (unique_ && KeyTakenByOther(v, row)) {
      EXPECT_EQ(Shown(s()).status, RowStatus::kKeyExists) << Where();
      ++done_["refused"];
      return;
    }
    ASSERT_EQ(Shown(s()).status, RowStatus::kOk) << Where() << " " << Shown(s()).message;
    EXPECT_EQ(Shown(s()).message, "Update done!");
    ++done_["updated"];
    EXPECT_EQ(t().CurrentRow, row) << Where();
    const Texts old = m_.live.at(row);
    m_.live[row] = v;
    for (int k = 0; k < Slots(); ++k) {
      if (Compare(k, old, v) == 0) continue;  // an equal key stays where it is
      ++done_[k == 0 ? "key moved" : "index moved"];
      auto& o = m_.order[k];
      o.erase(std::find(o.begin(), o.end(), row));
      ModelPlaceRow(k, row);
    }
  }

  void Delete(int32_t row) {
    if (!Reach(row)) return;
    const Texts seen = m_.live.at(row);
    const bool stale = Meanwhile();
    if (HasFatalFailure()) return;
    Shown(s()) = DeleteRow(s(), "T");
    if (!StillThere(row, seen)) return ExpectGone(true);
    if (stale) ++done_["followed"];
    ASSERT_EQ(Shown(s()).status, RowStatus::kOk) << Where() << " " << Shown(s()).message;
    EXPECT_EQ(Shown(s()).message, "Delete done!");
    ++done_["deleted"];
    auto& key = m_.order[0];
    const size_t p = static_cast<size_t>(std::find(key.begin(), key.end(), row) - key.begin());
    ModelRemove(row);
    m_.gone[row] = m_.live.at(row);
    m_.live.erase(row);
    m_.deleted.push_front(row);
    // The page moves to the next row in key order, or to the first after the last one.
    ExpectShows(p < key.size() ? key[p] : key.empty() ? 0 : key[0]);
  }

  void Restore(int32_t row) {
    auto restored = TakeDeletedRow(s(), s().Table(1), row);
    ASSERT_TRUE(restored) << Where();
    testing::Shown(s()).values = *restored;
    const Texts values = m_.gone.at(row);
    EXPECT_EQ(ShownTexts(), values) << Where();
    ++done_["restored"];
    Insert(values);
  }

  // After a write the page continues from the row it shows, in any order.
  void StepFromPage() {
    const int32_t row = t().CurrentRow;
    if (row == 0 || !m_.live.count(row)) return;
    const int k = Pick(Slots());
    const auto& o = m_.order[k];
    const size_t at = static_cast<size_t>(std::find(o.begin(), o.end(), row) - o.begin());
    what_ += ", then from row " + std::to_string(row) + " by " + SlotName(k);
    if (Chance(50)) {
      what_ += " next";
      Shown(s()) = TableCursor(s(), "T", SlotName(k)).Next();
      if (at + 1 < o.size()) {
        EXPECT_EQ(Shown(s()).status, RowStatus::kOk) << Where() << " next by " << SlotName(k);
        ExpectShows(o[at + 1]);
      } else {
        EXPECT_EQ(Shown(s()).status, RowStatus::kEnd) << Where() << " next by " << SlotName(k);
      }
    } else {
      what_ += " previous";
      Shown(s()) = TableCursor(s(), "T", SlotName(k)).Previous();
      if (at > 0) {
        EXPECT_EQ(Shown(s()).status, RowStatus::kOk) << Where() << " previous by " << SlotName(k);
        ExpectShows(o[at - 1]);
      } else {
        EXPECT_EQ(Shown(s()).status, RowStatus::kStart) << Where() << " previous by " << SlotName(k);
      }
    }
  }

  // The whole table read back in every order, the counts, and the deleted rows.
  void CheckAgainstModel() {
    const RowStatus emptyStatus =
        m_.live.empty() ? (m_.deleted.empty() ? RowStatus::kEmpty : RowStatus::kAllDeleted)
                        : RowStatus::kEnd;
    for (int k = 0; k < Slots(); ++k) {
      std::vector<int32_t> rows;
      Shown(s()) = TableCursor(s(), "T", SlotName(k)).First();
      while (Shown(s()).status == RowStatus::kOk) {
        rows.push_back(t().CurrentRow);
        if (m_.live.count(t().CurrentRow)) {
          EXPECT_EQ(ShownTexts(), m_.live.at(t().CurrentRow)) << Where();
        }
        Shown(s()) = TableCursor(s(), "T", SlotName(k)).Next();
      }
      EXPECT_EQ(Shown(s()).status, emptyStatus) << Where() << " by " << SlotName(k);
      ASSERT_EQ(rows, m_.order[k]) << Where() << " in the order of " << SlotName(k);
    }
    for (int k = 0; k < Slots(); ++k) {
      auto f = s().fs().Open(s().TablePath(IndexFileName("T", k)), platform::OpenMode::kRead);
      FileHeader h = ReadHeader(*f);
      EXPECT_EQ(h.LiveRows, static_cast<int32_t>(m_.live.size())) << Where() << " file " << k;
      EXPECT_EQ(h.DeletedRows, static_cast<int32_t>(m_.deleted.size())) << Where() << " file " << k;
    }
    if (!other_) {  // the page counts only its own user's changes
      EXPECT_EQ(t().LiveRows, static_cast<int32_t>(m_.live.size())) << Where();
    }
    auto data = s().fs().Open(s().TablePath(DataFileName("T")), platform::OpenMode::kRead);
    EXPECT_EQ(data->Size(), static_cast<uint64_t>(m_.rows) * t().Layout.RowLength) << Where();
    data.reset();
    if (!m_.deleted.empty()) {
      std::vector<int32_t> listed;
      const size_t keyColumn = slotColumn_[0];
      const size_t keyLength = static_cast<size_t>(Col(keyColumn).Length);
      for (const DeletedRow& d : ListDeletedRows(s(), s().Table(1))) {
        listed.push_back(d.row);
        // The key stands first in the row, with the two characters the mark took back.
        if (keyColumn == 0 && m_.gone.count(d.row)) {
          EXPECT_EQ(d.text.substr(0, keyLength), PadRight(m_.gone.at(d.row)[0], keyLength)) << Where();
        }
      }
      EXPECT_EQ(listed, std::vector<int32_t>(m_.deleted.begin(), m_.deleted.end())) << Where();
    }
  }

  // One random change by the acting user.
  void RandomOp(const std::string& prefix) {
    const Variant& v = GetParam();
    {
      const int liveCount = static_cast<int>(m_.live.size());
      const int insertShare = liveCount < v.target ? 45 : 20;
      const int roll = Pick(100);
      auto randomLive = [&] {
        auto it = m_.live.begin();
        std::advance(it, Pick(liveCount));
        return it->first;
      };
      if (liveCount == 0 || roll < insertShare) {
        what_ = prefix + "insert";
        Insert(RandomRow());
      } else if (!m_.deleted.empty() && roll < insertShare + 8) {
        const int32_t row = m_.deleted[static_cast<size_t>(Pick(static_cast<int>(m_.deleted.size())))];
        what_ = prefix + "restore " + std::to_string(row);
        Restore(row);
      } else if (roll < 72) {
        const int32_t row = randomLive();
        what_ = prefix + "update " + std::to_string(row);
        Update(row);
      } else {
        const int32_t row = randomLive();
        what_ = prefix + "delete " + std::to_string(row);
        Delete(row);
      }
    }
  }

  void Run() {
    const Variant& v = GetParam();
    for (step_ = 1; step_ <= v.steps; ++step_) {
      if (other_) cur_ = Chance(50) ? &session_ : other_.get();
      RandomOp(other_ ? Who() : "");
      ExpectNoBox();
      if (HasFatalFailure()) return;
      // A refused write leaves the page as the last read left it.
      if (Shown(s()).status == RowStatus::kOk && Chance(30)) StepFromPage();
      if (step_ % v.checkEvery == 0 || step_ == v.steps) CheckAgainstModel();
      if (step_ % (v.checkEvery * 20) == 0) {
        EXPECT_EQ(CheckTableFiles(s(), "T"), std::vector<std::string>{}) << Where();
      }
      ExpectNoBox();
      if (HasFailure()) return;  // one divergence is enough to read
    }
  }

  std::mt19937 rng_;
  Model m_;
  ScriptedDialogs otherDialogs_{ScriptedDialogs::WhenEmpty::Fail};
  std::unique_ptr<platform::FileSystem> otherFs_;
  std::unique_ptr<Session> other_;  // the second user, when there is one
  Session* cur_ = &session_;        // the user acting now
  bool nested_ = false;
  std::map<std::string, int> done_;  // operations that went through (or were refused), by kind
  std::vector<size_t> slotColumn_;  // column of each slot
  bool unique_ = false;
  int step_ = 0;
  std::string what_;
};

TEST_P(RowWriteRandomTest, FollowsTheModel) {
  Run();
  if (HasFailure()) return;
  // The walk went through every kind of change.
  for (const char* kind : {"appended", "reused", "updated", "key moved", "index moved", "deleted", "restored"})
    EXPECT_GT(done_[kind], 3) << kind;
  if (unique_) {
    EXPECT_GT(done_["refused"], 3);
  }
  if (GetParam().twoUsers) {
    EXPECT_GT(done_["gone"], 0);
    EXPECT_GT(done_["followed"], 0);
  }
  EXPECT_EQ(CheckTableFiles(s(), "T"), std::vector<std::string>{});
  auto [status, out] = CliCheck(folder());
  EXPECT_EQ(status, 0);
  EXPECT_EQ(out, "ok\n");
}

const char kShort[] =
    "K As String*6 UseAs Key NotUnique\r\nN As Num*5 UseAs Index\r\nD As Date UseAs Index\r\n"
    "P As String*4";
// Keys of 2000 characters: 16 entries a block, so entries cross block boundaries.
const char kLong[] =
    "K As String*2000 UseAs Key NotUnique\r\nN As Num*5 UseAs Index\r\nS As String*3 UseAs Index\r\n"
    "P As String*4";
const char kUnique[] =
    "K As String*6 UseAs Key Unique\r\nP As String*4\r\nD As Date UseAs Index\r\n"
    "N As Num*5 UseAs Index";

INSTANTIATE_TEST_SUITE_P(
    Walks, RowWriteRandomTest,
    ::testing::Values(Variant{"Short1", kShort, 0, 11, 1500, 8, 40},
                      Variant{"Short2", kShort, 0, 12, 1500, 8, 40},
                      Variant{"LongKeys", kLong, 0, 21, 800, 10, 50},
                      Variant{"Unique", kUnique, 0, 31, 1500, 5, 30},
                      Variant{"Encrypted", kShort, 612345, 41, 600, 8, 40},
                      Variant{"EncryptedLong", kLong, 777001, 42, 300, 10, 40},
                      // Often empty or all deleted.
                      Variant{"Tiny", kShort, 0, 51, 600, 1, 3},
                      Variant{"TwoUsers", kShort, 0, 61, 1500, 8, 30, true},
                      Variant{"TwoUsersUnique", kUnique, 0, 62, 800, 8, 20, true},
                      Variant{"TwoUsersLongEncrypted", kLong, 654321, 63, 500, 10, 40, true}),
    [](const ::testing::TestParamInfo<Variant>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace kelmora
