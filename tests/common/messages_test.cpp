#include "common/messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "common/text.h"

namespace kelmora {
namespace {

size_t QuestionMarks(std::string_view s) { return std::count(s.begin(), s.end(), '?'); }

// Every message exists in both languages and every character of it has a Windows-1252
// form: the conversion adds no "?" and converts back to the source.
TEST(MessageCatalogue, EveryTextInBothLanguagesAndInWindows1252) {
  for (int i = 0; i < static_cast<int>(Msg::kCount); ++i) {
    Msg id = static_cast<Msg>(i);
    for (bool english : {true, false}) {
      std::string_view source = english ? EnglishSource(id) : ItalianSource(id);
      const std::string& text = Text(id, english);
      EXPECT_FALSE(source.empty()) << i << (english ? " E" : " I");
      EXPECT_EQ(QuestionMarks(text), QuestionMarks(source)) << i << " " << source;
      EXPECT_EQ(Cp1252ToUtf8(text), source) << i;
    }
  }
}

TEST(MessageCatalogue, TextPicksTheLanguage) {
  EXPECT_EQ(Text(Msg::ErrFileNotFound, true), "File not found");
  EXPECT_EQ(Text(Msg::ErrFileNotFound, false), "File non trovato");
  EXPECT_EQ(Text(Msg::TableInUse, false), "Tabella in uso. Riprovare pi\xF9 tardi.");
}

TEST(MessageLanguage, IsEnglish) {
  EXPECT_TRUE(IsEnglish("E"));
  EXPECT_TRUE(IsEnglish("e"));
  EXPECT_FALSE(IsEnglish("I"));
  EXPECT_FALSE(IsEnglish("i"));
  EXPECT_FALSE(IsEnglish(""));
  EXPECT_FALSE(IsEnglish("EN"));
}

TEST(MessageErrors, Descriptions) {
  EXPECT_EQ(ErrorDescription(70, true), "Permission denied");
  EXPECT_EQ(ErrorDescription(70, false), "Autorizzazione negata");
  struct Case {
    int number;
    const char* english;
  };
  const Case cases[] = {{6, "Overflow"},         {52, "Bad file name or number"},
                        {53, "File not found"},  {57, "Device I/O error"},
                        {61, "Disk full"},       {62, "Input past end of file"},
                        {75, "Path/File access error"}, {76, "Path not found"}};
  for (const auto& c : cases) EXPECT_EQ(ErrorDescription(c.number, true), c.english) << c.number;
  EXPECT_EQ(ErrorDescription(0, true), "");
  EXPECT_FALSE(ErrorDescription(999, true).empty());
  EXPECT_NE(ErrorDescription(999, true), ErrorDescription(999, false));
}

}  // namespace
}  // namespace kelmora
