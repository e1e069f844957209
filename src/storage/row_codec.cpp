/*
 * Converts between column values and the bytes of a data file. ComposeRow lays the fields out one
 * after another in column order and collects the key form of each key and index column. PutRow
 * enciphers the plain row from position 1 and writes it at the row's offset. GetRow reads that
 * span back, deciphers it with the same TransformBytes call and splits it through DecodeRow.
 * SetSlotKeys walks the same column layout to set the table's reading positions from a plain row.
 */
#include "storage/row_codec.h"

#include <algorithm>
#include <cmath>

#include "common/dates.h"
#include "common/text.h"
#include "platform/file_system.h"
#include "storage/field_transfer.h"
#include "storage/table_desc.h"
#include "storage/table_files.h"

namespace kelmora {

namespace {
// The product is brought into 0..255 even when it is negative, because C++ % keeps the sign of x;
// for example, factor -5 at position 3 gives -15, then -15 % 256 = -15, and adding 256 gives 241.
uint8_t CipherByte(int64_t factor, int64_t position) {
  const int64_t x = factor * position;
  return static_cast<uint8_t>(((x % 256) + 256) % 256);
}
}  // namespace

// A plain XOR with a mask that depends on position, so a second call with the same key and start
// gives back the input; start must be the row position the bytes had when they were enciphered,
// which is 1 for a whole row.
std::string TransformBytes(std::string_view value, int32_t cryptoKey, int64_t start) {
  std::string out(value);
  if (cryptoKey == 0) return out;
  const int64_t factor = static_cast<int64_t>(cryptoKey) - 199999;
  for (size_t n = 0; n < out.size(); ++n)
    out[n] = static_cast<char>(static_cast<uint8_t>(out[n]) ^ CipherByte(factor, start + static_cast<int64_t>(n)));
  return out;
}

// Only text keys are enciphered; a number, a date, or any value under key 0 comes back unchanged.
Value TransformKey(const Value& value, int32_t cryptoKey, int64_t start) {
  if (!value.IsText() || cryptoKey == 0) return value;
  return Value(TransformBytes(value.text(), cryptoKey, start));
}

// The mask covers positions 1..rowLength, the same bytes TransformBytes uses with start 1; with
// key 0 or a length that is not positive it stays empty, so active() is false and Apply changes
// nothing.
RowCipher::RowCipher(int32_t cryptoKey, int32_t rowLength) {
  if (cryptoKey == 0 || rowLength <= 0) return;
  const int64_t factor = static_cast<int64_t>(cryptoKey) - 199999;
  mask_.resize(static_cast<size_t>(rowLength));
  for (size_t n = 0; n < mask_.size(); ++n) mask_[n] = static_cast<char>(CipherByte(factor, 1 + static_cast<int64_t>(n)));
}

void RowCipher::Apply(char* row, size_t n) const {
  // Bytes past the mask are left as they are.
  n = std::min(n, mask_.size());
  for (size_t i = 0; i < n; ++i) row[i] = static_cast<char>(row[i] ^ mask_[i]);
}

Value KeyFromField(const ColumnRecord& column, std::string_view field) {
  if (column.Type == kTypeNum) {
    std::string t = Trim(field);
    // A blank field gets key 0, not the key given to text that is not numeric.
    if (t.empty()) t = "0";
    size_t comma = t.find(',');
    if (comma != std::string::npos) t[comma] = '.';
    auto v = ParseNumber(t);
    return Value(v ? *v : 9999999999.0);
  }
  if (column.Type == kTypeDate) {
    auto d = DateFromField(field);
    return Value::Date(d ? *d : kSerialLowDate);
  }
  return Value(std::string(field));
}

namespace {

// The date a value to be stored stands for: a date value, a typed date, or a field
// already in its stored form yyyymmdd.
std::optional<double> DateOfValue(const Value& v) {
  // The upper test accepts any time of day on the last day, because a serial below kLast + 1 still
  // falls on that day.
  if (v.IsDate()) {
    // Only the years 100..9999 can be written as yyyymmdd.
    static const double kFirst = *DateSerial(100, 1, 1), kLast = *DateSerial(9999, 12, 31);
    double d = v.serial();
    if (!std::isfinite(d) || d < kFirst || d >= kLast + 1) return std::nullopt;
    return d;
  }
  if (!v.IsText()) return std::nullopt;
  std::string t = Trim(v.text());
  // A text of exactly eight digits is taken to be a field already in stored form; any other text
  // is parsed as a typed date.
  if (t.size() == 8 && t.find_first_not_of("0123456789") == std::string::npos)
    return DateFromField(t);
  return ParseTypedDate(t);
}

// When the text is not numeric or is longer than len, numeric is set to false and the field
// becomes len nines, so the value is never cut. Otherwise the first separator of the other kind is
// swapped for the table's; for example, with ',' the text "3.5" at length 6 becomes "   3,5".
std::string NumField(const Value& v, int32_t len, uint8_t separator, bool& numeric) {
  std::string t = v.IsNumber() ? NumberText(v.number()) : Trim(v.ToText());
  numeric = IsNumeric(t) && t.size() <= static_cast<size_t>(len);
  if (!numeric) return std::string(len, '9');  // a field is never cut
  std::string field = PadLeft(t, len);
  char from = separator == ',' ? '.' : ',';
  size_t p = field.find(from);
  if (p != std::string::npos) field[p] = static_cast<char>(separator == ',' ? ',' : '.');
  return field;
}

}  // namespace

ComposedRow ComposeRow(const TableLayout& layout, std::vector<Value> values) {
  ComposedRow out;
  // The row starts as blanks, so any bytes no field covers stay spaces; values is resized so that
  // missing trailing values count as empty.
  out.bytes.assign(static_cast<size_t>(std::max(0, layout.RowLength)), ' ');
  values.resize(layout.Columns.size());
  size_t pos = 0;
  for (size_t c = 0; c < layout.Columns.size(); ++c) {
    const ColumnRecord& col = layout.Columns[c];
    const size_t len = static_cast<size_t>(col.Length);
    Value& value = values[c];
    std::string field = PadRight(value.ToText(), len);
    if (col.Type == kTypeNum) {
      // A blank Num value is stored and kept as "0".
      if (Trim(value.ToText()).empty()) value = Value("0");
      bool numeric;
      field = NumField(value, col.Length, layout.DecimalSeparator, numeric);
    } else if (col.Type == kTypeDate) {
      // A blank date stays blank; a value that is not a date is stored as the fixed field
      // "19000101".
      if (Trim(value.ToText()).empty()) {
        field.assign(len, ' ');
      } else {
        auto d = DateOfValue(value);
        field = PadRight(d ? DateToField(*d) : "19000101", len);
      }
    } else if (IsSkipLineColumn(col)) {
      field = PadRight("\r\n", len);  // every row of such a table is a text line
      value = Value(field);
    } else {
      value = Value(field);
    }
    // A field that would run past RowLength is not written, but pos still moves on and the field's
    // key is still taken.
    if (pos + len <= out.bytes.size()) out.bytes.replace(pos, len, field);
    if (col.IsKeyOrIndex() && col.Role < kSlotCount) out.keys[col.Role] = KeyFromField(col, field);
    pos += len;
  }
  out.values = std::move(values);
  return out;
}

bool StoredAsDeletedRow(const TableLayout& layout, std::string_view plain) {
  return plain.size() >= 2 &&
         IsDeletedRow(TransformBytes(plain.substr(0, 2), layout.CryptoKey, 1));
}

// Rows are 1-based and tightly packed; for example, with RowLength 100, row 3 is written at offset
// 200.
void PutRow(const TableLayout& layout, platform::File& file, int64_t row, std::string_view plain) {
  file.WriteString(static_cast<uint64_t>(row - 1) * layout.RowLength,
                   TransformBytes(plain, layout.CryptoKey, 1));
}

StoredRow GetRow(const TableLayout& layout, platform::File& file, int64_t row) {
  StoredRow out;
  const size_t length = static_cast<size_t>(std::max(0, layout.RowLength));
  // A short read at the end of the file, or kEofRow, gives whole false together with a row of
  // blanks and empty values.
  if (row != kEofRow) out.bytes = file.ReadString(static_cast<uint64_t>(row - 1) * length, length);
  out.whole = row != kEofRow && out.bytes.size() == length;
  if (!out.whole) {
    out.bytes.assign(length, ' ');
    out.values.assign(layout.Columns.size(), Value());
    return out;
  }
  out.bytes = TransformBytes(out.bytes, layout.CryptoKey, 1);
  out.values = DecodeRow(layout, out.bytes);
  return out;
}

std::vector<Value> DecodeRow(const TableLayout& layout, std::string_view plain) {
  std::vector<Value> values;
  values.reserve(layout.Columns.size());
  size_t pos = 0;
  for (const ColumnRecord& col : layout.Columns) {
    // A column that starts past the end of the bytes gets an empty value; a field cut off by the
    // end is returned as the shorter text that is there.
    values.emplace_back(std::string(pos < plain.size() ? plain.substr(pos, static_cast<size_t>(col.Length)) : std::string_view()));
    pos += static_cast<size_t>(col.Length);
  }
  return values;
}

void SetSlotKeys(TableDesc& table, std::string_view plain) {
  size_t pos = 0;
  for (const ColumnRecord& col : table.Layout.Columns) {
    if (col.IsKeyOrIndex() && col.Role < kSlotCount)
      table.Positions[col.Role].SetKey(
          KeyFromField(col, pos < plain.size() ? plain.substr(pos, static_cast<size_t>(col.Length))
                                               : std::string_view()));
    // Offsets advance exactly as in ComposeRow, so each slot gets the same key form the composed
    // row had.
    pos += static_cast<size_t>(col.Length);
  }
}

}  // namespace kelmora
