// libFuzzer target: the definition parser on arbitrary text. Whatever the text, the parser
// returns: either messages, each with its text and title, or columns that add up to the
// row length, with one key at most and distinct indexes, whose written definition text
// parses back to the same layout.
//
// Input: one byte of switches (bit 0 English, bit 1 the catalogue's capacity of 2000
// characters instead of a generous one), then the definition text (Windows-1252).
//
// With KELMORA_FUZZ_SEED=DIR set, the target writes sound definitions into DIR and ends.
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "definitions/parser.h"
#include "definitions/writer.h"
#include "fuzz_support.h"

namespace {

using namespace kelmora;
using fuzz::Expect;

constexpr const char* kSeeds[] = {
    "Name As String*20 UseAs Key Unique\r\nAge As Num*3 UseAs Index\r\n"
    "Born As Date UseAs Index Unique\r\nNote As Text*100\r\n",
    "Code As Num*4 UseAs Key NotUnique ' the key\r\nA As String*5\r\n"
    "Total=a+b As Num*9\r\nSkipLine\r\n",
    "Citt\xE0 As String * 3 UseAs Key\r\n\r\n  ' a comment\r\nB As Date\r\n",
};

void WriteSeeds(const std::string& folder) {
  int n = 0;
  for (const char* text : kSeeds)
    fuzz::WriteFile(folder + "/definition-" + std::to_string(++n), std::string(1, '\1') + text);
}

void CheckLayout(const ParseResult& r) {
  int64_t sum = 0;
  int keys = 0;
  std::set<int> indexes;
  for (const ColumnRecord& c : r.Columns) {
    Expect(c.Length > 0, "every column has a length");
    Expect(c.Type == kTypeString || c.Type == kTypeNum || c.Type == kTypeDate,
           "every column has a known type");
    sum += c.Length;
    if (c.Role == kRoleKey) ++keys;
    else if (c.Role != kRolePlain)
      Expect(c.Role <= kMaxIndexes && indexes.insert(c.Role).second,
             "indexes are numbered 1 to 10, once each");
  }
  Expect(sum == r.RowLength, "the row length is the sum of the column lengths");
  Expect(keys <= 1, "one key column at most");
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
  if (size == 0) return 0;
  const bool english = data[0] & 1;
  const int64_t capacity = data[0] & 2 ? 2000 : 1000000;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const ParseResult r = ParseDefinition({english, text, capacity}, "T", text);
  if (r.Error()) {
    for (const ParseMessage& m : r.Messages)
      Expect(!m.text.empty() && !m.title.empty(), "a message has a text and a title");
    return 0;
  }
  CheckLayout(r);
  // The definition a layout is written as parses back to the same layout.
  const std::string written = DefinitionText(r.Columns, r.KeyUnique);
  const ParseResult again = ParseDefinition({english, written, 1000000}, "T", written);
  Expect(!again.Error(), "a written definition parses");
  Expect(again.Columns == r.Columns && again.KeyUnique == r.KeyUnique &&
             again.SkipLineFlag == r.SkipLineFlag && again.RowLength == r.RowLength,
         "a written definition parses to the same layout");
  return 0;
}
