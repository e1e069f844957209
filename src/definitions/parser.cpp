/*
 * Parses a table definition, one statement per line, into column records plus a list of message
 * and title pairs, with a state machine driving the scan. BuildKeywordTable fills a grid of
 * keyword rows by states. Each code holds the next state in its hundreds and a statement class in
 * its last two digits, and the class tells ParseDefinition whether to read a column name, a
 * keyword, a length or the end next. GetWord and ReadColumnName advance a shared 1-based position
 * in place. A statement stops at its first problem and parsing moves on to the next line; checks
 * over the whole definition follow the last line.
 */
#include "definitions/parser.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "common/messages.h"
#include "common/text.h"

namespace kelmora {

namespace {

// Keyword rows.
constexpr int kRowStart = 0;
constexpr int kRowSkipLine = 1;
constexpr int kRowName = 3;
constexpr int kRowAs = 4;
constexpr int kRowDate = 5;
constexpr int kRowStringNumText = 6;
constexpr int kRowLength = 7;
constexpr int kRowUseAs = 8;
constexpr int kRowKey = 9;
constexpr int kRowIndex = 10;
constexpr int kRowUnique = 11;

// Indexed by the kRow constants. A text ending in "," lists alternatives, and a leading "@" keeps
// AllowedKeywords from offering the row.
const char* const kKeywordTexts[kKeywordRows] = {
    "@START",           "SKIPLINE", "@UNUSED", "@VAR", "AS",    "DATE",
    "STRING,NUM,TEXT,", "@LENGTH",  "USEAS",   "KEY",  "INDEX", "UNIQUE,NOTUNIQUE,"};

// Statement classes: the last two digits of a transition code.
constexpr int kGoOn = 1;        // a keyword allowed in the new state must follow
constexpr int kStart = 2;       // a column name (or SkipLine) is read next
constexpr int kMayEnd = 3;      // the statement may end; more text must be keywords
constexpr int kLength = 4;      // blanks, "*", blanks, digits follow
constexpr int kMustEnd = 5;     // the statement must end here

// The longest String column a key or index can hold: one entry must fit a block.
constexpr int64_t kMaxKeyStringLength = 32759;
// Lengths are read and summed in int64_t and held to this bound, because ColumnRecord::Length is
// an int32_t.
constexpr int64_t kMaxRowLength = std::numeric_limits<int32_t>::max();

// True when word is the keyword text of a row or one of its listed alternatives.
bool MatchesKeyword(std::string_view text, std::string_view word) {
  if (word.empty()) return false;
  // Example: for "STRING,NUM,TEXT," and "num", the pieces STRING, NUM and TEXT are compared in
  // turn and the second matches. The loop ends before the empty piece after the last comma.
  if (text.empty() || text.back() != ',') return EqualText(text, word);
  size_t start = 0;
  while (start < text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    if (EqualText(text.substr(start, comma - start), word)) return true;
    start = comma + 1;
  }
  return false;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// position is 1-based: line[position - 1] is the current character, and a position past
// line.size() means the end of the line.
void SkipBlanks(std::string_view line, size_t& position) {
  while (position <= line.size() && line[position - 1] == ' ') ++position;
}

}  // namespace

KeywordTable BuildKeywordTable() {
  KeywordTable table;
  for (int row = 0; row < kKeywordRows; ++row) table.text[row] = kKeywordTexts[row];
  // Example: code 301 for a name in state 1 moves to state 3 with class kGoOn, where only AS has a
  // code. The accepted forms are therefore name AS DATE, or name AS STRING, NUM or TEXT followed
  // by "* n". Either may be followed by USEAS INDEX, or by USEAS KEY and then UNIQUE or NOTUNIQUE.
  // SKIPLINE must end at once.
  table.code[kRowStart][1] = 102;
  table.code[kRowSkipLine][1] = 205;
  table.code[kRowName][1] = 301;
  table.code[kRowAs][3] = 401;
  table.code[kRowDate][4] = 503;
  table.code[kRowStringNumText][4] = 604;
  table.code[kRowLength][6] = 703;
  table.code[kRowUseAs][5] = 801;
  table.code[kRowUseAs][7] = 801;
  table.code[kRowKey][8] = 1001;
  table.code[kRowIndex][8] = 905;
  table.code[kRowUnique][10] = 1105;
  return table;
}

// ASCII letters only, so an accented letter ends a keyword word.
bool IsLetter(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return (u >= 65 && u <= 90) || (u >= 97 && u <= 122);
}

bool IsTableNameChar(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 32 && byte != 127 && IsNameChar(c);
}

bool IsNameChar(char c) {
  switch (c) {
    case ' ': case '.': case ',': case '!': case '@': case '&': case '$': case '#':
    case '^': case '/': case '\\': case ':': case '*': case '?': case '<': case '>':
    case '|': case '+': case '-': case '(': case ')': case '"':
      return false;
    default:
      return true;
  }
}

// Row 0 is never searched, so 0 means no keyword.
int FindKeyword(std::string_view word) {
  for (int row = 1; row < kKeywordRows; ++row)
    if (MatchesKeyword(kKeywordTexts[row], word)) return row;
  return 0;
}

// Example: state 8 gives "KEY,INDEX", the rows with a code there.
std::string AllowedKeywords(const KeywordTable& table, int state) {
  std::string list;
  for (int row = 0; row < kKeywordRows; ++row) {
    if (table.text[row].empty() || table.text[row][0] == '@') continue;
    if (table.code[row][state] != 0) list += table.text[row] + ",";
  }
  if (!list.empty()) list.pop_back();
  return list;
}

ScannedWord GetWord(std::string_view line, size_t& position) {
  SkipBlanks(line, position);
  ScannedWord word;
  // The first non-letter ends the word without being consumed, so a digit or symbol at the start
  // gives an empty word and row 0.
  while (position <= line.size() && IsLetter(line[position - 1])) {
    word.text += line[position - 1];
    ++position;
  }
  word.row = FindKeyword(word.text);
  return word;
}

ScannedName ReadColumnName(std::string_view line, size_t& position) {
  ScannedName result;
  bool beforeFormula = true;
  // The name runs to the next blank, so a formula cannot hold blanks; CR and LF are dropped.
  while (position <= line.size() && line[position - 1] != ' ') {
    char c = line[position - 1];
    ++position;
    if (c == '\r' || c == '\n') continue;
    if (c == '=') beforeFormula = false;
    if (beforeFormula && !IsNameChar(c)) result.error = true;
    result.name += c;
  }
  // Only the characters before the first "=" are a name's own: "=a+b" is a formula column
  // whose name before its formula is empty, and stands.
  if (result.name.empty()) result.error = true;
  int row = FindKeyword(result.name);
  // A name equal to any keyword, in any letter case, is refused, except SKIPLINE, which the caller
  // treats as its own statement.
  if (row != 0 && row != kRowSkipLine) result.error = true;
  return result;
}

ParseResult ParseDefinition(const ParseContext& context, std::string_view tableName,
                            std::string_view definition) {
  const KeywordTable table = BuildKeywordTable();
  ParseResult result;
  int keyCount = 0;
  int indexCount = 0;
  bool textColumnExists = false;

  auto text = [&](Msg id) -> const std::string& { return Text(id, context.english); };
  auto note = [&](const std::string& message, const std::string& title) {
    result.Messages.push_back({message, title});
  };

  // Lines at CR LF, numbered from 1, blank and comment lines included.
  std::vector<std::string_view> lines;
  // Only CR LF ends a line. A final CR LF leaves an empty last line, which isStatement skips.
  for (size_t start = 0;;) {
    size_t end = definition.find("\r\n", start);
    if (end == std::string_view::npos) {
      lines.push_back(definition.substr(start));
      break;
    }
    lines.push_back(definition.substr(start, end - start));
    start = end + 2;
  }
  auto isStatement = [](std::string_view line) {
    std::string trimmed = Trim(line);
    return !trimmed.empty() && trimmed[0] != '\'';
  };
  // The 1-based number of the last line that is neither blank nor a comment, or 0 when there is
  // none; SKIPLINE must be on it.
  size_t lastStatement = 0;
  for (size_t i = 0; i < lines.size(); ++i)
    if (isStatement(lines[i])) lastStatement = i + 1;

  for (size_t lineNumber = 1; lineNumber <= lines.size(); ++lineNumber) {
    if (!isStatement(lines[lineNumber - 1])) continue;
    // The appended blank makes every name and number end on a blank, which ReadColumnName and the
    // length check rely on.
    std::string line = Trim(lines[lineNumber - 1]) + " ";
    const std::string title =
        std::string(tableName) + ". Riga N. " + std::to_string(lineNumber);
    size_t position = 1;
    int state = 1;
    // The start code 102 gives class kStart, so each statement begins with a column name.
    int statementClass = table.code[kRowStart][1] % 100;
    bool isText = false;
    int roleWord = 0;  // kRowKey, kRowIndex or 0
    std::string name;
    uint8_t type = kTypeString;
    int64_t length = 0;

    auto apply = [&](int row) {
      int code = table.code[row][state];
      state = code / 100;
      statementClass = code % 100;
    };

    bool done = false;
    while (!done) {
      switch (statementClass) {
        case kStart: {
          ScannedName scanned = ReadColumnName(line, position);
          name = scanned.name;
          std::string trimmed = Trim(name);
          if (scanned.error) {
            // Only the part before any "=" is shown, which leaves a formula out of the report.
            note(name.substr(0, name.find('=')) + "\r" + text(Msg::WrongColumnName), title);
            done = true;
            break;
          }
          bool duplicate = false;
          for (const ColumnRecord& column : result.Columns)
            if (EqualText(Trim(column.Name), trimmed)) duplicate = true;
          if (duplicate) {
            note(name + "\r" + text(Msg::ColumnAlreadyDefined), title);
            done = true;
            break;
          }
          if (trimmed.size() > kColumnNameWidth) {
            note(name + "\r" + text(Msg::ColumnNameTooLong), title);
            done = true;
            break;
          }
          if (EqualText(trimmed, "SKIPLINE")) {
            if (lineNumber != lastStatement) {
              note(name + "\r" + text(Msg::MustBeLastStatement), title);
              done = true;
              break;
            }
            // Only an earlier line can have set textColumnExists, since SKIPLINE must be the last
            // statement.
            if (textColumnExists) {
              note(name + "\r" + text(Msg::IncompatibleWithText), title);
              done = true;
              break;
            }
            result.SkipLineFlag = 1;
            length = 2;
            type = kTypeString;
            apply(kRowSkipLine);
          } else {
            apply(kRowName);
          }
          break;
        }
        case kGoOn: {
          ScannedWord word = GetWord(line, position);
          if (word.row == 0) {
            // An empty word means no letter was at position, and is reported as an unexpected end;
            // otherwise the word matched no row.
            note(word.text.empty() ? text(Msg::UnexpectedEnd)
                                   : word.text + "\r" + text(Msg::KeywordNotFound),
                 title);
            done = true;
            break;
          }
          if (table.code[word.row][state] == 0) {
            note(word.text + "\r" + text(Msg::WrongKeywordPosition) + "\r" +
                     AllowedKeywords(table, state),
                 title);
            done = true;
            break;
          }
          switch (word.row) {
            case kRowDate:
              type = kTypeDate;
              length = 8;
              break;
            case kRowStringNumText:
              if (EqualText(word.text, "NUM")) {
                type = kTypeNum;
              } else {
                type = kTypeString;
                if (EqualText(word.text, "TEXT")) {
                  isText = true;
                  textColumnExists = true;
                }
              }
              break;
            case kRowKey:
              // keyCount spans the whole definition, so a second KEY fails here and the statement
              // is dropped.
              if (keyCount > 0) {
                note(text(Msg::KeyAlreadyExists), title);
                done = true;
                break;
              }
              ++keyCount;
              roleWord = kRowKey;
              break;
            case kRowIndex:
              roleWord = kRowIndex;
              break;
            case kRowUnique:
              // UNIQUE can only follow KEY, and only one KEY passes, so this flag describes that
              // key.
              result.KeyUnique = EqualText(word.text, "UNIQUE") ? 1 : 0;
              break;
            default:  // AS, USEAS
              break;
          }
          if (!done) apply(word.row);
          break;
        }
        case kLength: {
          // Example: "* 30 USEAS INDEX" gives 30. "*30x" fails because a blank must follow the
          // digits, and "* 0" fails because the value is not above 0.
          SkipBlanks(line, position);
          bool valid = position <= line.size() && line[position - 1] == '*';
          int64_t value = 0;
          if (valid) {
            ++position;
            SkipBlanks(line, position);
            size_t digits = 0;
            while (position <= line.size() && IsDigit(line[position - 1])) {
              // Grows no further once too big: the value is refused below anyway.
              if (value <= kMaxRowLength) value = value * 10 + (line[position - 1] - '0');
              ++digits;
              ++position;
            }
            valid = digits > 0 && position <= line.size() && line[position - 1] == ' ' &&
                    value > 0 && value <= kMaxRowLength;
          }
          if (!valid) {
            note(text(Msg::WrongCharacterNumbers), title);
            done = true;
            break;
          }
          length = value;
          apply(kRowLength);
          break;
        }
        case kMayEnd:
        case kMustEnd: {
          // A "'" and everything after it form a trailing comment, which is cut before looking for
          // leftovers.
          size_t comment = line.find('\'', position - 1);
          std::string_view rest = std::string_view(line).substr(position - 1);
          if (comment != std::string::npos) rest = rest.substr(0, comment - (position - 1));
          std::string remaining = Trim(rest);
          if (remaining.empty()) {
            // The statement is complete: store the column.
            if (roleWord != 0 && type == kTypeString && !isText &&
                length > kMaxKeyStringLength) {
              note(text(Msg::WrongCharacterNumbers), title);
              done = true;
              break;
            }
            ColumnRecord column;
            // Never cut: the name has no blanks, and longer names were refused above.
            column.Name = PadRight(name, kColumnNameWidth);
            column.Type = type;
            column.TextMark = isText ? kTextMark : 0;
            column.Length = static_cast<int32_t>(length);
            column.Role = kRolePlain;
            if (roleWord == kRowKey) {
              column.Role = kRoleKey;
            } else if (roleWord == kRowIndex) {
              ++indexCount;
              // Index numbers run 1, 2, ... in definition order. More than ten is reported after
              // the loop; the 255 cap only keeps the number within a byte.
              column.Role = static_cast<uint8_t>(indexCount > 255 ? 255 : indexCount);
            }
            result.Columns.push_back(column);
            result.RowLength += length;
            // The column is stored anyway; this note only warns.
            if (isText && roleWord != 0) note(text(Msg::TextNotKeyOrIndex), title);
            done = true;
          } else if (statementClass == kMayEnd) {
            // Leftover text after an optional end is read as further keywords, such as USEAS after
            // DATE.
            statementClass = kGoOn;
          } else {
            note(remaining + "\r" + text(Msg::BeyondEndOfStatement), title);
            done = true;
          }
          break;
        }
        default:  // unreachable: every code of the table has one of the classes above
          done = true;
          break;
      }
    }
  }

  const std::string title(tableName);
  // The whole-definition checks run after every line and only add notes; the collected columns
  // stay in the result.
  if (keyCount == 0) note(text(Msg::AtLeastOneKey), title);
  if (indexCount > kMaxIndexes) note(text(Msg::TooManyIndexes), title);
  if (result.RowLength > kMaxRowLength)
    note(text(Msg::RowLengthTooBig) + std::to_string(result.RowLength) + ")", title);
  if (static_cast<int64_t>(context.CurrentDefinition.size()) > context.DefinitionCapacity)
    note(text(Msg::DefinitionTooLong1) + std::to_string(context.CurrentDefinition.size()) +
             text(Msg::DefinitionTooLong2),
         title);
  return result;
}

}  // namespace kelmora
