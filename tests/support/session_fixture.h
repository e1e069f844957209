#pragma once
// A data folder of its own for one test, with a session on it that uses the real file
// system and a recording Dialogs double.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "common/scripted_dialogs.h"
#include "definitions/parser.h"
#include "platform/file_system.h"
#include "platform/temp_folder.h"
#include "storage/session.h"
#include "support/shown_row.h"

namespace kelmora::testing {

// Little-endian bytes, written by hand so that tests do not reuse the code they check.
inline std::string I16(int v) {
  std::string s(2, '\0');
  s[0] = static_cast<char>(v & 0xFF);
  s[1] = static_cast<char>((v >> 8) & 0xFF);
  return s;
}
inline std::string I32(int64_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return s;
}
inline std::string F64(double d) {
  std::string s(8, '\0');
  std::memcpy(s.data(), &d, 8);  // the machine is little-endian, as the files are
  return s;
}

class SessionTest : public ::testing::Test {
 public:
  SessionTest() : fs_(platform::NewPosixFileSystem()), session_(*fs_, dialogs_) {
    session_.DataFolder = folder_.path();
    Shown(session_) = RowResult{};
  }

  // Parses a definition (no message expected) into a descriptor on a new page and into
  // layout_, the header its key files take, as opening the table would. Returns the page.
  int AddTable(const std::string& name, const std::string& definition, int32_t cryptoKey = 0) {
    ParseResult r = ParseDefinition({true, "", 100000}, name, definition);
    EXPECT_FALSE(r.Error()) << definition;
    FileHeader h;
    h.SetColumns(r.Columns);
    h.RowLength = static_cast<int32_t>(r.RowLength);
    h.KeyUnique = r.KeyUnique;
    h.SkipLineFlag = r.SkipLineFlag;
    h.CryptoKeyBytes = cryptoKey ? EncodeThreeByte(cryptoKey) : std::array<uint8_t, 3>{};
    TableDesc t;
    t.TableName = name;
    t.Layout = LayoutFromHeader(h);
    session_.OpenTables.push_back(t);
    layout_ = h;
    return session_.OpenTableCount();
  }

  const std::string& folder() const { return folder_.path(); }
  // Gives s the workspace of session_ (folders, open tables, the catalogue's page), as a
  // second session over another file system (a faulty one) works on the same tables.
  void ShareWorkspace(Session& s) const {
    s.DataFolder = session_.DataFolder;
    s.PersDataFolder = session_.PersDataFolder;
    s.OpenTables = session_.OpenTables;
    s.CatalogPage = session_.CatalogPage;
  }
  void Write(const std::string& name, const std::string& bytes) { folder_.Write(name, bytes); }
  std::string Read(const std::string& name) const { return folder_.Read(name); }

  platform::testing::TempFolder folder_;
  ScriptedDialogs dialogs_{ScriptedDialogs::WhenEmpty::Fail};
  FileHeader layout_;  // of the table AddTable added last
  std::unique_ptr<platform::FileSystem> fs_;
  Session session_;
};

}  // namespace kelmora::testing
