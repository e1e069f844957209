#include "startup/discovery.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

#include "catalog/catalog.h"
#include "catalog/open_table.h"
#include "common/errors.h"
#include "common/text.h"
#include "platform/file_system.h"
#include "storage/rewrite.h"
#include "storage/session.h"

namespace kelmora {

bool DiscoverTables(Session& s, const std::string& folder) {
  s.OpenTables.clear();
  s.CatalogPage = 0;
  std::vector<std::string> files;
  try {
    files = s.fs().ListFiles(folder);
  } catch (const RuntimeError& e) {
    s.dialogs().Message(s.T(Msg::StartErrorBang) + "\r" + std::to_string(e.number()) + "    " +
                            ErrorDescription(e.number(), s.English()) + "\r" + Utf8ToCp1252(folder),
                        s.ProgramTitle());
    return false;
  }
  // The listing order of the file system is not relied upon.
  std::sort(files.begin(), files.end());
  // The catalogue is read once for all the tables; when it cannot be, each table reads
  // it (and reports why it cannot) on its own.
  std::optional<CatalogSnapshot> catalog;
  if (!CatalogFilesMissing(s)) {
    try {
      catalog.emplace(s);
    } catch (const RuntimeError&) {
    }
  }
  std::unordered_set<std::string> opened;  // the names given a page, folded
  for (const auto& file : files) {
    std::string name = Utf8ToCp1252(file);
    if (!ContainsText(name, "_DATA.TXT")) continue;
    // The new data file of a rewrite in progress (or one left by a crash) names the same
    // table again: opening it twice would report a table held by another user twice, or
    // report it in use and then open it all the same.
    if (IsRewriteFileName(name)) continue;
    size_t p = name.rfind('_');
    // A file named only "_Data.txt" names no table.
    if (p == 0) continue;
    const std::string table = name.substr(0, p);
    OpenTable(s, table, {catalog ? &*catalog : nullptr, opened.insert(UpperCase(table)).second});
  }
  if (s.OpenTables.empty()) {
    s.dialogs().Message(s.T(Msg::FolderWord) + Utf8ToCp1252(folder) + s.T(Msg::NoTables) + "\n" +
                            s.T(Msg::RunningStopped),
                        s.ProgramTitle());
    return false;
  }
  // By name, letter case ignored, the catalogue after every other table.
  auto sortName = [&](const TableDesc& t) {
    return EqualText(t.TableName, s.CatalogName) ? std::string(1, '\xFF') + s.CatalogName : t.TableName;
  };
  std::stable_sort(s.OpenTables.begin(), s.OpenTables.end(),
                   [&](const TableDesc& a, const TableDesc& b) {
                     return CompareText(sortName(a), sortName(b)) < 0;
                   });
  if (EqualText(s.OpenTables.back().TableName, s.CatalogName)) s.CatalogPage = s.OpenTableCount();
  return true;
}

}  // namespace kelmora
