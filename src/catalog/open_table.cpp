#include "catalog/open_table.h"

#include <algorithm>
#include <optional>

#include "catalog/catalog.h"
#include "common/errors.h"
#include "common/text.h"
#include "platform/file_system.h"
#include "storage/header_check.h"
#include "storage/report_error.h"
#include "storage/session.h"
#include "storage/table_files.h"

namespace kelmora {
namespace {

struct Failure {
  ReportCode code;
};

bool SameLayout(const FileHeader& a, const FileHeader& b) {
  if (a.RowLength != b.RowLength || a.ColumnCount != b.ColumnCount ||
      a.Columns.size() != b.Columns.size())
    return false;
  for (size_t i = 0; i < a.Columns.size(); ++i) {
    const auto &x = a.Columns[i], &y = b.Columns[i];
    if (x.Role != y.Role || x.Length != y.Length || x.Type != y.Type) return false;
  }
  return true;
}

void LoadPasswords(TableDesc& t, const FileHeader& h) {
  t.Passwords.Read = DecodeThreeByte(h.ReadPasswordBytes);
  t.Passwords.Write = DecodeThreeByte(h.WritePasswordBytes);
  t.Layout.CryptoKey = DecodeThreeByte(h.CryptoKeyBytes);
}

// The whole header of the key file and of each index file found, against each other and
// against the sizes of the files, before anything uses them: a damaged one refuses the
// table as a damaged key file does. True when they disagree only in a way every read
// survives (HeaderProblem::stale): the table is to be reorganized before a write.
bool CheckHeaders(Session& s, const std::string& tableName, platform::File& keyFile,
                  HeaderReading& key) {
  const std::string dataPath = s.TablePath(DataFileName(tableName));
  std::optional<uint64_t> dataSize;
  // A data file another user holds is left to the reads and writes, which check it again.
  if (s.fs().FileExists(dataPath)) {
    try {
      dataSize = s.OpenFile(dataPath, platform::OpenMode::kRead)->Size();
    } catch (const RuntimeError&) {
    }
  }
  CheckAgainstFiles(key, {keyFile.Size(), dataSize});
  if (!key.Readable()) throw Failure{ReportCode::kDamagedKey};
  bool stale = key.Stale();
  const FileHeader& h = key.header;
  for (int k = 1; k <= kMaxIndexes; ++k) {
    bool used = false;
    for (const auto& c : h.Columns) used = used || c.Role == k;
    if (!used) continue;
    const std::string indexPath = s.TablePath(IndexFileName(tableName, k));
    if (!s.fs().FileExists(indexPath)) continue;
    auto index = s.OpenFile(indexPath, platform::OpenMode::kRead);
    const HeaderReading ih = ReadHeaderAgainstFiles(*index, k, dataSize, &h);
    if (!ih.SoundAlone()) throw Failure{ReportCode::kDamagedIndex};
    // A sound index file that disagrees with a sound key file: either may be the wrong
    // one, and the key file is where the table's layout is read from.
    if (!ih.AgreesWithKeyFile()) throw Failure{ReportCode::kDamagedKey};
    stale = stale || ih.Stale();
  }
  return stale;
}

// The steps of opening on descriptor t; throws Failure or RuntimeError.
void Fill(Session& s, TableDesc& t, const std::string& tableName, const CatalogSnapshot* catalog) {
  t.PageWarning.clear();
  // The state describes the files as found now: a table repaired or rebuilt since its
  // last opening must not keep the damaged state (and its repair menu) of before.
  t.State = FileState::kOrdinary;
  t.CatalogFlag = false;
  t.ReorganizeFirst.clear();
  t.MissingFile = {};
  if (EqualText(tableName, s.CatalogName)) {
    LoadResult own = LoadDefinition(s, s.CatalogName, true, catalog);
    t.PageWarning = own.message;
    if (own.catalogMissing) return;
  }
  const std::string keyPath = s.TablePath(KeyFileName(tableName));
  if (s.fs().FileExists(keyPath)) {
    LoadResult row = LoadDefinition(s, tableName, false, catalog);
    auto key = s.OpenFile(keyPath, platform::OpenMode::kRead);
    HeaderReading keyHeader = ReadCheckedHeader(*key, 0);
    const bool stale = CheckHeaders(s, tableName, *key, keyHeader);
    const FileHeader& h = keyHeader.header;
    if (!row.message.empty()) {
      t.PageWarning = s.T(Msg::WarningPrefix) + row.message;
      t.State = FileState::kCatalogWarning;
      if (row.notFound == 1) t.CatalogFlag = true;
    } else if (!row.header || !SameLayout(*row.header, h)) {
      t.PageWarning = s.T(Msg::WarningPrefix) + tableName + s.T(Msg::DefinitionUpdated);
      t.State = FileState::kCatalogWarning;
    }
    t.Layout = LayoutFromHeader(h);
    LoadPasswords(t, h);
    int16_t indexes = 0;
    t.Positions = {};
    for (const auto& c : h.Columns) {
      if (c.Role == kRoleKey) {
        t.Positions[0].SetColumn(c.Name);
      } else if (c.Role != kRolePlain && indexes < kMaxIndexes) {
        t.Positions[++indexes].SetColumn(c.Name);
      }
    }
    // A missing index file, or files that disagree in a way reads survive: the rows are
    // read through the files there are, and nothing is written until a reorganization.
    for (int k = 1; k <= indexes; ++k)
      t.MissingFile[k] = !s.fs().FileExists(s.TablePath(IndexFileName(tableName, k)));
    const bool missing =
        std::find(t.MissingFile.begin(), t.MissingFile.end(), true) != t.MissingFile.end();
    if (missing || stale) {
      t.PageWarning = tableName + s.T(missing ? Msg::IndexFilesMissing : Msg::FilesDisagree);
      if (t.State == FileState::kCatalogWarning) {
        t.PageWarning += s.T(Msg::AlsoCatalogProblems);
        t.State = FileState::kCatalogAndIndex;
      }
      t.ReorganizeFirst = t.PageWarning;
    }
    t.LiveRows = h.LiveRows;
    return;
  }
  for (int k = 1; k <= kMaxIndexes; ++k) {
    const std::string indexPath = s.TablePath(IndexFileName(tableName, k));
    if (!s.fs().FileExists(indexPath)) continue;
    t.PageWarning = tableName + s.T(Msg::DataAndIndexOnly);
    t.State = FileState::kNoKeyFile;
    auto index = s.OpenFile(indexPath, platform::OpenMode::kRead);
    const HeaderReading h = ReadCheckedHeader(*index, k);
    if (!h.Decoded()) throw Failure{ReportCode::kDamagedIndex};
    LoadPasswords(t, h.header);
    return;
  }
  t.PageWarning = tableName + s.T(Msg::OnlyDataFile);
  t.State = FileState::kOrdinary;
}

}  // namespace

int FindTablePage(Session& s, const std::string& name) {
  std::string wanted = Trim(name);
  for (int p = 1; p <= s.OpenTableCount(); ++p) {
    if (EqualText(Trim(s.Table(p).TableName), wanted) &&
        s.fs().FileExists(s.TablePath(DataFileName(wanted))))
      return p;
  }
  return 0;
}

bool OpenTable(Session& s, const std::string& tableName, const OpeningPass& pass) {
  int page = pass.newPage ? 0 : s.PageOf(tableName);
  const bool added = page == 0;
  if (added) {
    s.OpenTables.emplace_back();
    page = s.OpenTableCount();
    s.Table(page).TableName = tableName;
  }
  const TableDesc before = s.Table(page);
  ReportCode code = ReportCode::kOpen;
  int number = 0;
  try {
    Fill(s, s.Table(page), tableName, pass.catalog);
    return true;
  } catch (const Failure& f) {
    code = f.code;
  } catch (const RuntimeError& e) {
    number = e.number();
  }
  // A table opened for the first time leaves no page; one that had a page keeps what
  // it had, so that the page still shows the table as it was.
  if (added) s.OpenTables.erase(s.OpenTables.begin() + (page - 1));
  else s.Table(page) = before;
  ReportError(s, tableName, code, number);
  return false;
}

}  // namespace kelmora
