/*
 * Writes a column list back as definition text, checks table or macro names, and builds one column
 * statement through a chain of input boxes. DefinitionText pads each name and type part to fixed
 * widths so that the statements line up. CheckTableOrMacroName shows one box and stops at the
 * first bad character. AskColumnDefinition asks for name, type, length and role in that order, and
 * any empty or cancelled answer abandons the whole statement.
 */
#include "definitions/writer.h"

#include <cctype>
#include <climits>

#include "common/messages.h"
#include "common/text.h"
#include "definitions/parser.h"

namespace kelmora {
namespace {

// A SkipLine record is known by its name alone, whatever its type.
bool IsSkipLine(const ColumnRecord& c) { return EqualText(Trim(c.Name), "SkipLine"); }

std::string TypePart(const ColumnRecord& c) {
  // The SkipLine line is the padded name with no type part.
  if (IsSkipLine(c)) return "";
  const std::string length = std::to_string(c.Length);
  // A date's type part carries no length, whatever Length holds.
  if (c.Type == kTypeDate) return " As Date ";
  if (c.Type == kTypeNum) return " As Num * " + length;
  // Here the type is neither date nor number, and TextMark alone picks Text over String.
  if (c.TextMark == kTextMark) return " As Text * " + length;
  return " As String * " + length;
}

bool AllDigits(std::string_view s) {
  // An empty answer holds no digits and is refused.
  if (s.empty()) return false;
  for (char ch : s)
    if (!std::isdigit(static_cast<unsigned char>(ch))) return false;
  return true;
}

}  // namespace

std::string DefinitionText(const std::vector<ColumnRecord>& columns, int16_t keyUnique) {
  // Any keyUnique other than 1 writes NotUnique.
  const std::string uniqueWord = keyUnique == 1 ? " Unique" : " NotUnique";
  std::string text;
  for (const ColumnRecord& c : columns) {
    std::string line = PadRight(c.Name, kColumnNameWidth);
    const std::string type = TypePart(c);
    // A length of many digits makes the part wider than its place: it stays whole and a
    // blank keeps it apart from what follows.
    line += type.size() > kTypePartWidth ? type + " " : PadRight(type, kTypePartWidth);
    // Roles 1 to kMaxIndexes are indexes; a role outside both cases gets no role words.
    if (c.Role == kRoleKey) line += " UseAS Key" + uniqueWord;
    else if (c.Role >= 1 && c.Role <= kMaxIndexes) line += " UseAS Index";
    text += line + "\r\n";
  }
  return text;
}

NameCheck CheckTableOrMacroName(const PromptContext& c, std::string_view name) {
  NameCheck r;
  // The length is checked first, so a name that is too long is reported for its length even when
  // it also holds bad characters.
  if (name.size() > kTableNameWidth) {
    c.dialogs.Message(Text(Msg::TableNameTooLong, c.english), c.programTitle);
    r.result = 1;
    return r;
  }
  bool marker = false;
  for (size_t i = 0; i < name.size(); ++i) {
    const char ch = name[i];
    if (IsTableNameChar(ch)) continue;
    const std::string_view rest = name.substr(i);
    // "!MX" or "!MW" lets its "!" through and marks a macro; the letters after it are checked as
    // ordinary name characters.
    if (ch == '!' && rest.size() >= 3 &&
        (EqualText(rest.substr(0, 3), "!MX") || EqualText(rest.substr(0, 3), "!MW"))) {
      marker = true;
      continue;
    }
    // The first bad character is named in the box and nothing more is checked.
    c.dialogs.Message(
        Text(Msg::CharacterWord, c.english) + std::string(1, ch) + Text(Msg::WrongWord, c.english),
        c.programTitle);
    r.result = 1;
    return r;
  }
  r.macro = marker;
  return r;
}

std::optional<std::string> AskColumnDefinition(const PromptContext& c,
                                               const std::string& definition) {
  auto T = [&c](Msg m) { return Text(m, c.english); };
  const std::string title = T(Msg::ColumnDefTitle);
  std::string text = definition;
  // A definition of blanks only starts empty; any other text without a final CR LF gets one, so
  // the new statement starts its own line.
  if (Trim(text).empty()) text.clear();
  else if (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0) text += "\r\n";

  // A menu answer: one character from "1" to "4"; 0 when abandoned.
  auto menu = [&](const std::string& body) -> int {
    std::string prompt = body;
    while (true) {
      auto answer = c.dialogs.Input(prompt, title, "");
      if (!answer || answer->empty()) return 0;
      if (answer->size() == 1 && (*answer)[0] >= '1' && (*answer)[0] <= '4')
        return (*answer)[0] - '0';
      prompt = T(Msg::WrongOption) + "\n\n" + body;
    }
  };

  // Name.
  const std::string namePrompt = T(Msg::ColumnNamePrompt1) + "\n" + T(Msg::ColumnNamePrompt2);
  std::string prompt = namePrompt, name, typed;
  while (true) {
    // After a wrong name the trimmed text is offered again for correction.
    auto answer = c.dialogs.Input(prompt, title, typed);
    if (!answer) return std::nullopt;
    typed = Trim(*answer);
    if (typed.empty()) return std::nullopt;
    bool good = true;
    // Every character must be a name character, so a blank inside the trimmed name is refused.
    for (char ch : typed) good = good && IsNameChar(ch);
    if (!good) {
      prompt = T(Msg::WrongCharacter);
    } else if (typed.size() > kColumnNameWidth) {
      prompt = T(Msg::NameOver20);
    } else {
      name = typed;
      break;
    }
  }
  std::string line = PadRight(name, kColumnNameWidth);

  // Type.
  const std::string typeMenu = T(Msg::SelectDataType) + "\n" + T(Msg::TypeString) + "\n" +
                               T(Msg::TypeNum) + "\n" + T(Msg::TypeDate) + "\n" + T(Msg::TypeText) +
                               "\n\n" + T(Msg::FillIn1234);
  const int type = menu(typeMenu + "\n\n" + line);
  if (type == 0) return std::nullopt;
  // Row 0 is never used because menu returns 0 only when abandoned, and the code has already
  // returned then.
  static const char* const kTypeWords[] = {"", "String", "Num   ", "Date                ",
                                           "Text  "};
  line += std::string(" As ") + kTypeWords[type];

  // Length: plain digits only, so that the statement parses (no sign, exponent or separator).
  if (type != 3) {
    const std::string lengthPrompt = T(Msg::LengthPrompt) + "\n\n" + line;
    prompt = lengthPrompt;
    while (true) {
      auto answer = c.dialogs.Input(prompt, title, "");
      if (!answer || answer->empty()) return std::nullopt;
      const std::string digits = Trim(*answer);
      // At most ten digits keeps stoll within range; the value must lie between 1 and INT32_MAX,
      // so "0" and "3000000000" are refused and "007" is written as 7.
      const bool good = AllDigits(digits) && digits.size() <= 10 && std::stoll(digits) > 0 &&
                        std::stoll(digits) <= INT32_MAX;
      if (good) {
        line += "*" + std::to_string(std::stoll(digits)) + " ";
        break;
      }
      prompt = T(Msg::WrongNumber) + "\n\n" + line;
    }
  }

  // Role (a Text column has none).
  if (type != 4) {
    const std::string roleMenu =
        T(Msg::SelectColumnType) + "\n" + T(Msg::RoleNormal) + "\n" + T(Msg::RoleUnique) + "\n" +
        T(Msg::RoleOrderLine) + "\n" + T(Msg::RoleUniqueLine) + "\n" + T(Msg::RoleNotUnique) +
        "\n" + T(Msg::RoleOrderLine) + "\n" + T(Msg::RoleNotUniqueLine) + "\n" + T(Msg::RoleIndex) +
        "\n" + T(Msg::RoleIndexLine) + "\n\n" + T(Msg::RoleRule) + "\n\n" + T(Msg::FillIn1234);
    const int role = menu(roleMenu);
    if (role == 0) return std::nullopt;
    // Answer 1 is a plain column and adds no role words.
    static const char* const kRoleWords[] = {"", "", "UseAs Key Unique", "UseAs Key NotUnique",
                                             "UseAS Index"};
    std::string words = kRoleWords[role];
    // A second key is turned into an index when the definition text already contains "USEAS KEY",
    // and a box says so; only the earlier statements are searched.
    if ((role == 2 || role == 3) && ContainsText(text, "USEAS KEY")) {
      words = kRoleWords[4];
      c.dialogs.Message(
          T(Msg::KeyAlreadyExist) + "\n" + T(Msg::DefinedAsIndex) + "\n\n" + line + words,
          c.programTitle);
    }
    line += words;
  }
  // No CR LF follows the new statement.
  return text + line;
}

}  // namespace kelmora
