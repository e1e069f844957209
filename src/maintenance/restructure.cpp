#include "maintenance/restructure.h"

#include <algorithm>
#include <array>
#include <optional>

#include "catalog/catalog.h"
#include "catalog/definition_rows.h"
#include "catalog/open_table.h"
#include "common/errors.h"
#include "common/text.h"
#include "definitions/parser.h"
#include "definitions/row_geometry.h"
#include "maintenance/key_builder.h"
#include "platform/file_system.h"
#include "storage/change_lists.h"
#include "storage/data_rewrite.h"
#include "storage/entry_file.h"
#include "storage/header_check.h"
#include "storage/rewrite.h"
#include "storage/row_codec.h"
#include "storage/row_write.h"
#include "storage/session.h"
#include "storage/table_cursor.h"
#include "storage/table_files.h"
#include "storage/table_locks.h"

namespace kelmora {
namespace {

using platform::File;

constexpr size_t kChunkBytes = 4 << 20;

// What the old layout gives one column of the new one.
struct Match {
  int32_t oldStart = 0;  // 1-based start of the same-named old column; 0 when none
  int32_t oldLength = 0;
  bool unchanged = false;  // its key or index file still fits it
};

// Num may become String or Text, String may become Text; nothing else changes type.
bool AllowedTypeChange(const ColumnRecord& o, const ColumnRecord& n) {
  if (o.Type == n.Type && o.TextMark == n.TextMark) return true;
  if (o.Type == kTypeNum && n.Type == kTypeString) return true;
  return o.Type == kTypeString && o.TextMark == 0 && n.Type == kTypeString &&
         n.TextMark == kTextMark;
}

// The first two stored bytes of a deleted row, which the marker overwrites and its key
// entry keeps; lost when the entry holds only a builder's mark.
struct SavedPair {
  int32_t row = 0;    // the deleted row
  int64_t place = 0;  // its entry's place among the deleted entries of the key file
  std::array<char, 2> bytes{};
  bool lost = true;
  bool operator<(const SavedPair& o) const { return row < o.row; }
};

// Calls visit(entry bytes) for each deleted entry of the key file, a chunk at a time;
// with write set, the chunk, as visit left it, is written back.
template <typename Visit>
void ForDeletedEntries(File& key, const FileHeader& h, bool write, Visit visit) {
  const std::optional<size_t> keyColumn = RowGeometry(h.Columns).KeyColumn();
  if (!keyColumn || h.DeletedRows <= 0) return;
  const ColumnRecord* column = &h.Columns[*keyColumn];
  const int32_t length = KeyEntryLength(column->Length, column->Type, 1);
  const int64_t per = std::max<int64_t>(1, static_cast<int64_t>(kChunkBytes) / length);
  for (int64_t first = h.LiveRows; first < int64_t{h.LiveRows} + h.DeletedRows; first += per) {
    const int64_t n = std::min<int64_t>(per, int64_t{h.LiveRows} + h.DeletedRows - first);
    const uint64_t at = static_cast<uint64_t>(EntryPosition(first + 1, length, h.HeaderLength) - 1);
    std::string chunk = key.ReadString(at, static_cast<size_t>(n * length));
    for (size_t off = 0; off + length <= chunk.size(); off += length)
      visit(chunk.data() + off, length);
    if (write) key.WriteString(at, chunk);
  }
}

std::vector<SavedPair> ReadSavedPairs(File& key, const FileHeader& h) {
  std::vector<SavedPair> pairs;
  const RowGeometry geometry(h.Columns);
  if (!geometry.KeyColumn()) return pairs;
  const bool keyFirst = geometry.Start(*geometry.KeyColumn()) == 1;
  ForDeletedEntries(key, h, false, [&](char* entry, int32_t length) {
    const KeyEntry e = DecodeKeyEntry(std::string_view(entry, length));
    if (e.Row >= 0) return;
    SavedPair p;
    p.row = -e.Row;
    p.place = static_cast<int64_t>(pairs.size());
    const std::string saved = e.Key.IsText() ? e.Key.text() : std::string();
    p.lost = saved.size() < 2 || (static_cast<uint8_t>(saved[0]) == kDeletedMark &&
                                  (!keyFirst || static_cast<uint8_t>(saved[1]) == kDeletedMark));
    if (!p.lost) p.bytes = {saved[0], saved[1]};
    pairs.push_back(p);
  });
  std::sort(pairs.begin(), pairs.end());
  return pairs;
}

const SavedPair* FindPair(const std::vector<SavedPair>& pairs, int32_t row) {
  SavedPair probe;
  probe.row = row;
  auto it = std::lower_bound(pairs.begin(), pairs.end(), probe);
  return it != pairs.end() && it->row == row ? &*it : nullptr;
}

// The deleted entries of the key file take the two saved bytes of their rows, so that a
// deleted row stays restorable whole, and their former order, which tells the oldest
// deletion (whose place an insertion takes first).
void WriteSavedPairs(File& key, const std::vector<SavedPair>& pairs) {
  const FileHeader h = ReadHeader(key);
  std::vector<int32_t> order(pairs.size());
  for (const SavedPair& p : pairs)
    if (p.place >= 0 && p.place < static_cast<int64_t>(order.size()))
      order[static_cast<size_t>(p.place)] = p.row;
  const bool reorder = static_cast<int64_t>(pairs.size()) == h.DeletedRows;
  size_t next = 0;
  ForDeletedEntries(key, h, true, [&](char* entry, int32_t length) {
    KeyEntry e = DecodeKeyEntry(std::string_view(entry, length));
    if (reorder && next < order.size() && order[next] != 0) e.Row = -order[next];
    ++next;
    const SavedPair* p = e.Row < 0 ? FindPair(pairs, -e.Row) : nullptr;
    if (!p) return;
    const std::string saved =
        p->lost ? std::string(2, static_cast<char>(kDeletedMark)) : std::string(p->bytes.data(), 2);
    e.Key = Value(PadRight(saved, static_cast<size_t>(length - 8)));
    const std::string bytes = EncodeKeyEntry(e, length);
    std::copy(bytes.begin(), bytes.end(), entry);
  });
}

// The header next for file k of the table, with the row counts that file holds.
FileHeader HeaderFor(const FileHeader& next, const FileHeader& own, int k) {
  FileHeader h = next;
  h.DeletedRows = own.DeletedRows;
  h.LiveRows = own.LiveRows;
  h.BlockBytes = static_cast<int32_t>(int64_t{next.EntriesPerBlock} * EntryLengthOf(next, k));
  return h;
}

void Refused(Session& s, const std::string& text) {
  s.dialogs().Status("");
  s.dialogs().Message(text + "\r" + s.T(Msg::ProcessEnded), s.ProgramTitle());
}

// Refuses a Unique key over the key file held (header h, key column starting at keyStart)
// when two live entries share a key, naming it. True when refused.
bool RefusedAsNotUnique(Session& s, File& keyFile, const FileHeader& h, int32_t keyStart) {
  EntryFile entries(keyFile, h, DecodeThreeByte(h.CryptoKeyBytes), keyStart);
  const std::optional<Value> repeated = FirstRepeatedKey(entries);
  if (!repeated) return false;
  Refused(s, s.T(Msg::UniqueKeyRepeats) + Trim(repeated->ToText()));
  return true;
}

// Writes the data file anew in the layout next, beside the old one, which goes to temp/.
// Returns false, with nothing changed, when a row cannot take the new layout.
bool RewriteData(Session& s, TableLockSet& locks, const FileHeader& old, const FileHeader& next,
                 const std::vector<Match>& matches, const std::vector<SavedPair>& savedOld,
                 std::vector<SavedPair>& savedNew) {
  const int64_t rows = int64_t{old.DeletedRows} + old.LiveRows;
  const int32_t cryptoKey = DecodeThreeByte(old.CryptoKeyBytes);
  const RowCipher oldCipher(cryptoKey, old.RowLength), newCipher(cryptoKey, next.RowLength);
  const std::string blankPair = TransformBytes("  ", cryptoKey, 1);
  const RowGeometry starts(next.Columns);
  const size_t oldLength = static_cast<size_t>(old.RowLength),
               newLength = static_cast<size_t>(next.RowLength);
  if (old.DeletedRows > 0 && newLength < 2) {
    Refused(s, s.T(Msg::ImpossibleToDeleteRowLength));
    return false;
  }

  RowReplacement r;
  r.oldRowLength = old.RowLength;
  r.newRowLength = next.RowLength;
  r.rows = rows;
  const auto move = [&](int64_t row64, char* from, char* to) {
    const int32_t row = static_cast<int32_t>(row64);
    // A deleted row gets its two saved bytes back before it is deciphered and moved.
    const bool deleted = IsDeletedRow(std::string_view(from, oldLength));
    bool lost = false;
    int64_t place = -1;
    if (deleted) {
      const SavedPair* p = FindPair(savedOld, row);
      lost = !p || p->lost;
      if (p) place = p->place;
      const std::string pair = lost ? blankPair : std::string(p->bytes.data(), 2);
      std::copy(pair.begin(), pair.end(), from);
    }
    oldCipher.Apply(from, oldLength);
    for (size_t i = 0; i < next.Columns.size(); ++i) {
      const Match& m = matches[i];
      if (m.oldStart == 0) continue;
      const ColumnRecord& c = next.Columns[i];
      const std::string_view field(from + (m.oldStart - 1), static_cast<size_t>(m.oldLength));
      std::string value;
      if (c.Type == kTypeNum) {
        // A number is never cut: a field too narrow for one stops the whole change.
        value = Trim(field);
        if (value.size() > static_cast<size_t>(c.Length)) {
          Refused(s, s.T(Msg::NumberDoesNotFit1) + Trim(c.Name) + s.T(Msg::NumberDoesNotFit2) +
                         std::to_string(row) + ").");
          return RowFate::kStop;
        }
        value = PadLeft(value, static_cast<size_t>(c.Length));
      } else {
        value = PadRight(field, static_cast<size_t>(c.Length));
      }
      std::copy(value.begin(), value.end(), to + (starts.Start(i) - 1));
    }
    if (next.SkipLineFlag == 1) {
      to[newLength - 2] = '\r';
      to[newLength - 1] = '\n';
    }
    newCipher.Apply(to, newLength);
    if (deleted) {
      SavedPair p;
      p.row = row;
      p.place = place;
      p.lost = lost;
      p.bytes = {to[0], to[1]};
      savedNew.push_back(p);
      to[0] = to[1] = static_cast<char>(kDeletedMark);
    } else if (IsDeletedRow(std::string_view(to, newLength))) {
      // A live row must not be stored beginning with the deleted-row mark.
      Refused(s, s.T(Msg::DeletedMarkRefused) + " (" + std::to_string(row) + ")");
      return RowFate::kStop;
    }
    return RowFate::kKeep;
  };
  if (!ReplaceDataFile(s, locks, r, move)) return false;
  s.dialogs().Status(s.T(Msg::WaitText));
  return true;
}

bool ColumnsEqualButLength(ColumnRecord a, ColumnRecord b) {
  a.Length = b.Length;
  return a == b;
}

// Only the length of the catalogue's Definition column may change.
bool CatalogChangeAllowed(const FileHeader& old, const FileHeader& next) {
  if (next.Columns.size() != 2 || old.Columns.size() != 2 || next.KeyUnique != 1 ||
      next.SkipLineFlag != 0)
    return false;
  const ColumnRecord &name = next.Columns[0], &definition = next.Columns[1];
  return EqualText(TrimRight(name.Name), "Name") && name.Type == kTypeString &&
         name.TextMark == 0 && name.Length == 30 && name.Role == kRoleKey &&
         name == old.Columns[0] && EqualText(TrimRight(definition.Name), "Definition") &&
         definition.Type == kTypeString && ColumnsEqualButLength(definition, old.Columns[1]);
}

// The first live row of the catalogue whose definition is longer than length: narrowing
// the Definition column to length would cut it. 0 when every definition fits.
int64_t DefinitionCutBy(Session& s, const FileHeader& old, int32_t length) {
  auto data = s.OpenTableFile(DataFileName(s.CatalogName), platform::OpenMode::kRead);
  const size_t rowLength = static_cast<size_t>(old.RowLength);
  const size_t nameWidth = static_cast<size_t>(old.Columns[0].Length);
  const RowCipher cipher(DecodeThreeByte(old.CryptoKeyBytes), old.RowLength);
  const uint64_t rows = data->Size() / rowLength;
  const uint64_t per = std::max<uint64_t>(1, (1u << 20) / rowLength);
  for (uint64_t first = 0; first < rows; first += per) {
    std::string chunk = data->ReadString(
        first * rowLength, static_cast<size_t>(std::min(per, rows - first)) * rowLength);
    for (size_t at = 0; at + rowLength <= chunk.size(); at += rowLength) {
      if (IsDeletedRow(std::string_view(chunk).substr(at, 2))) continue;
      cipher.Apply(chunk.data() + at, rowLength);
      const std::string definition =
          TrimRight(std::string_view(chunk).substr(at + nameWidth, rowLength - nameWidth));
      if (definition.size() > static_cast<size_t>(length))
        return static_cast<int64_t>(first + at / rowLength + 1);
    }
  }
  return 0;
}

}  // namespace

int ClassifyChange(const FileHeader& old, const FileHeader& next) {
  if (old.RowLength != next.RowLength || old.Columns.size() != next.Columns.size())
    return change::kLayout;
  int cls = change::kNone;
  for (size_t i = 0; i < next.Columns.size(); ++i) {
    const ColumnRecord &o = old.Columns[i], &n = next.Columns[i];
    if (o.Length != n.Length) return change::kLayout;
    if (o.Role != n.Role || o.Type != n.Type || o.TextMark != n.TextMark) cls = change::kRoles;
  }
  return cls;
}

void MoveKeyEntries(Session& s, TableLockSet& locks, int keyNumber, const FileHeader& /*old*/,
                    const FileHeader& next) {
  File& file = *locks.File(keyNumber);
  const FileHeader own = ReadHeader(file);
  const int64_t n = keyNumber == 0 ? int64_t{own.DeletedRows} + own.LiveRows : own.LiveRows;
  const int64_t length = EntryLengthOf(own, keyNumber);
  FileRewrite rewrite(s.fs(), locks.Path(keyNumber));
  WriteHeader(rewrite.file(), HeaderFor(next, own, keyNumber));
  // The entries, unchanged, right after the new header; the file ends with them.
  const uint64_t total = static_cast<uint64_t>(n * length);
  for (uint64_t done = 0; done < total;) {
    const size_t take = static_cast<size_t>(std::min<uint64_t>(kChunkBytes, total - done));
    const std::string chunk = file.ReadString(static_cast<uint64_t>(own.HeaderLength) + done, take);
    if (chunk.size() != take) throw RuntimeError(err::kInputPastEnd, locks.Path(keyNumber));
    rewrite.file().WriteAt(static_cast<uint64_t>(next.HeaderLength) + done, chunk.data(),
                           chunk.size());
    done += take;
  }
  locks.Hold(keyNumber, rewrite.Commit(locks.File(keyNumber)));
}

void RestructureTable(Session& s, TableLockSet& locks, ChangeUnit& unit, const FileHeader& layout,
                      int& changeClass) {
  const std::string& tableName = locks.tableName();
  File* keyFile = locks.File(0);
  if (!keyFile) throw RuntimeError(err::kFileNotFound, KeyFileName(tableName));
  HeaderReading read = ReadCheckedHeader(*keyFile, 0);
  const FileHeader& old = read.header;
  File* data = locks.File(kDataFileNumber);
  CheckAgainstFiles(read,
                    {keyFile->Size(), data ? std::optional<uint64_t>(data->Size()) : std::nullopt});
  if (!read.Trusted()) {
    ReportDamagedTable(s, tableName);
    changeClass = change::kRefused;
    return;
  }
  // Counts, passwords, crypto key and decimal separator stay; the layout is the new one.
  FileHeader next = old;
  next.FormatMark = kFormatMark;
  next.SetColumns(layout.Columns);
  next.RowLength = layout.RowLength;
  next.KeyUnique = layout.KeyUnique;
  next.SkipLineFlag = layout.SkipLineFlag;
  next.EntriesPerBlock = KeysPerBlock(next.Columns);
  const bool encrypted = DecodeThreeByte(old.CryptoKeyBytes) != 0;
  const RowGeometry oldStarts(old.Columns), newStarts(next.Columns);

  // Columns matched by name. With no structural change every file keeps its entries.
  std::vector<Match> matches(next.Columns.size());
  for (size_t i = 0; i < next.Columns.size(); ++i) {
    const ColumnRecord& n = next.Columns[i];
    if (changeClass == change::kNone) {
      matches[i].unchanged = true;
      continue;
    }
    for (size_t j = 0; j < old.Columns.size(); ++j) {
      const ColumnRecord& o = old.Columns[j];
      if (!EqualText(TrimRight(n.Name), TrimRight(o.Name))) continue;
      if (!AllowedTypeChange(o, n)) {
        s.dialogs().Status("");
        s.dialogs().Message(s.T(Msg::WrongFormat1) + Trim(n.Name) + s.T(Msg::WrongFormat2) + "\r" +
                                s.T(Msg::ProcessEnded),
                            s.ProgramTitle());
        changeClass = change::kRefused;
        return;
      }
      matches[i].oldStart = oldStarts.Start(j);
      matches[i].oldLength = o.Length;
      bool same = n.Role == o.Role && (o.Type == kTypeNum || n.Length == o.Length);
      // A Num key that becomes text needs text keys; an enciphered text key depends on
      // its place in the row.
      if (n.Type != o.Type) same = false;
      if (encrypted && n.Type == kTypeString && newStarts.Start(i) != oldStarts.Start(j))
        same = false;
      matches[i].unchanged = same;
      break;
    }
  }

  // A key that becomes Unique must hold no equal keys, which is decided here under the
  // locks: on the entries as they are when the key file keeps them, else on the entries
  // built anew below.
  const std::optional<size_t> keyColumn = newStarts.KeyColumn();
  const bool keyRebuilt = keyColumn && !(matches[*keyColumn].unchanged && locks.File(kRoleKey));
  if (next.KeyUnique == 1 && old.KeyUnique != 1 && keyColumn && !keyRebuilt) {
    const std::optional<size_t> oldKey = oldStarts.KeyColumn();
    if (oldKey && RefusedAsNotUnique(s, *keyFile, old, oldStarts.Start(*oldKey))) {
      changeClass = change::kRefused;
      return;
    }
  }

  s.dialogs().Status(s.T(Msg::WaitText));
  const TableLayout opened = LayoutFromHeader(next);
  const std::vector<SavedPair> savedOld =
      old.DeletedRows > 0 ? ReadSavedPairs(*keyFile, old) : std::vector<SavedPair>();
  std::vector<SavedPair> saved = savedOld;
  const bool rewrite =
      changeClass == change::kLayout && data && int64_t{old.DeletedRows} + old.LiveRows > 0;
  // The data file and the key and index files change together or not at all: stopped
  // half-way, rows in the new layout would be read under the old one. The files are
  // copied first and put back by the change should anything below fail.
  if (changeClass != change::kNone) unit.Snapshot(locks);
  {
    if (rewrite) {
      saved.clear();
      if (!RewriteData(s, locks, old, next, matches, savedOld, saved)) {
        changeClass = change::kRefused;
        return;
      }
    }

    // Key and index files: built again where their column changed, otherwise kept under
    // the new header (their entries moved when the header's length changed); index files
    // beyond the last index of the new layout go.
    std::array<bool, kSlotCount> build{};
    for (size_t i = 0; i < next.Columns.size(); ++i) {
      const ColumnRecord& c = next.Columns[i];
      if (!c.IsKeyOrIndex()) continue;
      const int k = c.Role;
      if (matches[i].unchanged && locks.File(k)) {
        if (next.HeaderLength != old.HeaderLength) {
          MoveKeyEntries(s, locks, k, old, next);
        } else {
          const FileHeader own = ReadHeader(*locks.File(k));
          const FileHeader h = HeaderFor(next, own, k);
          if (!(h == own)) WriteHeader(*locks.File(k), h);
        }
        continue;
      }
      build[static_cast<size_t>(k)] = true;
    }
    FileHeader built = next;
    TableKeyBuild plan;
    plan.skipSeparator = true;
    plan.opened = &opened;
    plan.removeUnusedIndexes = true;
    plan.only = [&build](int k) { return build[static_cast<size_t>(k)]; };
    if (BuildAllKeyFiles(s, locks, built, plan) != Outcome::kDone) {
      changeClass = change::kRefused;
      s.dialogs().Status("");
      return;
    }
    const bool keyBuilt = build[kRoleKey];
    if (keyBuilt && next.KeyUnique == 1 &&
        RefusedAsNotUnique(s, *locks.File(kRoleKey), ReadHeader(*locks.File(kRoleKey)),
                           newStarts.Start(*keyColumn))) {
      changeClass = change::kRefused;  // the change takes the files back
      return;
    }
    if ((keyBuilt || rewrite) && !saved.empty()) WriteSavedPairs(*locks.File(0), saved);
  }

  s.dialogs().Status("");
}

DefinitionChange ApplyDefinitionChange(Session& s, const std::string& rawName,
                                       const std::string& definition,
                                       const std::function<bool()>& writeRow) {
  DefinitionChange out;
  const std::string name = Trim(rawName);
  if (name.empty()) return out;
  const std::string keyPath = s.TablePath(KeyFileName(name));
  if (!s.fs().FileExists(keyPath)) return out;
  FileHeader old;
  {
    auto key = s.OpenFile(keyPath, platform::OpenMode::kRead);
    old = ReadHeader(*key);
  }
  const std::string text = Trim(definition);
  const ParseResult parsed =
      ParseDefinition({s.English(), text, DefinitionCapacity(s)}, name, text);
  ShowParseMessages(s, parsed);
  if (parsed.Error() || parsed.RowLength > INT32_MAX) {
    out.proceed = false;
    return out;
  }
  FileHeader next = old;
  next.FormatMark = kFormatMark;
  next.SetColumns(parsed.Columns);
  next.RowLength = static_cast<int32_t>(parsed.RowLength);
  next.KeyUnique = parsed.KeyUnique;
  next.SkipLineFlag = parsed.SkipLineFlag;
  int cls = ClassifyChange(old, next);

  if (EqualText(name, s.CatalogName) && !CatalogChangeAllowed(old, next)) {
    s.dialogs().Message(s.T(Msg::OnlyDefinitionLength), s.ProgramTitle());
    out.proceed = false;
    return out;
  }
  if (EqualText(name, s.CatalogName) && next.Columns[1].Length < old.Columns[1].Length) {
    // The catalogue's rows are the definitions of every table: none may be cut.
    if (const int64_t row = DefinitionCutBy(s, old, next.Columns[1].Length); row != 0) {
      Refused(s, s.T(Msg::DefinitionDoesNotFit) + std::to_string(row) + ").");
      out.proceed = false;
      return out;
    }
  }
  if (cls != change::kNone) {
    const std::string question =
        s.T(Msg::RestructureQuestion1) + "\r" + s.T(Msg::RestructureQuestion2) + "\r" +
        s.T(Msg::RestructureQuestion3) + "\r" + s.T(Msg::RestructureQuestion4);
    if (s.dialogs().Question(question, s.T(Msg::TableTitle) + name, Buttons::YesNo,
                             QuestionKind::Confirm) != Answer::Yes) {
      out.proceed = false;
      return out;
    }
  } else if (next.Columns == old.Columns && next.KeyUnique == old.KeyUnique &&
             next.SkipLineFlag == old.SkipLineFlag) {
    return out;  // nothing reaches the files
  }
  // The catalogue is held from here until its row is written: no other user's read of
  // it can refuse the row once the files have changed.
  RecoverInterruptedChange(s, s.DataFolder, s.CatalogName);
  RecoverInterruptedChange(s, s.DataFolder, name);
  std::optional<TableLockSet> catalog;
  if (!EqualText(name, s.CatalogName)) catalog.emplace(s, s.DataFolder, s.CatalogName);
  TableLockSet locks(s, s.DataFolder, name);
  ChangeUnit unit(s, s.DataFolder, name);
  if (catalog) unit.Snapshot(*catalog);
  RestructureTable(s, locks, unit, next, cls);
  out.changeClass = cls;
  out.proceed = cls != change::kRefused;
  if (!out.proceed) return out;  // the unit takes back what was done
  out.rowWritten = true;
  if (!writeRow()) {
    out.proceed = false;
    return out;
  }
  unit.Commit();
  // Said once the whole change stands, never before a row that could still be refused.
  if (cls != change::kNone) s.dialogs().Message(s.T(Msg::ReorganizationDone), s.ProgramTitle());
  out.filesChanged = true;
  return out;
}

DefinitionUpdate UpdateDefinitionRow(Session& s, std::vector<Value> values) {
  DefinitionUpdate out;
  values.resize(2);
  const std::string name = Trim(values[0].ToText());
  const auto writeRow = [&]() {
    const int catalog = s.PageOf(s.CatalogName);
    if (EqualText(name, s.CatalogName) && catalog != 0) {
      // The catalogue's page reads and writes its rows with the new row length from now on.
      OpenTable(s, s.CatalogName);
      const std::vector<ColumnRecord>& columns = s.Table(catalog).Layout.Columns;
      if (!columns.empty())
        TableCursor(s, s.CatalogName, Trim(columns[0].Name))
            .Seek(Value(PadRight(name, static_cast<size_t>(columns[0].Length))));
    }
    out.row = UpdateRow(s, s.CatalogName, values);
    return out.row.status == RowStatus::kOk;
  };
  const DefinitionChange change = ApplyDefinitionChange(s, name, values[1].ToText(), writeRow);
  if (!change.proceed) {
    if (change.rowWritten) {
      // The row was refused and the files taken back: the catalogue's page reads its rows
      // as they stand again.
      if (EqualText(name, s.CatalogName)) OpenTable(s, s.CatalogName);
    } else {
      out.stopped = true;
    }
    return out;
  }
  if (!change.rowWritten) out.row = UpdateRow(s, s.CatalogName, std::move(values));
  if (change.filesChanged) {
    OpenTable(s, name);
    out.reopened = name;
  }
  return out;
}

}  // namespace kelmora
