#pragma once
// The commands that exchange rows with other programs: the export menu of a page (text
// with delimiters, print format, the workbook with an optional macro, the table's
// workbook and document opened), the import from a workbook, and the exchange of a Text
// field with a document. Each asks the passwords it needs, runs the office suite (when it
// must) under its time limit, and says what it wrote or why it stopped.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "commands/table_commands.h"

namespace kelmora {
struct TableDesc;
}  // namespace kelmora

namespace kelmora::commands {

enum class ExportKind { kDelimited, kPrint, kWorkbook };
enum class MacroKind { kWorkbook, kDocument };  // "!MX" and "!MW" rows of the catalogue

// The columns an export offers: the leading ones up to the SkipLine column.
size_t ExportableColumns(const TableDesc& t);

// The macro list of a table's exports: "<Exit>", "<No Macro>", then the catalogue rows of
// its macros of that kind; empty when the table has none (the export then runs without).
std::vector<std::string> TableMacros(Session& s, const std::string& table, MacroKind kind);
// The catalogue row of the table's macro named name (Windows-1252): the whole row name or
// what follows "!MX" or "!MW", letter case ignored; nullopt when there is none.
std::optional<std::string> FindMacro(Session& s, const std::string& table, MacroKind kind,
                                     const std::string& name);

// An export of page's table once its columns, order and macro are chosen.
struct ExportChoice {
  ExportKind kind = ExportKind::kDelimited;
  std::vector<bool> exported;            // by column
  int slot = 0;                          // 0 the key's order, 1..10 an index's
  std::optional<std::string> delimiter;  // settled instead of asked (delimited text)
  bool askDelimiter = true;              // false: without one settled, the offered ";" is taken
  std::string macroRow;                  // the workbook's macro row ("" none)
};
struct [[nodiscard]] ExportResult {
  std::string path;          // the file written; "" when the command stopped without one
  bool macroFailed = false;  // a macro was asked and did not run to its end
  bool cut = false;          // the table's rows beyond the sheet's last were left out
  // kDone when the file holds every row and its macro ran; kStopped otherwise (a file may
  // still have been written: path).
  Outcome outcome() const {
    return path.empty() || macroFailed || cut ? Outcome::kStopped : Outcome::kDone;
  }
};
// The reading password is asked first.
ExportResult Export(Session& s, int page, const ExportChoice& choice);

// The table's workbook or document in the output folder, made empty the first time: its
// path, for the desktop's application to open, and whether it was made now.
struct TableFile {
  std::string path;
  bool made = false;
};
TableFile TableWorkbook(Session& s, const std::string& table);
TableFile TableDocument(Session& s, const std::string& table);

// "Import from Excel" for page's table. file and replace, when given, settle the file
// (file system encoding; "" the table's workbook) and the "delete existing data" question.
struct ImportChoice {
  std::optional<std::string> file;
  std::optional<bool> replace;
};
Outcome ImportWorkbook(Session& s, int page, const ImportChoice& choice = {},
                       const PageRebuilt& rebuilt = {});

// "insert --from": the rows of the CSV file at path (file system encoding) inserted into
// page's table as new rows, all of them or none (exchange/import.h, InsertCsvRows).
Outcome InsertRowsFrom(Session& s, int page, const std::string& path);

// A Text field's text written as the table's document, with the Word macro of catalogue
// row macroRow run on it ("" none); the document's path, nullopt when it stopped.
std::optional<std::string> ExportDocument(Session& s, int page, const std::string& text,
                                          const std::string& macroRow = "");
// The plain text of the table's document, or of file when given (other formats converted
// by the office suite); nullopt when it stopped. Read only as far as the Text field column
// (0-based) takes, or the longest Text field of the page when none is named: a longer
// document gives one character more than the field holds, which the field cuts.
std::optional<std::string> ImportDocument(Session& s, int page,
                                          const std::optional<std::string>& file = std::nullopt,
                                          std::optional<size_t> column = std::nullopt);

}  // namespace kelmora::commands
