/*
 * Checks a key or index file's header in two stages. DecodeCheckedHeader decodes the bytes and
 * records problems of the mark, the length, the layout, the column array's bounds and the file's
 * own rules. CheckAgainstFiles then adds problems found against the key file's header and the file
 * sizes, and sets the entry count. Every problem carries its rule and its fatal and stale flags,
 * and each HeaderReading question filters that one list by rule and flags instead of checking the
 * header again. ReadHeaderAgainstFiles runs both stages in order on an open file.
 */
#include "storage/header_check.h"

#include "common/text.h"
#include "platform/file_system.h"
#include "storage/table_desc.h"

namespace kelmora {
namespace {

// The longest String key an entry can hold: its length is stored as an Integer and a
// block holds at least one entry.
constexpr int64_t kMaxKeyLength = kMaxBlockBytes - 8;

std::string N(int64_t v) { return std::to_string(v); }

using Problems = std::vector<HeaderProblem>;

// The header on its own, the same in every file of a table: the column array, the
// lengths, types and roles, RowLength, EntriesPerBlock, KeyUnique, the row counts.
void LayoutProblems(const FileHeader& h, Problems& p) {
  // Every problem this function finds is tagged kLayout; only its fatal flag varies.
  auto add = [&p](std::string text, bool fatal) {
    p.push_back({HeaderRule::kLayout, std::move(text), fatal});
  };
  // With no positive column count, the expected header length and the column walk make no sense,
  // so checking stops here.
  if (h.ColumnCount <= 0) {
    add("header: ColumnCount is " + N(h.ColumnCount), true);
    return;
  }
  if (h.Columns.empty()) {  // the decoder found the column array out of place
    add("header: the column array does not fit the header", true);
    return;
  }
  // Worked out in 64 bits so that a large ColumnCount cannot overflow; for example, 2 columns
  // expect kHeaderFixedLength + 64.
  const int64_t expected = kHeaderFixedLength + int64_t{kColumnEntryLength} * h.ColumnCount;
  if (h.HeaderLength != expected)
    add("header: HeaderLength is " + N(h.HeaderLength) + ", not 271 + 32 x " + N(h.ColumnCount) +
            " columns = " + N(expected),
        true);

  // keys counts key columns; indexes numbers the index columns in array order; sum totals the
  // stored lengths, which RowLength must equal.
  int keys = 0, indexes = 0;
  int64_t sum = 0;
  for (size_t i = 0; i < h.Columns.size(); ++i) {
    const ColumnRecord& c = h.Columns[i];
    const std::string at =
        "header: column " + N(static_cast<int64_t>(i + 1)) + " (" + TrimRight(c.Name) + "): ";
    if (c.Type != kTypeString && c.Type != kTypeNum && c.Type != kTypeDate)
      add(at + "unknown type " + N(c.Type), true);
    // A non-zero TextMark is accepted only as kTextMark on a String column; any other mark is
    // reported but is not fatal.
    if (c.TextMark != 0 && !(c.TextMark == kTextMark && c.Type == kTypeString))
      add(at + "TextMark " + N(c.TextMark) + " on a column that is no Text", false);
    if (c.Length <= 0) add(at + "length " + N(c.Length), true);
    else if (c.IsKeyOrIndex() && c.Type == kTypeString && c.Length > kMaxKeyLength)
      add(at + "key length " + N(c.Length) + " beyond " + N(kMaxKeyLength), true);
    // Bad lengths are added too, so RowLength is compared with the lengths exactly as stored.
    sum += c.Length;
    if (c.Role == kRoleKey) {
      // Only the second key column is reported; a third leaves keys past 2 and adds nothing more.
      if (++keys == 2) add(at + "a second key column", true);
    } else if (c.Role != kRolePlain) {
      ++indexes;
      // Index roles must run 1, 2, 3 in array order. Roles 2 and 3 report both columns, because
      // each is compared with its own position count (1, then 2).
      if (c.Role != indexes)
        add(at + "index number " + N(c.Role) + " where " + N(indexes) + " is expected", true);
    }
  }
  if (keys == 0) add("header: no key column", true);
  // The kMaxSoundRowLength limit is checked only when RowLength already equals the column sum.
  if (h.RowLength <= 0 || h.RowLength != sum)
    add("header: RowLength is " + N(h.RowLength) + ", not the sum of the column lengths " + N(sum),
        true);
  else if (h.RowLength > kMaxSoundRowLength)
    add("header: RowLength is " + N(h.RowLength) + ", beyond " + N(kMaxSoundRowLength), true);
  // Bad counts and a bad KeyUnique are recorded but not fatal.
  if (h.EntriesPerBlock <= 0) add("header: EntriesPerBlock is " + N(h.EntriesPerBlock), false);
  if (h.KeyUnique != 0 && h.KeyUnique != 1) add("header: KeyUnique is " + N(h.KeyUnique), false);
  if (h.LiveRows < 0) add("header: LiveRows is " + N(h.LiveRows), false);
  if (h.DeletedRows < 0) add("header: DeletedRows is " + N(h.DeletedRows), false);
}

// What belongs to file k alone: its BlockBytes, and an index file's LiveRows.
void FileProblems(const FileHeader& h, int k, Problems& p) {
  // A length of 0 (no column has role k) skips the BlockBytes check.
  const int64_t length = EntryLengthOf(h, k);
  if (h.EntriesPerBlock > 0 && length > 0) {
    // Example: EntriesPerBlock 10 and a String key of length 20 give entries of 28 bytes, so
    // BlockBytes must be 280.
    const int64_t blockBytes = int64_t{h.EntriesPerBlock} * length;
    if (h.BlockBytes != blockBytes)
      p.push_back({HeaderRule::kFile,
                   "header: BlockBytes is " + N(h.BlockBytes) +
                       ", not EntriesPerBlock x entry length = " + N(blockBytes),
                   false});
  }
  // A negative LiveRows is fatal in an index file, on top of the non-fatal layout problem already
  // recorded for it.
  if (k != 0 && h.LiveRows < 0)
    p.push_back({HeaderRule::kFile, "header: LiveRows is " + N(h.LiveRows), true});
}

// An index file's header against the key file's: the same but for BlockBytes.
void KeyFileProblems(const FileHeader& h, const FileHeader& key, Problems& p) {
  // Reports a field only when it differs from the key file's; the caller fixes whether that
  // difference is fatal.
  auto field = [&](const char* name, int64_t mine, int64_t theirs, bool fatal) {
    if (mine == theirs) return;
    p.push_back(
        {HeaderRule::kKeyFile,
         std::string("header: ") + name + " is " + N(mine) + ", the key file's is " + N(theirs),
         fatal});
  };
  field("HeaderLength", h.HeaderLength, key.HeaderLength, true);
  field("DeletedRows", h.DeletedRows, key.DeletedRows, false);
  field("LiveRows", h.LiveRows, key.LiveRows, false);
  field("EntriesPerBlock", h.EntriesPerBlock, key.EntriesPerBlock, false);
  field("RowLength", h.RowLength, key.RowLength, true);
  field("KeyUnique", h.KeyUnique, key.KeyUnique, false);
  field("SkipLineFlag", h.SkipLineFlag, key.SkipLineFlag, false);
  field("DecimalSeparator", h.DecimalSeparator, key.DecimalSeparator, false);
  // Entries hold no separator: the index is read as it stands, and a write would mix two.
  if (h.DecimalSeparator != key.DecimalSeparator) p.back().stale = true;
  field("ColumnCount", h.ColumnCount, key.ColumnCount, true);
  field("ReadPassword", DecodeThreeByte(h.ReadPasswordBytes),
        DecodeThreeByte(key.ReadPasswordBytes), false);
  field("WritePassword", DecodeThreeByte(h.WritePasswordBytes),
        DecodeThreeByte(key.WritePasswordBytes), false);
  field("CryptoKey", DecodeThreeByte(h.CryptoKeyBytes), DecodeThreeByte(key.CryptoKeyBytes), true);
  // The column arrays are compared whole, so any difference in any column's record is fatal.
  if (h.Columns != key.Columns)
    p.push_back(
        {HeaderRule::kKeyFile, "header: the column array differs from the key file's", true});
}

// The entries and rows the header of file k counts against the size of its own file and
// of the data file (when there is one). Returns the whole entries behind the header.
int64_t SizeProblems(const FileHeader& h, int k, uint64_t fileSize,
                     std::optional<uint64_t> dataFileSize, Problems& p) {
  const int64_t length = EntryLengthOf(h, k);
  // With unusable layout values the sizes cannot be reckoned; the layout check has already
  // reported them, and entries stays 0.
  if (length <= 0 || h.HeaderLength <= 0 || h.RowLength <= 0) return 0;  // layout problems
  auto add = [&p](std::string text) { p.push_back({HeaderRule::kSizes, std::move(text), false}); };
  const int64_t size = static_cast<int64_t>(fileSize);
  const int64_t body = size - h.HeaderLength;
  // Example: HeaderLength 335, entries of 14 bytes and a 363-byte file give a body of 28 and 2
  // whole entries; a 340-byte file leaves a remainder of 5 and is reported.
  const int64_t whole = body < 0 ? 0 : body / length;
  if (body < 0 || body % length != 0)
    add("length " + N(size) + " is not the header and whole entries of " + N(length) + " bytes");
  const int64_t counted = int64_t{h.LiveRows} + h.DeletedRows;
  // The key file must hold exactly LiveRows + DeletedRows entries; an index file only needs at
  // least LiveRows.
  if (k == 0 && whole != counted)
    add("holds " + N(whole) + " entries, not LiveRows + DeletedRows = " + N(counted));
  if (k != 0 && whole < h.LiveRows)
    add("holds " + N(whole) + " entries, fewer than LiveRows " + N(h.LiveRows));
  if (dataFileSize) {
    // Whole rows only: a trailing partial row is not counted.
    const int64_t rows = static_cast<int64_t>(*dataFileSize / static_cast<uint64_t>(h.RowLength));
    if (k == 0 ? rows != counted : rows < h.LiveRows) {
      add("the data file holds " + N(rows) + " rows, the header counts " +
          N(k == 0 ? counted : int64_t{h.LiveRows}));
      // Rows behind the counted ones (added with an editor): no entry leads to them, so
      // the entries are read as they stand; a write would place a row among them.
      p.back().stale = k == 0 && rows > counted;
    }
  }
  return whole;
}

// True when some problem is neither of an aside rule nor, with staleAside, stale. An empty list
// gives false.
bool AnyBut(const Problems& problems, std::initializer_list<HeaderRule> aside,
            bool staleAside = false) {
  for (const HeaderProblem& p : problems) {
    bool set = staleAside && p.stale;
    for (HeaderRule r : aside) set = set || p.rule == r;
    if (!set) return true;
  }
  return false;
}

}  // namespace

int64_t EntryLengthOf(const FileHeader& h, int k) {
  for (const auto& c : h.Columns) {
    if (c.Role != k) continue;
    // The first column of role k decides: a String entry takes its length plus 8 bytes, and Num
    // and Date entries take 14.
    return c.Type == kTypeString ? int64_t{c.Length} + 8 : 14;
  }
  return 0;
}

bool SameLayoutAsPage(const FileHeader& h, const TableLayout& t) {
  return h.RowLength == t.RowLength && h.Columns == t.Columns;
}

std::vector<HeaderProblem> HeaderReading::Of(HeaderRule rule) const {
  std::vector<HeaderProblem> out;
  for (const HeaderProblem& p : problems)
    if (p.rule == rule) out.push_back(p);
  return out;
}

// Stale problems count here, so a header that needs reorganizing is never trusted for writing.
bool HeaderReading::Trusted() const { return !AnyBut(problems, {HeaderRule::kArrayBounds}); }

bool HeaderReading::TrustedFor(const TableLayout& page) const {
  return Trusted() && SameLayoutAsPage(header, page);
}

// Readers skip stale problems as well as the bounds of the column array.
bool HeaderReading::Readable() const { return !AnyBut(problems, {HeaderRule::kArrayBounds}, true); }

bool HeaderReading::ReadableFor(const TableLayout& page) const {
  return Readable() && SameLayoutAsPage(header, page);
}

bool HeaderReading::Stale() const {
  for (const HeaderProblem& p : problems)
    if (p.stale) return true;
  return false;
}

bool HeaderReading::SoundAlone() const {
  // kKeyFile problems are set aside, so an index file can open before, or apart from, its
  // comparison with the key file.
  return !AnyBut(problems, {HeaderRule::kArrayBounds, HeaderRule::kKeyFile}, true);
}

bool HeaderReading::AgreesWithKeyFile() const {
  // Only non-stale kKeyFile problems break the agreement; a stale one, such as a different decimal
  // separator, does not.
  for (const HeaderProblem& p : Of(HeaderRule::kKeyFile))
    if (!p.stale) return false;
  return true;
}

bool HeaderReading::LayoutWhole() const {
  // kFile, kSizes and kArrayBounds problems are ignored, so file sizes never block a rewrite of
  // the layout.
  for (const HeaderProblem& p : problems)
    if (p.rule == HeaderRule::kMark || p.rule == HeaderRule::kLength ||
        p.rule == HeaderRule::kLayout)
      return false;
  return true;
}

bool HeaderReading::ColumnsReadable() const {
  // Unlike LayoutWhole, non-fatal layout problems are allowed here.
  for (const HeaderProblem& p : problems)
    if (p.rule == HeaderRule::kMark || p.rule == HeaderRule::kLength ||
        (p.rule == HeaderRule::kLayout && p.fatal))
      return false;
  return true;
}

HeaderReading DecodeCheckedHeader(std::string_view bytes, int k) {
  HeaderReading r;
  r.file = k;
  ColumnArrayBounds bounds;
  r.header = DecodeHeader(bytes, &bounds);
  Problems& p = r.problems;
  // Empty bytes count as a first byte of 0, so the mark check fails without reading past the end.
  const uint8_t first = bytes.empty() ? 0 : static_cast<uint8_t>(bytes[0]);
  if (first != kFormatMark)
    p.push_back({HeaderRule::kMark, "header: first byte is " + N(first) + ", not " + N(kFormatMark),
                 false});
  // Bytes too short for a header stop the checks here: the layout fields cannot be relied on.
  if (bytes.size() < static_cast<size_t>(kHeaderFixedLength)) {
    p.push_back({HeaderRule::kLength,
                 "header: the file is " + N(static_cast<int64_t>(bytes.size())) +
                     " bytes, shorter than a header",
                 true});
    return r;
  }
  LayoutProblems(r.header, p);
  // The bounds are checked only when the column array was decoded; otherwise the layout check has
  // already reported it.
  if (!r.header.Columns.empty() && (bounds.dimensions != 1 || bounds.lowerBound != 1))
    p.push_back({HeaderRule::kArrayBounds,
                 "header: the column array has " + N(bounds.dimensions) +
                     " dimensions and lower bound " + N(bounds.lowerBound) + ", not 1 and 1",
                 false});
  FileProblems(r.header, k, p);
  return r;
}

void CheckAgainstFiles(HeaderReading& r, const FilesAround& around) {
  if (around.keyHeader) KeyFileProblems(r.header, *around.keyHeader, r.problems);
  // entries is set only here; a reading taken by DecodeCheckedHeader alone keeps 0.
  r.entries = SizeProblems(r.header, r.file, around.fileSize, around.dataFileSize, r.problems);
}

HeaderReading ReadCheckedHeader(platform::File& file, int k) {
  return DecodeCheckedHeader(ReadHeaderBytes(file), k);
}

HeaderReading ReadHeaderAgainstFiles(platform::File& file, int k,
                                     std::optional<uint64_t> dataFileSize,
                                     const FileHeader* keyHeader) {
  HeaderReading r = ReadCheckedHeader(file, k);
  // The file's size is taken at this call, after its header has been read.
  CheckAgainstFiles(r, {file.Size(), dataFileSize, keyHeader});
  return r;
}

}  // namespace kelmora
