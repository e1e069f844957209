// The layout of a table page worked out without widgets: names, positions and sizes in
// points, fonts, screens and the catalogue page's extra controls.
#include "ui/page_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/text.h"

namespace kelmora::ui {
namespace {

// Builds one column record; the type, length, text mark and role go in as given, and the mark and
// role default to none and plain, so a call that sets only name, type and length yields an
// ordinary column.
ColumnRecord Col(const std::string& name, uint8_t type, int32_t length, uint8_t textMark = 0,
                 uint8_t role = kRolePlain) {
  ColumnRecord c;
  c.Name = PadRight(name, kColumnNameWidth);  // names are stored blank-padded
  c.Type = type;
  c.Length = length;
  c.TextMark = textMark;
  c.Role = role;
  return c;
}

// A table of n real columns "C1".."Cn" (C1 the key), optionally followed by SkipLine.
TableDesc Wide(const std::string& name, int n, bool skipLine = false) {
  // Every real column is a string of length 3, so every editor name in these tests ends in "|S.3",
  // and only C1 carries the key role.
  TableDesc t;
  t.TableName = name;
  for (int k = 1; k <= n; ++k)
    t.Layout.Columns.push_back(
        Col("C" + std::to_string(k), kTypeString, 3, 0, k == 1 ? kRoleKey : kRolePlain));
  // SkipLine is appended after the real columns, so with n real columns its label and editor are
  // column n+1 for Label and Editor.
  if (skipLine) t.Layout.Columns.push_back(Col("SkipLine", kTypeString, 2));
  return t;
}

// The flags follow BuildPageSpec's order; with all defaults the page is an ordinary, non-catalogue
// page with English messages and captions.
PageSpec Build(const TableDesc& t, bool catalog = false, bool catalogMissing = false, bool english = true,
               bool italianCaptions = false) {
  return BuildPageSpec(t, catalog, catalogMissing, english, italianCaptions);
}

// controls[0] is the message label, and each column then adds a label followed by its editor, so
// column k's label is at 2k-1 and its editor at 2k. For example, column 3 uses indices 5 and 6.
// at() throws rather than reading past a short page.
const ControlSpec& Label(const PageSpec& p, int k) { return p.controls.at(static_cast<size_t>(2 * k - 1)); }
const ControlSpec& Editor(const PageSpec& p, int k) { return p.controls.at(static_cast<size_t>(2 * k)); }

// Returns the first control whose name matches exactly, or nullptr when there is none; the tests
// use nullptr to show that paging controls are absent.
const ControlSpec* Named(const PageSpec& p, const std::string& name) {
  for (const auto& c : p.controls)
    if (c.name == name) return &c;
  return nullptr;
}

struct Box {
  double left, top, width, height;
};
// Positions and sizes are compared with exact equality, because the expected points are whole or
// half values. Each failure is tagged with the control's name.
void ExpectBox(const ControlSpec& c, Box b) {
  EXPECT_EQ(c.left, b.left) << c.name;
  EXPECT_EQ(c.top, b.top) << c.name;
  EXPECT_EQ(c.width, b.width) << c.name;
  EXPECT_EQ(c.height, b.height) << c.name;
}

// The table name is passed with trailing blanks and the column name comes padded from Col, yet no
// expected name has blanks, so both are trimmed. A date always gets length 10 whatever is stored,
// and the text mark turns even a numeric column into T.
TEST(PageLayout, EditorNamesCarryTypeCodeAndLength) {
  struct Case {
    ColumnRecord column;
    std::string name;
  } cases[] = {
      {Col("Name", kTypeString, 10), "Persons_Name|S.10"},
      {Col("Qty", kTypeNum, 5), "Persons_Qty|N.5"},
      {Col("Born", kTypeDate, 8), "Persons_Born|Dt.10"},  // dates always 10
      {Col("Born", kTypeDate, 0), "Persons_Born|Dt.10"},
      {Col("Notes", kTypeString, 100, kTextMark), "Persons_Notes|T.100"},
      {Col("Odd", kTypeNum, 7, kTextMark), "Persons_Odd|T.7"},  // the Text mark wins
      {Col("Empty", kTypeString, 0), "Persons_Empty|S."},       // no digits for 0
  };
  for (const auto& c : cases)
    EXPECT_EQ(
        EditorName("Persons   ", c.column.Name, c.column.Type, c.column.TextMark, c.column.Length),
        c.name);
}

// Letters count like spreadsheet columns, with at most two letters. 27 gives "aa", and 53 = 2·26+1
// gives "ba". 702 = 26+26·26 is the last pair, "zz", and 703 or more gives an empty string.
TEST(PageLayout, SpreadsheetColumnLetters) {
  const std::pair<int, const char*> cases[] = {{1, "a"},    {2, "b"},    {26, "z"},  {27, "aa"},
                                               {52, "az"},  {53, "ba"},  {78, "bz"}, {79, "ca"},
                                               {677, "za"}, {702, "zz"}, {703, ""},  {5000, ""}};
  for (auto [n, letters] : cases) EXPECT_EQ(ColumnLetter(n), letters) << n;
}

// Any non-zero password counts as set. Read and write combine into one phrase, an encryption key
// adds a second mark after it, and each mark starts with a dot. On the catalogue page a write
// password alone reads "Protected table!". With english false the Italian texts are used.
TEST(PageLayout, ProtectionMarksInOrder) {
  struct Case {
    int32_t write, read, crypto;
    bool catalog, english;
    std::string marks;
  } cases[] = {
      {0, 0, 0, false, true, ""},
      {7, 0, 0, false, true, ".Writing protected table!"},
      {7, 0, 0, true, true, ".Protected table!"},
      {0, 5, 0, false, true, ".Reading protected table!"},
      {7, 5, 0, false, true, ".Reading/writing protected table!"},
      {7, 5, 9, false, true, ".Reading/writing protected table!.Encrypted table!"},
      {0, 0, 9, false, true, ".Encrypted table!"},
      {7, 5, 9, false, false, ".Tabella protetta in lettura/scrittura!.Tabella criptata!"},
      {0, 5, 0, false, false, ".Tabella protetta in lettura!"},
      {7, 0, 0, false, false, ".Tabella protetta in scrittura!"},
  };
  for (const auto& c : cases) {
    TableDesc t = Wide("T", 2);
    t.Passwords.Write = c.write;
    t.Passwords.Read = c.read;
    t.Layout.CryptoKey = c.crypto;
    EXPECT_EQ(ProtectionMarks(t, c.catalog, c.english), c.marks) << c.write << " " << c.read << " " << c.crypto;
    // The message label of the page ends with the same marks.
    EXPECT_EQ(Build(t, c.catalog, false, c.english).controls[0].caption, c.marks);
  }
}

// The three bands of the column count: the first control, the last row of the first grid
// column, and the first row of the second and third grid columns.
TEST(PageLayout, BandsOfTheColumnCount) {
  // Up to 11 real columns give mode 1, 12 to 22 give mode 2, and 23 to 33 give mode 3. Each mode
  // fixes the label width wl, the editor width we, the label font and height, and the editor font.
  struct Case {
    int columns;
    int mode;
    double wl, we, labelFont, labelHeight, editorFont;
    Box label12, editor12, label23, editor23;  // zero when the table has no such column
  } cases[] = {
      {1, 1, 150, 350, 10, 20, 12, {}, {}, {}, {}},
      {11, 1, 150, 350, 10, 20, 12, {}, {}, {}, {}},
      {12, 2, 80, 190, 9, 21, 12, {290, 22, 80, 21}, {370, 22, 190, 20}, {}, {}},
      {22, 2, 80, 190, 9, 21, 12, {290, 22, 80, 21}, {370, 22, 190, 20}, {}, {}},
      {23, 3, 75, 113, 8.5, 20, 10, {208, 22, 75, 20}, {283, 22, 113, 20}, {401, 22, 75, 20}, {476, 22, 113, 20}},
      {33, 3, 75, 113, 8.5, 20, 10, {208, 22, 75, 20}, {283, 22, 113, 20}, {401, 22, 75, 20}, {476, 22, 113, 20}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.columns);
    PageSpec p = Build(Wide("Wide", c.columns));
    EXPECT_EQ(p.layoutMode, c.mode);
    EXPECT_EQ(p.screens, 1);
    EXPECT_EQ(p.realColumns, c.columns);
    // One message label plus a label and an editor per column. Paging controls only appear with
    // more than one screen.
    ASSERT_EQ(p.controls.size(), 1u + 2u * c.columns);  // no paging controls

    const ControlSpec& message = p.controls[0];
    // The message label keeps the same bold box in every mode.
    ExpectBox(message, {1, 1, 570, 20});
    EXPECT_TRUE(message.bold);
    EXPECT_EQ(message.kind, ControlSpec::Kind::Label);

    // Each editor starts right where its label ends, at wl+5; in mode 2 that is 85.
    ExpectBox(Label(p, 1), {5, 22, c.wl, c.labelHeight});
    ExpectBox(Editor(p, 1), {c.wl + 5, 22, c.we, 20});
    for (int k = 1; k <= c.columns; ++k) {
      const ControlSpec& l = Label(p, k);
      const ControlSpec& e = Editor(p, k);
      EXPECT_EQ(l.kind, ControlSpec::Kind::Label);
      EXPECT_EQ(l.name, "L_Wide_C" + std::to_string(k));
      EXPECT_EQ(l.caption, "C" + std::to_string(k));
      EXPECT_EQ(l.font, FontFamily::Tahoma);
      EXPECT_EQ(l.fontSize, c.labelFont);
      EXPECT_TRUE(l.bold && l.centred && l.wordWrap && l.visible);
      EXPECT_EQ(e.kind, ControlSpec::Kind::TextBox);
      EXPECT_EQ(e.name, "Wide_C" + std::to_string(k) + "|S.3");
      EXPECT_EQ(e.font, FontFamily::Courier);
      EXPECT_EQ(e.fontSize, c.editorFont);
      EXPECT_FALSE(e.bold || e.locked || e.multiLine);
      EXPECT_EQ(e.backColor, kColorWindow);
      EXPECT_TRUE(e.visible);
      // A label and its editor share a row.
      EXPECT_EQ(l.top, e.top);
    }
    // Row 11 closes a grid column.
    if (c.columns >= 11) {
      // Rows are 21 points apart from top 22, so the eleventh row sits at 22 + 10·21 = 232 and
      // ends the first grid column.
      EXPECT_EQ(Label(p, 11).top, 232);
      EXPECT_EQ(Label(p, 11).left, 5);
    }
    if (c.columns >= 12) {
      // In mode 2 the second grid column starts at 290, which is 15 points past the first editor's
      // end at 5+80+190 = 275. In mode 3 the third grid column starts at 401, which is 5 past the
      // second editor's end at 283+113 = 396.
      ExpectBox(Label(p, 12), c.label12);
      ExpectBox(Editor(p, 12), c.editor12);
    }
    if (c.columns >= 23) {
      ExpectBox(Label(p, 23), c.label23);
      ExpectBox(Editor(p, 23), c.editor23);
    }
  }
}

// The screen count is the real columns divided by 33, rounded up; SkipLine is not counted, so 33
// plus SkipLine stays one screen. 34 and 66 give 2, 67 and 99 give 3, and 100 gives 4. Mode stays
// 3 past 33 columns.
TEST(PageLayout, ScreensOfThirtyThreeColumns) {
  struct Case {
    int columns;
    bool skipLine;
    int screens;
  } cases[] = {{33, true, 1}, {34, false, 2}, {34, true, 2}, {66, false, 2}, {67, false, 3}, {99, false, 3},
               {100, false, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + (c.skipLine ? " + SkipLine" : ""));
    PageSpec p = Build(Wide("Big", c.columns, c.skipLine));
    // n counts SkipLine, because its label and editor are built even though it does not count for
    // screens.
    const int n = c.columns + (c.skipLine ? 1 : 0);
    EXPECT_EQ(p.screens, c.screens);
    EXPECT_EQ(p.layoutMode, 3);
    const size_t paging = c.screens > 1 ? 3 : 0;
    ASSERT_EQ(p.controls.size(), 1u + 2u * n + paging);
    for (int k = 1; k <= c.columns; ++k) {
      // Column k belongs to screen (k-1)/33+1, so column 34 is the first on screen 2. Only screen
      // 1's controls start visible.
      const int screen = (k - 1) / 33 + 1;
      EXPECT_EQ(Label(p, k).screen, screen) << k;
      EXPECT_EQ(Editor(p, k).screen, screen) << k;
      EXPECT_EQ(Label(p, k).visible, screen == 1) << k;
      EXPECT_EQ(Editor(p, k).visible, screen == 1) << k;
      // Every screen starts again at the top left.
      const ControlSpec& first = Label(p, 1);
      // The first column of each screen (1, 34, 67, …) takes column 1's label and editor position.
      if ((k - 1) % 33 == 0) {
        EXPECT_EQ(Label(p, k).left, first.left) << k;
        EXPECT_EQ(Label(p, k).top, first.top) << k;
        EXPECT_EQ(Editor(p, k).left, Editor(p, 1).left) << k;
      }
    }
    if (c.screens == 1) {
      EXPECT_EQ(Named(p, "C_Big_avanti"), nullptr);
      EXPECT_EQ(Named(p, "L_Big_PAGE"), nullptr);
      EXPECT_EQ(Named(p, "C_Big_indietro"), nullptr);
      continue;
    }
    // After the columns, in this order: next, counter, previous.
    const ControlSpec& next = p.controls[1 + 2 * n];
    const ControlSpec& counter = p.controls[2 + 2 * n];
    const ControlSpec& previous = p.controls[3 + 2 * n];
    EXPECT_EQ(next.name, "C_Big_avanti");
    EXPECT_EQ(next.kind, ControlSpec::Kind::Button);
    EXPECT_EQ(next.caption, "---->");
    // The three paging controls sit edge to edge: previous at 520 plus width 29 ends at 549, where
    // the counter starts, and 549 plus 15 ends at 564, where next starts.
    ExpectBox(next, {564, 258, 29, 20});
    EXPECT_TRUE(next.enabled && next.visible);
    EXPECT_FALSE(next.tabStop);
    EXPECT_EQ(counter.name, "L_Big_PAGE");
    EXPECT_EQ(counter.kind, ControlSpec::Kind::Label);
    ExpectBox(counter, {549, 262, 15, 16});
    // The counter starts on screen 1 of the total, which is also why previous is disabled.
    EXPECT_EQ(counter.caption, "1/" + std::to_string(c.screens));
    EXPECT_TRUE(counter.centred);
    EXPECT_EQ(previous.name, "C_Big_indietro");
    EXPECT_EQ(previous.caption, "<----");
    ExpectBox(previous, {520, 258, 29, 20});
    EXPECT_FALSE(previous.enabled);
    EXPECT_TRUE(previous.visible);
    EXPECT_FALSE(previous.tabStop);
  }
}

// SkipLine's label and editor are hidden, and its editor holds a CRLF line end. It is left out of
// realColumns, so eleven real columns keep mode 1 and its 150-point labels.
TEST(PageLayout, SkipLineIsHiddenHoldsTheLineEndAndDoesNotCount) {
  // Eleven real columns stay in the one-column band although twelve columns are built.
  PageSpec p = Build(Wide("Lines", 11, true));
  EXPECT_EQ(p.layoutMode, 1);
  EXPECT_EQ(p.realColumns, 11);
  ASSERT_EQ(p.controls.size(), 1u + 2u * 12);
  EXPECT_EQ(Label(p, 12).name, "L_Lines_SkipLine");
  EXPECT_EQ(Editor(p, 12).name, "Lines_SkipLine|S.2");
  EXPECT_FALSE(Label(p, 12).visible);
  EXPECT_FALSE(Editor(p, 12).visible);
  EXPECT_EQ(Editor(p, 12).caption, "\r\n");
  EXPECT_EQ(Label(p, 1).width, 150);
  // Twenty-two real columns and SkipLine: still two grid columns.
  EXPECT_EQ(Build(Wide("Lines", 22, true)).layoutMode, 2);
}

// With a formula column such as "Total=a+b", every label caption gets its column letter in
// parentheses. The formula column's editor is locked and painted button-face, while other editors
// stay editable on the window colour.
TEST(PageLayout, FormulaColumnCaptionsAndLockedEditor) {
  TableDesc t;
  t.TableName = "Calc";
  t.Layout.Columns = {Col("a", kTypeNum, 5, 0, kRoleKey), Col("b", kTypeNum, 5),
                      Col("Total=a+b", kTypeNum, 9)};
  PageSpec p = Build(t);
  EXPECT_EQ(Label(p, 1).caption, "a (a)");
  EXPECT_EQ(Label(p, 2).caption, "b (b)");
  EXPECT_EQ(Label(p, 3).caption, "Total=a+b (c)");
  EXPECT_EQ(Label(p, 3).name, "L_Calc_Total=a+b");
  EXPECT_EQ(Editor(p, 3).name, "Calc_Total=a+b|N.9");
  EXPECT_TRUE(Editor(p, 3).locked);
  EXPECT_EQ(Editor(p, 3).backColor, kColorButtonFace);
  EXPECT_FALSE(Editor(p, 1).locked);
  EXPECT_EQ(Editor(p, 1).backColor, kColorWindow);

  // Letters follow the position: column 27 is "aa".
  TableDesc wide = Wide("W", 30);
  // Index 29 is column 30, whose letters are "ad", since 30−26 = 4 gives d after a.
  wide.Layout.Columns[29].Name = PadRight("x=C1", kColumnNameWidth);
  PageSpec w = Build(wide);
  EXPECT_EQ(Label(w, 1).caption, "C1 (a)");
  EXPECT_EQ(Label(w, 26).caption, "C26 (z)");
  EXPECT_EQ(Label(w, 27).caption, "C27 (aa)");
  EXPECT_EQ(Label(w, 30).caption, "x=C1 (ad)");
  // Without a formula column the captions are the bare names.
  EXPECT_EQ(Label(Build(Wide("W", 3)), 3).caption, "C3");
}

// Twenty-five columns put the page in mode 3, where editors use font 10 and width 113. The
// text-mark column keeps that width but gets font 12, multiple lines, scroll bars and a lock.
TEST(PageLayout, TextColumnEditorIsMultiLineAndLocked) {
  TableDesc t = Wide("Notes", 25);
  // Index 4 is column 5.
  t.Layout.Columns[4] = Col("Memo", kTypeString, 1000, kTextMark);
  PageSpec p = Build(t);
  const ControlSpec& e = Editor(p, 5);
  EXPECT_EQ(e.name, "Notes_Memo|T.1000");
  EXPECT_TRUE(e.multiLine && e.scrollBars && e.locked);
  EXPECT_EQ(e.fontSize, 12);  // even where the band's editors use 10
  EXPECT_EQ(Editor(p, 4).fontSize, 10);
  EXPECT_EQ(e.width, 113);
}

// A two-column table named TableDefinition: a key Name of length 30 and a Definition of length
// 2000.
TableDesc Catalog() {
  TableDesc t;
  t.TableName = "TableDefinition";
  t.Layout.Columns = {Col("Name", kTypeString, 30, 0, kRoleKey),
                      Col("Definition", kTypeString, 2000)};
  return t;
}

// Runs once with English texts and once with Italian texts and captions. Instead of the band
// sizes, the catalogue page uses its own boxes: a tall multi-line Definition editor, an
// instruction box at index 5, and five buttons at 6 to 10, for 11 controls.
TEST(PageLayout, CataloguePageExtras) {
  for (bool italian : {false, true}) {
    SCOPED_TRACE(italian ? "Italian" : "English");
    PageSpec p = Build(Catalog(), true, false, !italian, italian);
    ASSERT_EQ(p.controls.size(), 1u + 4u + 1u + 5u);
    ExpectBox(Label(p, 1), {5, 22, 70, 20});
    ExpectBox(Editor(p, 1), {75, 22, 250, 20});
    ExpectBox(Label(p, 2), {5, 43, 70, 20});
    ExpectBox(Editor(p, 2), {75, 43, 400, 160});
    EXPECT_TRUE(Editor(p, 2).multiLine);
    EXPECT_EQ(Editor(p, 1).name, "TableDefinition_Name|S.30");
    EXPECT_EQ(Editor(p, 2).name, "TableDefinition_Definition|S.2000");

    const ControlSpec& box = p.controls[5];
    EXPECT_EQ(box.kind, ControlSpec::Kind::TextBox);
    ExpectBox(box, {5, 205, 580, 70});
    EXPECT_TRUE(box.multiLine && box.scrollBars && box.locked);
    EXPECT_FALSE(box.tabStop);
    EXPECT_EQ(box.backColor, kColorButtonFace);
    EXPECT_EQ(box.font, FontFamily::Courier);
    EXPECT_EQ(box.fontSize, 10);
    // rfind with start position 0 only matches at the beginning, so this checks that the
    // instructions start with the given text.
    EXPECT_EQ(box.caption.rfind(italian ? "AVVERTENZE.\n" : "INSTRUCTION.\n- If you want to create a new table, "
                                                            "you must follow these steps:\n 1) click 'Clear';",
                                0),
              0u)
        << box.caption;

    struct Button {
      const char* name;
      double top;
      const char* english;
      const char* italian;
    } buttons[] = {{"NomeCreaButt", 30, "Table creation/reorganization", "Creazione/Riorganizza-zione tabella"},
                   {"NomeCopyButt", 60, "Rename/Copy table", "Rinomina/Copia tabella"},
                   {"NomeCancButt", 90, "Delete table", "Elimina tabella"},
                   {"NomeProtButt", 120, "Password management", "Gestione Password"},
                   {"NomeFDefButt", 160, "Column definition", "Definizione colonna"}};
    // The buttons stack at x 480, 30 points apart from top 30, except the last, which sits 40
    // below the one before.
    for (size_t i = 0; i < 5; ++i) {
      const ControlSpec& b = p.controls[6 + i];
      EXPECT_EQ(b.name, buttons[i].name);
      EXPECT_EQ(b.kind, ControlSpec::Kind::Button);
      ExpectBox(b, {480, buttons[i].top, 110, 30});
      EXPECT_EQ(b.caption, italian ? buttons[i].italian : buttons[i].english);
      EXPECT_TRUE(b.wordWrap && b.visible);
      EXPECT_FALSE(b.tabStop);
    }
  }
  // Button captions follow the caption language, the instructions the message language.
  PageSpec mixed = Build(Catalog(), true, false, false, false);
  EXPECT_EQ(mixed.controls[6].caption, "Table creation/reorganization");
  EXPECT_EQ(mixed.controls[5].caption.rfind("AVVERTENZE.", 0), 0u);

  // With the catalogue's files missing the page is an ordinary one.
  PageSpec missing = Build(Catalog(), true, true);
  EXPECT_EQ(missing.controls.size(), 5u);
  EXPECT_EQ(Label(missing, 1).width, 150);
  EXPECT_EQ(Editor(missing, 1).width, 350);
  // The catalogue's write password reads "Protected table!".
  TableDesc protectedCatalog = Catalog();
  // Any non-zero write password works; with the catalogue flag it gives the shorter mark.
  protectedCatalog.Passwords.Write = 3;
  EXPECT_EQ(Build(protectedCatalog, true).controls[0].caption, ".Protected table!");
}

// With the no-key-file state the page is only the message, which is the warning followed by the
// marks, plus a 1×1 dummy text box named after the table with "|DMY|X.1".
TEST(PageLayout, WarningPageShowsOnlyTheWarning) {
  TableDesc t = Wide("Broken", 5);
  t.PageWarning = "Broken. Only 'Data' file exists. Reorganize the table.";
  t.Passwords.Write = 4;
  t.State = FileState::kNoKeyFile;
  PageSpec p = Build(t);
  EXPECT_TRUE(p.warningOnly);
  ASSERT_EQ(p.controls.size(), 2u);
  EXPECT_EQ(p.controls[0].caption, t.PageWarning + ".Writing protected table!");
  const ControlSpec& dummy = p.controls[1];
  EXPECT_EQ(dummy.kind, ControlSpec::Kind::TextBox);
  EXPECT_EQ(dummy.name, "Broken|DMY|X.1");
  ExpectBox(dummy, {5, 30, 1, 1});

  // File state 1 (only a catalogue warning): the page is built and the warning dropped.
  t.State = FileState::kCatalogWarning;
  PageSpec built = Build(t);
  EXPECT_FALSE(built.warningOnly);
  EXPECT_EQ(built.controls.size(), 11u);
  EXPECT_EQ(built.controls[0].caption, ".Writing protected table!");

  // A table to be reorganized first still reads through its sound files: so is its page.
  t.State = FileState::kOrdinary;
  t.PageWarning = "Broken. One or more 'Index' files not found. Reorganize the table!";
  t.ReorganizeFirst = t.PageWarning;
  EXPECT_FALSE(Build(t).warningOnly);
}

}  // namespace
}  // namespace kelmora::ui
