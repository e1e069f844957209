#pragma once
// The layout of a table page worked out without widgets: every control a page holds, in
// creation order, with its name, kind, position and size in points (1/72 inch), font and
// flags. The window turns the specs into widgets; tests check the arithmetic directly.
#include <cstdint>
#include <string>
#include <vector>

#include "storage/table_desc.h"
#include "ui/field_rules.h"

namespace kelmora::ui {

inline constexpr uint32_t kColorBlack = 0x00000000;
inline constexpr uint32_t kColorBlue = 0x00FF0000;    // a Unique key
inline constexpr uint32_t kColorYellow = 0x0000FFFF;  // a NotUnique key or an index
inline constexpr uint32_t kColorRed = 0x000000FF;     // a wrong field
inline constexpr uint32_t kColorWindow = 0x80000005;  // a field that can be typed into
inline constexpr uint32_t kColorButtonFace = 0x8000000F;

enum class FontFamily { Tahoma, Courier };

struct ControlSpec {
  enum class Kind { Label, TextBox, Button };
  // What the control is for on its page; the window finds controls and runs the page's
  // buttons by it.
  enum class Role {
    kMessage,      // the page's message line (item 0)
    kPlaceholder,  // the one-character editor of a page that shows only its warning
    kCaption,      // the caption label of a column
    kField,        // the field editor of a column
    kCounter,      // the screen counter "1/n"
    kNextScreen,   // the paging buttons of a page of more than one screen
    kPreviousScreen,
    kInstructions,  // the catalogue page's instruction text
    kCreate,        // the catalogue page's table commands
    kCopy,
    kDrop,
    kPasswords,
    kColumnDefinition,
  };
  Kind kind = Kind::Label;
  Role role = Role::kMessage;
  std::string name;                   // object name (Windows-1252)
  double left = 0, top = 0, width = 0, height = 0;  // points
  FontFamily font = FontFamily::Tahoma;
  double fontSize = 8;
  bool bold = false;
  bool visible = true;
  bool enabled = true;
  bool tabStop = true;
  std::string caption;                // labels and buttons; the text of a text box
  bool centred = false, wordWrap = false;
  bool multiLine = false, scrollBars = false, locked = false;
  uint32_t backColor = kColorWindow;
  int column = 0;                     // 1-based column of a caption label or field editor
  FieldColumn field;                  // the column a field editor edits
  int screen = 1;                     // the screen of 33 columns the control belongs to
};

struct PageSpec {
  std::vector<ControlSpec> controls;  // item 0 is the message label
  int layoutMode = 1;                 // columns of fields on a screen: 1, 2 or 3
  int screens = 1;
  bool warningOnly = false;           // the page shows only its warning
  int realColumns = 0;                // columns without the SkipLine pseudo-column
};

// Points (1/72 inch) in device-independent pixels.
int Px(double points);

// The field editor name of a column: table & "_" & column & "|" & type code & "." &
// length (Date columns 10; no digits for 0). Type codes S, N, Dt, T.
std::string EditorName(const std::string& table, const std::string& column, uint8_t type,
                       uint8_t textMark, int32_t length);
// Lower-case spreadsheet letters of column n (1 "a", 27 "aa", 702 "zz"); "" beyond 702.
std::string ColumnLetter(int n);

// The controls of the page of table t. catalog: it is the catalogue's page; catalogMissing:
// the catalogue's files are missing; english: the language of texts; italianCaptions:
// button captions in Italian (only for the language flag "I").
PageSpec BuildPageSpec(const TableDesc& t, bool catalog, bool catalogMissing, bool english,
                       bool italianCaptions);

// The protection marks the message label ends with.
std::string ProtectionMarks(const TableDesc& t, bool catalog, bool english);

// The catalogue page's instruction text, lines joined by "\n" (Windows-1252).
std::string InstructionText(bool english);

}  // namespace kelmora::ui
