#pragma once
// Builds tables in a data folder through the core, as the maintenance commands would:
// catalogue rows, data files of composed rows, key and index files from the builder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text.h"
#include "definitions/parser.h"
#include "maintenance/key_builder.h"
#include "platform/file_system.h"
#include "startup/startup.h"
#include "storage/rewrite.h"
#include "storage/row_codec.h"
#include "storage/session.h"
#include "storage/table_files.h"
#include "storage/table_locks.h"

namespace kelmora::testing {

struct TableOptions {
  int32_t cryptoKey = 0, readPassword = 0, writePassword = 0;
  bool define = true;        // also write its catalogue row
  std::vector<int> deleted = {};  // rows (1-based) marked deleted after composing
};

class TableMaker {
 public:
  explicit TableMaker(Session& s) : s_(s) {}

  // Start-up on the session's data folder (bootstraps it when empty).
  void Start() { ASSERT_NE(RunStartUp(s_, {s_.DataFolder}), StartResult::kEnd); }

  // A catalogue row for name (the catalogue's key file is rebuilt).
  void Define(const std::string& name, const std::string& definition) {
    std::string row = PadRight(name, 30) + PadRight(definition, 2000);
    auto data = s_.fs().Open(s_.TablePath(DataFileName(s_.CatalogName)), platform::OpenMode::kReadWrite);
    data->WriteString(data->Size(), row);
    data.reset();
    FileHeader h = CatalogHeader();
    KeyBuildOptions o;
    o.columnLength = 30;
    o.rowLength = h.RowLength;
    o.entriesPerBlock = KeysPerBlock(h.Columns);
    ASSERT_EQ(BuildKeyFile(s_, h, s_.DataFolder, s_.CatalogName, o), Outcome::kDone);
  }

  using Options = TableOptions;

  // Writes the data file of rows (typed texts, one per column, composed by the codec)
  // and builds every key and index file.
  void Create(const std::string& name, const std::string& definition,
              const std::vector<std::vector<std::string>>& rows, const Options& o = Options()) {
    if (o.define) Define(name, definition);
    ParseResult r = ParseDefinition({true, "", 100000}, name, definition);
    ASSERT_FALSE(r.Error());
    FileHeader h;
    h.SetColumns(r.Columns);
    h.RowLength = static_cast<int32_t>(r.RowLength);
    h.KeyUnique = r.KeyUnique;
    h.SkipLineFlag = r.SkipLineFlag;
    if (o.readPassword) h.ReadPasswordBytes = EncodeThreeByte(o.readPassword);
    if (o.writePassword) h.WritePasswordBytes = EncodeThreeByte(o.writePassword);
    if (o.cryptoKey) h.CryptoKeyBytes = EncodeThreeByte(o.cryptoKey);
    TableDesc t;
    t.TableName = name;
    t.Layout = LayoutFromHeader(h);
    s_.OpenTables.push_back(t);
    const int page = s_.OpenTableCount();
    {
      auto data = s_.fs().Open(s_.DataFolder + Cp1252ToUtf8(DataFileName(name)),
                               platform::OpenMode::kCreateReadWrite);
      data->Truncate(0);
      int64_t n = 0;
      for (const auto& row : rows) {
        std::vector<Value> values;
        for (const auto& v : row) values.emplace_back(v);
        PutRow(s_.Table(page).Layout, *data, ++n,
               ComposeRow(s_.Table(page).Layout, std::move(values)).bytes);
      }
      for (int d : o.deleted)
        data->WriteString(static_cast<uint64_t>(d - 1) * t.Layout.RowLength, "\xFF\xFF");
    }
    {
      TableLockSet locks(s_, s_.DataFolder, name, true);
      TableKeyBuild build;
      build.skipSeparator = true;
      build.opened = &s_.Table(page).Layout;
      ASSERT_EQ(BuildAllKeyFiles(s_, locks, h, build), Outcome::kDone);
    }
    s_.OpenTables.pop_back();
  }

 private:
  FileHeader CatalogHeader() {
    auto key = s_.fs().Open(s_.TablePath(KeyFileName(s_.CatalogName)), platform::OpenMode::kRead);
    return ReadHeader(*key);
  }
  Session& s_;
};

}  // namespace kelmora::testing
