#include "storage/header_check.h"

#include "common/text.h"
#include "storage/table_desc.h"

namespace kelmora {
namespace {

// The longest String key an entry can hold: its length is stored as an Integer and a
// block holds at least one entry.
constexpr int64_t kMaxKeyLength = kMaxBlockBytes - 8;

std::string N(int64_t v) { return std::to_string(v); }

}  // namespace

int64_t EntryLengthOf(const FileHeader& h, int k) {
  for (const auto& c : h.Columns) {
    if (c.Role != k) continue;
    return c.Type == kTypeString ? int64_t{c.Length} + 8 : 14;
  }
  return 0;
}

std::vector<HeaderProblem> LayoutProblems(const FileHeader& h) {
  std::vector<HeaderProblem> p;
  auto add = [&p](std::string text, bool fatal) { p.push_back({std::move(text), fatal}); };
  if (h.ColumnCount <= 0) {
    add("header: ColumnCount is " + N(h.ColumnCount), true);
    return p;
  }
  if (h.Columns.empty()) {  // the decoder found the column array out of place
    add("header: the column array does not fit the header", true);
    return p;
  }
  const int64_t expected = kHeaderFixedLength + int64_t{kColumnEntryLength} * h.ColumnCount;
  if (h.HeaderLength != expected)
    add("header: HeaderLength is " + N(h.HeaderLength) + ", not 271 + 32 x " + N(h.ColumnCount) +
            " columns = " + N(expected),
        true);

  int keys = 0, indexes = 0;
  int64_t sum = 0;
  for (size_t i = 0; i < h.Columns.size(); ++i) {
    const ColumnRecord& c = h.Columns[i];
    const std::string at =
        "header: column " + N(static_cast<int64_t>(i + 1)) + " (" + TrimRight(c.Name) + "): ";
    if (c.Type != kTypeString && c.Type != kTypeNum && c.Type != kTypeDate)
      add(at + "unknown type " + N(c.Type), true);
    if (c.TextMark != 0 && !(c.TextMark == kTextMark && c.Type == kTypeString))
      add(at + "TextMark " + N(c.TextMark) + " on a column that is no Text", false);
    if (c.Length <= 0) add(at + "length " + N(c.Length), true);
    else if (c.IsKeyOrIndex() && c.Type == kTypeString && c.Length > kMaxKeyLength)
      add(at + "key length " + N(c.Length) + " beyond " + N(kMaxKeyLength), true);
    sum += c.Length;
    if (c.Role == kRoleKey) {
      if (++keys == 2) add(at + "a second key column", true);
    } else if (c.Role != kRolePlain) {
      ++indexes;
      if (c.Role != indexes)
        add(at + "index number " + N(c.Role) + " where " + N(indexes) + " is expected", true);
    }
  }
  if (keys == 0) add("header: no key column", true);
  if (h.RowLength <= 0 || h.RowLength != sum)
    add("header: RowLength is " + N(h.RowLength) + ", not the sum of the column lengths " + N(sum),
        true);
  else if (h.RowLength > kMaxSoundRowLength)
    add("header: RowLength is " + N(h.RowLength) + ", beyond " + N(kMaxSoundRowLength), true);
  if (h.EntriesPerBlock <= 0) add("header: EntriesPerBlock is " + N(h.EntriesPerBlock), false);
  if (h.KeyUnique != 0 && h.KeyUnique != 1) add("header: KeyUnique is " + N(h.KeyUnique), false);
  if (h.LiveRows < 0) add("header: LiveRows is " + N(h.LiveRows), false);
  if (h.DeletedRows < 0) add("header: DeletedRows is " + N(h.DeletedRows), false);
  return p;
}

std::vector<HeaderProblem> FileProblems(const FileHeader& h, int k) {
  std::vector<HeaderProblem> p;
  const int64_t length = EntryLengthOf(h, k);
  if (h.EntriesPerBlock > 0 && length > 0) {
    const int64_t blockBytes = int64_t{h.EntriesPerBlock} * length;
    if (h.BlockBytes != blockBytes)
      p.push_back({"header: BlockBytes is " + N(h.BlockBytes) +
                       ", not EntriesPerBlock x entry length = " + N(blockBytes),
                   false});
  }
  if (k != 0 && h.LiveRows < 0) p.push_back({"header: LiveRows is " + N(h.LiveRows), true});
  return p;
}

std::vector<HeaderProblem> IndexAgainstKeyProblems(const FileHeader& h, const FileHeader& key,
                                                   int /*k*/) {
  std::vector<HeaderProblem> p;
  if (h.FormatMark != kFormatMark && !h.Columns.empty())
    p.push_back({"header: first byte is " + N(h.FormatMark) + ", not " + N(kFormatMark), false});
  auto field = [&](const char* name, int64_t mine, int64_t theirs, bool fatal) {
    if (mine == theirs) return;
    p.push_back(
        {std::string("header: ") + name + " is " + N(mine) + ", the key file's is " + N(theirs),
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
  field("ColumnCount", h.ColumnCount, key.ColumnCount, true);
  field("ReadPassword", DecodeThreeByte(h.ReadPasswordBytes),
        DecodeThreeByte(key.ReadPasswordBytes), false);
  field("WritePassword", DecodeThreeByte(h.WritePasswordBytes),
        DecodeThreeByte(key.WritePasswordBytes), false);
  field("CryptoKey", DecodeThreeByte(h.CryptoKeyBytes), DecodeThreeByte(key.CryptoKeyBytes), true);
  if (h.Columns != key.Columns)
    p.push_back({"header: the column array differs from the key file's", true});
  return p;
}

std::vector<HeaderProblem> SizeProblems(const FileHeader& h, int k, uint64_t fileSize,
                                        std::optional<uint64_t> dataFileSize) {
  std::vector<HeaderProblem> p;
  const int64_t length = EntryLengthOf(h, k);
  if (length <= 0 || h.HeaderLength <= 0 || h.RowLength <= 0) return p;  // layout problems
  const int64_t size = static_cast<int64_t>(fileSize);
  const int64_t body = size - h.HeaderLength;
  const int64_t whole = body < 0 ? 0 : body / length;
  if (body < 0 || body % length != 0)
    p.push_back(
        {"length " + N(size) + " is not the header and whole entries of " + N(length) + " bytes",
         false});
  const int64_t counted = int64_t{h.LiveRows} + h.DeletedRows;
  if (k == 0 && whole != counted)
    p.push_back(
        {"holds " + N(whole) + " entries, not LiveRows + DeletedRows = " + N(counted), false});
  if (k != 0 && whole < h.LiveRows)
    p.push_back({"holds " + N(whole) + " entries, fewer than LiveRows " + N(h.LiveRows), false});
  if (dataFileSize) {
    const int64_t rows = static_cast<int64_t>(*dataFileSize / static_cast<uint64_t>(h.RowLength));
    if (k == 0 ? rows != counted : rows < h.LiveRows)
      p.push_back({"the data file holds " + N(rows) + " rows, the header counts " +
                       N(k == 0 ? counted : int64_t{h.LiveRows}),
                   false});
  }
  return p;
}

std::optional<std::string> HeaderDamage(const FileHeader& h, int k, uint64_t fileSize,
                                        std::optional<uint64_t> dataFileSize,
                                        const FileHeader* key) {
  if (h.FormatMark != kFormatMark)
    return "header: first byte is " + N(h.FormatMark) + ", not " + N(kFormatMark);
  std::vector<HeaderProblem> p = LayoutProblems(h);
  if (p.empty()) p = FileProblems(h, k);
  if (p.empty() && key) p = IndexAgainstKeyProblems(h, *key, k);
  if (p.empty()) p = SizeProblems(h, k, fileSize, dataFileSize);
  if (p.empty()) return std::nullopt;
  return p.front().text;
}

bool SameLayoutAsPage(const FileHeader& h, const TableLayout& t) {
  return h.RowLength == t.RowLength && h.Columns == t.Columns;
}

}  // namespace kelmora
