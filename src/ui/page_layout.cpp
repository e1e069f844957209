/*
 * Builds the list of control specifications a table page is made from. It starts with a message
 * label, then adds a caption and a text box for each column, in up to three groups of eleven rows
 * per screen. Paging buttons are added past 33 real columns, and the catalogue page gets an
 * instruction box and five command buttons. A table showing no rows gets only the message and a
 * placeholder. Later steps index page.controls by push order: 0 is the message, and 2 and 4 are
 * the editors of columns 1 and 2.
 */
#include "ui/page_layout.h"

#include <cstdio>

#include "commands/formula_fields.h"
#include "common/messages.h"
#include "common/text.h"
#include "storage/field_transfer.h"

namespace kelmora::ui {

// Scales by 4/3 and adds 0.5 before truncating, which rounds non-negative values to the nearest:
// 15 gives 20, 10 gives 13.
int Px(double points) { return static_cast<int>(points * 4.0 / 3.0 + 0.5); }

// Joins the trimmed table, the column name as MakeFieldColumn gives it, its type code and its
// length; a zero length leaves the text ending in the dot.
std::string EditorName(const std::string& table, const std::string& column, uint8_t type,
                       uint8_t textMark, int32_t length) {
  const FieldColumn c = MakeFieldColumn(0, column, type, textMark, length);
  return Trim(table) + "_" + c.name + "|" + c.typeCode + "." +
         (c.length ? std::to_string(c.length) : "");
}

std::string ColumnLetter(int n) { return commands::FormulaLetters(n); }

// A read password replaces the write mark rather than adding to it. Write only gives the protected
// mark on the catalogue or the writing-protected mark elsewhere, read only the reading mark, and
// both the read-write mark. A crypto key appends the encrypted mark, and zero means unset.
std::string ProtectionMarks(const TableDesc& t, bool catalog, bool english) {
  std::string mark;
  if (t.Passwords.Write != 0)
    mark = Text(catalog ? Msg::MarkProtected : Msg::MarkWritingProtected, english);
  if (t.Passwords.Read != 0)
    mark = Text(mark.empty() ? Msg::MarkReadingProtected : Msg::MarkReadWriteProtected, english);
  if (t.Layout.CryptoKey != 0) mark += Text(Msg::MarkEncrypted, english);
  return mark;
}

std::string InstructionText(bool english) {
  return Text(Msg::Instructions, english);
}

PageSpec BuildPageSpec(const TableDesc& t, bool catalog, bool catalogMissing, bool english,
                       bool italianCaptions) {
  PageSpec page;
  const std::string table = Trim(t.TableName);
  const int n = static_cast<int>(t.Layout.Columns.size());
  // A trailing skip-line column gets its controls but stays hidden and is not counted in m: 12
  // columns ending in one are laid out as 11, in mode 1.
  const bool skipLine = n > 0 && IsSkipLineColumn(t.Layout.Columns.back());
  const int m = skipLine ? n - 1 : n;
  page.realColumns = m;

  ControlSpec message;
  message.name = "PageMessage_" + table;
  message.left = 1, message.top = 1, message.width = 570, message.height = 20;
  message.bold = true;
  message.fontSize = 8;
  message.caption = t.PageWarning;
  page.controls.push_back(message);

  // Such a page keeps its warning in the message and gets only a 1 by 1 placeholder box, with
  // warningOnly set.
  if (!ShowsRows(t)) {
    ControlSpec dummy;
    dummy.kind = ControlSpec::Kind::TextBox;
    dummy.role = ControlSpec::Role::kPlaceholder;
    dummy.name = table + "|DMY|X.1";
    dummy.left = 5, dummy.top = 30, dummy.width = 1, dummy.height = 1;
    dummy.font = FontFamily::Courier;
    page.controls.push_back(dummy);
    page.warningOnly = true;
    page.controls[0].caption += ProtectionMarks(t, catalog, english);
    return page;
  }
  page.controls[0].caption.clear();

  double wl, we, labelFont, labelHeight, editorFont;
  // Up to 11 real columns fill one group 150 plus 350 wide, up to 22 fill two narrower groups, and
  // beyond that three still narrower groups with smaller fonts are used.
  if (m <= 11) wl = 150, we = 350, labelFont = 10, labelHeight = 20, editorFont = 12, page.layoutMode = 1;
  else if (m <= 22) wl = 80, we = 190, labelFont = 9, labelHeight = 21, editorFont = 12, page.layoutMode = 2;
  else wl = 75, we = 113, labelFont = 8.5, labelHeight = 20, editorFont = 10, page.layoutMode = 3;
  if (catalog && !catalogMissing) wl = 70;
  bool formula = false;
  // A single column name holding '=' makes every caption show its column letter.
  for (const auto& c : t.Layout.Columns) formula = formula || c.Name.find('=') != std::string::npos;

  // r counts rows 1 to 11, g counts groups 0 to 2, and screen counts screens of 33 columns: column
  // 12 starts group 1 at row 1, and column 34 goes back to group 0 on screen 2.
  int g = 0, r = 0, screen = 1;
  for (int k = 1; k <= n; ++k) {
    const ColumnRecord& c = t.Layout.Columns[k - 1];
    const std::string name = Trim(c.Name);
    if (++r > 11) {
      r = 1;
      if (++g == 3) {
        g = 0;
        ++screen;
      }
    }
    const bool pseudo = skipLine && k == n;
    ControlSpec label;
    label.role = ControlSpec::Role::kCaption;
    label.name = "L_" + table + "_" + name;
    // An editor's left is its label's left plus wl: in mode 2, group 1 puts the label at 15 + 275
    // = 290 and the editor at 370.
    label.left = g == 0 ? 5 : 15 + g * (wl + we + 5);
    label.top = 1 + 21 * r;
    label.width = wl;
    label.height = labelHeight;
    label.fontSize = labelFont;
    label.bold = true;
    label.centred = label.wordWrap = true;
    label.caption = formula ? name + " (" + ColumnLetter(k) + ")" : name;
    label.column = k;
    label.screen = screen;
    label.visible = screen == 1 && !pseudo;

    ControlSpec editor;
    editor.kind = ControlSpec::Kind::TextBox;
    editor.role = ControlSpec::Role::kField;
    editor.name = EditorName(table, name, c.Type, c.TextMark, c.Length);
    editor.field = MakeFieldColumn(k, name, c.Type, c.TextMark, c.Length);
    editor.left = g == 0 ? wl + 5 : 15 + g * (we + 5) + wl * (g + 1);
    editor.top = 1 + 21 * r;
    editor.width = we;
    editor.height = 20;
    editor.font = FontFamily::Courier;
    editor.fontSize = editorFont;
    editor.column = k;
    editor.screen = screen;
    editor.visible = screen == 1 && !pseudo;
    if (pseudo) editor.caption = "\r\n";
    if (name.find('=') != std::string::npos) editor.locked = true, editor.backColor = kColorButtonFace;
    if (c.TextMark == kTextMark) {
      editor.multiLine = editor.scrollBars = editor.locked = true;
      editor.fontSize = 12;
    }
    page.controls.push_back(label);
    page.controls.push_back(editor);
  }

  if (m > 33) {
    // Rounds m / 33 up: 34 and 66 columns give 2 screens, 67 give 3, and exactly 33 gets no paging
    // controls.
    page.screens = m / 33 + (m % 33 > 0 ? 1 : 0);
    ControlSpec next;
    next.kind = ControlSpec::Kind::Button;
    next.role = ControlSpec::Role::kNextScreen;
    next.name = "C_" + table + "_avanti";
    next.left = 564, next.top = 258, next.width = 29, next.height = 20;
    next.caption = "---->";
    next.tabStop = false;
    ControlSpec counter;
    counter.role = ControlSpec::Role::kCounter;
    counter.name = "L_" + table + "_PAGE";
    // Its foot is the paging buttons' foot: one point lower it would leave the page.
    counter.left = 549, counter.top = 262, counter.width = 15, counter.height = 16;
    counter.caption = "1/" + std::to_string(page.screens);
    counter.centred = true;
    // Copies the next button, then moves it left of the counter and disables it, as paging starts
    // on screen 1.
    ControlSpec previous = next;
    previous.role = ControlSpec::Role::kPreviousScreen;
    previous.name = "C_" + table + "_indietro";
    previous.left = 520;
    previous.caption = "<----";
    previous.enabled = false;
    page.controls.push_back(next);
    page.controls.push_back(counter);
    page.controls.push_back(previous);
  }

  if (catalog && !catalogMissing && n >= 2) {
    // n >= 2 ensures the editors at indexes 2 and 4 exist. The name box widens to 250, and the
    // definition box, at top 43 and 160 high, reaches 203, just above the instructions at 205.
    page.controls[2].width = 250;
    page.controls[4].width = 400;
    page.controls[4].height = 160;
    page.controls[4].multiLine = page.controls[4].scrollBars = true;
    ControlSpec box;
    box.kind = ControlSpec::Kind::TextBox;
    box.role = ControlSpec::Role::kInstructions;
    box.name = "Instructions";
    box.left = 5, box.top = 205, box.width = 580, box.height = 70;
    box.multiLine = box.scrollBars = box.locked = true;
    box.backColor = kColorButtonFace;
    box.font = FontFamily::Courier;
    box.fontSize = 10;
    box.tabStop = false;
    box.caption = InstructionText(english);
    page.controls.push_back(box);
    using Role = ControlSpec::Role;
    const struct {
      const char* name;
      Role role;
      double top;
      Msg caption;
    } buttons[] = {
        {"NomeCreaButt", Role::kCreate, 30, Msg::CreateButtonCaption},
        {"NomeCopyButt", Role::kCopy, 60, Msg::CopyButtonCaption},
        {"NomeCancButt", Role::kDrop, 90, Msg::DropButtonCaption},
        {"NomeProtButt", Role::kPasswords, 120, Msg::PasswordsButtonCaption},
        {"NomeFDefButt", Role::kColumnDefinition, 160, Msg::ColumnDefinitionButtonCaption}};
    for (const auto& b : buttons) {
      ControlSpec button;
      button.kind = ControlSpec::Kind::Button;
      button.role = b.role;
      button.name = b.name;
      button.left = 480, button.top = b.top, button.width = 110, button.height = 30;
      button.tabStop = false;
      button.wordWrap = true;
      // Button captions follow italianCaptions, not the english flag used for the instructions and
      // marks.
      button.caption = Text(b.caption, !italianCaptions);
      page.controls.push_back(button);
    }
  }
  page.controls[0].caption += ProtectionMarks(t, catalog, english);
  return page;
}

}  // namespace kelmora::ui
