// libFuzzer target: data rows of any bytes through the row codec, and the conversions of
// the field editors (typed text to a column value, a stored field to what an editor
// shows, keys, numbers and dates, the field status and the symbolic variables).
//
// Input: a framed part (2-byte length, then the bytes) with the table's definition text,
// 4 bytes of crypto key, then the row's bytes. A definition that does not parse, or whose
// rows are longer than 64 KiB, stands for a table with a column of every type.
//
// With KELMORA_FUZZ_SEED=DIR set, the target writes sound rows into DIR and ends.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/dates.h"
#include "common/text.h"
#include "common/value.h"
#include "definitions/parser.h"
#include "fuzz_support.h"
#include "storage/field_transfer.h"
#include "storage/row_codec.h"
#include "storage/table_desc.h"
#include "ui/field_rules.h"

namespace {

using namespace kelmora;
using fuzz::Expect;

using fuzz::kEveryKind;
constexpr int64_t kMaxRowLength = 64 << 10;

TableLayout LayoutOf(std::string_view definition, int32_t cryptoKey) {
  ParseResult r = ParseDefinition({true, "", 1000000}, "T", definition);
  if (r.Error() || r.RowLength > kMaxRowLength || r.Columns.empty())
    r = ParseDefinition({true, "", 1000000}, "T", kEveryKind);
  if (r.Error()) fuzz::Fail("the table of every kind: " + r.Messages[0].text);
  TableLayout layout;
  layout.RowLength = static_cast<int32_t>(r.RowLength);
  layout.Columns = r.Columns;
  layout.UniqueKey = r.KeyUnique == 1;
  layout.CryptoKey = cryptoKey;
  return layout;
}

int Sign(int v) { return (v > 0) - (v < 0); }

// The conversions of numbers and dates a field's text goes through.
void CheckNumbersAndDates(std::string_view text) {
  const std::optional<double> number = ParseNumber(text);
  if (number) {
    Expect(IsNumeric(text), "a parsed number is numeric text");
    const std::string shown = NumberText(*number);
    const std::optional<double> back = ParseNumber(shown);
    Expect(back && NumberText(*back) == shown, "a number's text reads back as itself");
  }
  for (const std::optional<double>& date : {ParseTypedDate(text), DateFromField(text)}) {
    if (!date) continue;
    const Ymd ymd = SerialToYmd(*date);
    Expect(DateSerial(ymd.year, ymd.month, ymd.day) == *date, "a date's day is its serial");
    Expect(ParseTypedDate(DateToIso(*date)) == *date, "yyyy-mm-dd reads back");
    Expect(DateFromField(DateToField(*date)) == *date, "yyyymmdd reads back");
  }
  const Value values[] = {Value(std::string(text)), number ? Value(*number) : Value(),
                          Value::Date(ParseTypedDate(text).value_or(kSerialLowDate))};
  for (const Value& a : values)
    for (const Value& b : values)
      Expect(Sign(CompareValues(a, b)) == -Sign(CompareValues(b, a)),
             "values compare the same either way round");
}

const char* TypeCode(const ColumnRecord& c) {
  return c.Type == kTypeDate       ? "Dt"
         : c.Type == kTypeNum      ? "N"
         : c.TextMark == kTextMark ? "T"
                                   : "S";
}

void WriteSeeds(const std::string& folder) {
  const std::pair<const char*, std::string> rows[] = {
      {kEveryKind,
       "Anna      00031"
       "19990228" +
           PadRight("two\r\nlines", 24) + "    32"},
      {kEveryKind,
       "Bob       ,5e-3"
       "1/2/2003" +
           PadRight("&&Name and &&Age", 24) + "abc   "},
      {"Code As Num*4 UseAs Key NotUnique\r\nCity As String*6 UseAs Index\r\nSkipLine\r\n",
       "  12Riga  \r\n"},
  };
  int n = 0;
  for (const auto& [definition, row] : rows)
    for (int32_t key : {0, 314159}) {
      std::string key4(4, '\0');
      std::memcpy(key4.data(), &key, 4);
      fuzz::WriteFile(folder + "/row-" + std::to_string(++n),
                      fuzz::Framed(definition) + key4 + TransformBytes(row, key, 1));
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  if (const char* seed = std::getenv("KELMORA_FUZZ_SEED")) {
    WriteSeeds(seed);
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::string_view definition = fuzz::Take(in);
  int32_t cryptoKey = 0;
  if (in.size() >= 4) {
    std::memcpy(&cryptoKey, in.data(), 4);
    in.remove_prefix(4);
  }
  const TableLayout layout = LayoutOf(definition, cryptoKey);
  const size_t length = static_cast<size_t>(layout.RowLength);

  // The stored bytes deciphered, as a read gets them; the cipher undoes itself.
  std::string stored(in.substr(0, length));
  stored.resize(length, ' ');
  const std::string plain = TransformBytes(stored, cryptoKey, 1);
  {
    std::string whole = stored;
    RowCipher cipher(cryptoKey, layout.RowLength);
    cipher.Apply(whole.data(), whole.size());
    Expect(whole == plain, "the row cipher deciphers as the byte cipher does");
    cipher.Apply(whole.data(), whole.size());
    Expect(whole == stored, "the row cipher undoes itself");
  }

  // Rows shorter than the layout (a damaged file's last row) decode too.
  const std::vector<Value> shortValues = DecodeRow(layout, in);
  Expect(shortValues.size() == layout.Columns.size(), "a short row has a value per column");

  const std::vector<Value> fields = DecodeRow(layout, plain);
  Expect(fields.size() == layout.Columns.size(), "a row has a value per column");
  TableDesc table;
  table.Layout = layout;
  SetSlotKeys(table, plain);

  std::vector<Value> shown, typed;
  std::vector<ui::PageField> page;
  std::string editorNames;
  for (size_t c = 0; c < layout.Columns.size(); ++c) {
    const ColumnRecord& column = layout.Columns[c];
    const std::string& field = fields[c].text();
    Expect(field.size() == static_cast<size_t>(column.Length), "a field has its column's length");
    KeyFromField(column, field);
    CheckNumbersAndDates(field);
    // What the editor shows, typed back, gives a value the column takes.
    const std::string display = DisplayText(column, field);
    shown.emplace_back(display);
    const std::optional<Value> value = TransferValue(column, display);
    typed.push_back(value ? *value : Value());
    if (value) KeyOfValue(column, *value);
    CutsValue(column, field);
    LineBreaksAsCrLf(field);
    const ui::FieldStatus status =
        ui::FieldStatusOf(Trim(column.Name), TypeCode(column), column.Length, display, true);
    Expect(!status.text.empty(), "a field has a status");
    const int index = static_cast<int>(c) + 1;
    const ui::FieldColumn editor =
        ui::MakeFieldColumn(index, column.Name, column.Type, column.TextMark, column.Length);
    Expect(editor.index == index && editor.name == Trim(column.Name) &&
               editor.typeCode == TypeCode(column) &&
               editor.length == (column.Type == kTypeDate ? 10 : column.Length),
           "an editor's column carries the column's name, type and length");
    ui::LongerThanShown(display, TypeCode(column), 1 + static_cast<int>(c % 3));
    const std::string columnName = Trim(column.Name);
    page.push_back({columnName.substr(0, columnName.find('=')), display});
  }
  ui::ReplaceVariables(std::string(in.substr(std::min(length, in.size()))), page);
  ui::ReplaceVariables(plain, page);

  // Rows composed from the fields, from what the editors show and from typed values:
  // each has the row's length and, decoded and composed again, stays the same.
  for (const std::vector<Value>* values :
       std::initializer_list<const std::vector<Value>*>{&fields, &shown, &typed}) {
    const ComposedRow row = ComposeRow(layout, *values);
    Expect(row.bytes.size() == length, "a composed row has the row length");
    Expect(ComposeRow(layout, DecodeRow(layout, row.bytes)).bytes == row.bytes,
           "a composed row decodes and composes to itself");
    for (const Value& v : row.values) v.ToText();
  }
  return 0;
}
