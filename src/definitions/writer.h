#pragma once
// Producing and checking what goes into a catalogue row: the definition text of a layout
// (WriteDefinition's text), one column statement built through input boxes (AskColumnDefinition),
// and the check of a table or macro name (CheckTableOrMacroName).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/dialogs.h"
#include "definitions/column.h"

namespace kelmora {

// Width of the type part of a written line (" As String * 12345" fits exactly).
inline constexpr size_t kTypePartWidth = 18;
// The longest table or macro name.
inline constexpr size_t kTableNameWidth = 30;

// The definition text of a layout, one line a column, every line ending with CR LF: the
// name padded to 20, the type part left-aligned in 18 characters (written in full and
// followed by one blank when wider), then the role words. It parses to the same layout.
std::string DefinitionText(const std::vector<ColumnRecord>& columns, int16_t keyUnique);

// What the boxes of the helpers below need from their caller.
struct PromptContext {
  Dialogs& dialogs;
  bool english;
  std::string programTitle;  // title of plain message boxes
};

// CheckTableOrMacroName: a table or macro name. result 0 accepted, 1 rejected (its box shown).
// macro tells whether the name holds "!MX" or "!MW" (letter case ignored) after the table name.
struct NameCheck {
  int result = 0;
  bool macro = false;
};
NameCheck CheckTableOrMacroName(const PromptContext& c, std::string_view name);

// AskColumnDefinition: asks for one column's name, type, length and role and returns the definition
// text with the new statement appended (no CR LF after it); nullopt when the user left a
// box empty or cancelled it, and nothing changes.
std::optional<std::string> AskColumnDefinition(const PromptContext& c,
                                               const std::string& definition);

}  // namespace kelmora
