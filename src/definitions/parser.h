#pragma once
// The definition language: one column statement a line ("Age As Num*3 UseAs Index"),
// an optional final SkipLine. ParseDefinition notes a message for every bad statement,
// skips it and goes on; it shows nothing itself: its caller shows the messages, each in
// its own message box, in order.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "definitions/column.h"

namespace kelmora {

// One problem of a definition, as its message box shows it.
struct ParseMessage {
  std::string text;
  std::string title;  // "Persons. Riga N. 2" for a statement, the table name for the whole
  bool operator==(const ParseMessage&) const = default;
};

struct ParseResult {
  std::vector<ColumnRecord> Columns;  // in statement order
  int16_t KeyUnique = 0;              // 1 when the key was declared Unique
  uint8_t SkipLineFlag = 0;           // 1 when the definition ends with SkipLine
  int64_t RowLength = 0;              // sum of the column lengths, SkipLine's 2 included
  std::vector<ParseMessage> Messages; // every problem found, in the order found
  // A problem was found; the rest must not be used.
  bool Error() const { return !Messages.empty(); }
};

// What the parser needs from its caller's session.
struct ParseContext {
  bool english;
  // The definition text last fetched or written, checked against the capacity of the
  // catalogue's Definition column.
  std::string_view CurrentDefinition;
  int64_t DefinitionCapacity;
};

// definition: lines separated by CR LF (Windows-1252). tableName titles the messages.
ParseResult ParseDefinition(const ParseContext& context, std::string_view tableName,
                            std::string_view definition);

// The keyword-driven state machine: row r holds keyword text[r] and, for each parser state
// s (1 to 11), the transition code code[r][s] = 100 * next state + statement class, or 0
// when the keyword is not allowed in state s. Texts ending in "," are lists of
// alternatives; texts beginning with "@" stand for things not typed as words (the start of
// a statement, a column name, a length).
inline constexpr int kKeywordRows = 12;
inline constexpr int kParserStates = 12;  // states 1 to 11; column 0 is unused
struct KeywordTable {
  std::string text[kKeywordRows];
  int code[kKeywordRows][kParserStates] = {};
};
KeywordTable BuildKeywordTable();

// Scanner helpers. Positions are 1-based and are advanced past what was read.
struct ScannedWord {
  std::string text;  // the run of ASCII letters after any blanks ("" when none)
  int row = 0;       // its keyword row, 0 when it is not a keyword
};
ScannedWord GetWord(std::string_view line, size_t& position);

struct ScannedName {
  std::string name;    // the characters up to the first blank, CR and LF left out
  bool error = false;  // a bad character before "=", or the name is a keyword
};
ScannedName ReadColumnName(std::string_view line, size_t& position);

bool IsLetter(char c);
// False for blank . , ! @ & $ # ^ / \ : * ? < > | + - ( ) and the double quote. Column
// and table names are made of such characters.
bool IsNameChar(char c);
// A character a table or macro name may hold: a name character that is no control
// character (a name becomes a file name and one line of a listing).
bool IsTableNameChar(char c);
// The keyword row (1 to 11) whose text, or one of whose alternatives, equals word
// (letter case ignored); 0 when none.
int FindKeyword(std::string_view word);
// The keywords allowed in a parser state, for error messages: "DATE,STRING,NUM,TEXT,".
std::string AllowedKeywords(const KeywordTable& table, int state);

}  // namespace kelmora
