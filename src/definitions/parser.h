#pragma once
// The definition language: one column statement a line ("Age As Num*3 UseAs Index"),
// an optional final SkipLine. ParseDefinition reports every bad statement in its own
// message box, skips it and goes on; the result says whether any error occurred.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/dialogs.h"
#include "definitions/column.h"

namespace kelmora {

struct ParseResult {
  std::vector<ColumnRecord> Columns;  // in statement order
  int16_t KeyUnique = 0;              // 1 when the key was declared Unique
  uint8_t SkipLineFlag = 0;           // 1 when the definition ends with SkipLine
  int64_t RowLength = 0;              // sum of the column lengths, SkipLine's 2 included
  bool Error = false;                 // a message was shown; the rest must not be used
};

// What the parser needs from its caller's session.
struct ParseContext {
  Dialogs& dialogs;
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
// The keyword row (1 to 11) whose text, or one of whose alternatives, equals word
// (letter case ignored); 0 when none.
int FindKeyword(std::string_view word);
// The keywords allowed in a parser state, for error messages: "DATE,STRING,NUM,TEXT,".
std::string AllowedKeywords(const KeywordTable& table, int state);

}  // namespace kelmora
