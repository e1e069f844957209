#pragma once
// Every text the system shows exists in Italian and in English. Text() picks the one
// for the session's language, in Windows-1252.
#include <string>
#include <string_view>

namespace kelmora {

enum class Msg {
#define KMSG(id, it, en) id,
#include "common/messages.inc"
#undef KMSG
  kCount
};

// True when the language flag selects English: "E", letter case ignored.
bool IsEnglish(std::string_view language);

// The text of a message in Windows-1252: English when english is true, else Italian.
const std::string& Text(Msg id, bool english);

// UTF-8 source texts, for tests of the catalogue itself.
std::string_view ItalianSource(Msg id);
std::string_view EnglishSource(Msg id);

// Description of a run-time error number in the chosen language.
std::string ErrorDescription(int number, bool english);

}  // namespace kelmora
