/*
 * Command-level wrappers that link table pages to the export and import code. Macros are catalogue
 * rows named after the table followed by "!MX" for the workbook or "!MW" for the document.
 * TableMacros and FindMacro list these rows through ReadCatalogRows, and ExportDocument reads a
 * chosen macro row's definition as the macro text. Export checks read access and the page's
 * missing index files first. The import functions turn the caller's optional choices into the
 * settled structs that the import code takes, and each Office call gets its options from the
 * environment.
 */
#include "commands/exchange_commands.h"

#include <algorithm>

#include "catalog/catalog.h"
#include "common/errors.h"
#include "common/text.h"
#include "exchange/docx.h"
#include "exchange/import.h"
#include "exchange/macros.h"
#include "exchange/office.h"
#include "exchange/text_export.h"
#include "exchange/xlsx_export.h"
#include "protection/passwords.h"
#include "storage/session.h"

namespace kelmora::commands {
namespace {

// Any kind other than kWorkbook gets the document suffix.
const char* Suffix(MacroKind kind) { return kind == MacroKind::kWorkbook ? "!MX" : "!MW"; }

}  // namespace

size_t ExportableColumns(const TableDesc& t) { return kelmora::ExportableColumns(t.Layout); }

std::vector<std::string> TableMacros(Session& s, const std::string& table, MacroKind kind) {
  const CatalogRows rows = ReadCatalogRows(s, table, Suffix(kind));
  // A table without macros gives an empty list, not the two fixed entries.
  if (rows.status != 2) return {};
  return rows.macros;
}

std::optional<std::string> FindMacro(Session& s, const std::string& table, MacroKind kind,
                                     const std::string& name) {
  const CatalogRows rows = ReadCatalogRows(s, table, Suffix(kind));
  const std::string wanted = Trim(name);
  const std::string prefix = Trim(table) + Suffix(kind);
  // A name matches either a whole row name or the part after "Table!MX". For example, with table
  // "Orders", both "Totals" and "Orders!MXTotals" find the row "Orders!MXTotals". The first match
  // in catalogue order is returned, trimmed. The tail test needs no prefix check, because
  // ReadCatalogRows only listed rows that start with the prefix.
  for (size_t i = 2; i < rows.macros.size(); ++i) {  // after "<Exit>" and "<No Macro>"
    const std::string& row = rows.macros[i];
    const bool whole = EqualText(Trim(row), wanted);
    const bool tail = row.size() > prefix.size() &&
                      EqualText(Trim(std::string_view(row).substr(prefix.size())), wanted);
    if (whole || tail) return Trim(row);
  }
  return std::nullopt;
}

ExportResult Export(Session& s, int page, const ExportChoice& choice) {
  // Any access other than kGranted ends the export with an empty result and no message here.
  if (CheckPassword(s, 'R', page) != Access::kGranted) return {};
  const TableDesc& t = s.Table(page);
  // The slot is bounds-checked before MissingFile is indexed; a slot outside 0 to kSlotCount - 1
  // skips this check.
  if (choice.slot >= 0 && choice.slot < kSlotCount && t.MissingFile[choice.slot]) {
    // No order by an index file that was missing when the table opened.
    s.dialogs().Message(t.ReorganizeFirst, s.ProgramTitle());
    return {};
  }
  if (choice.kind == ExportKind::kWorkbook) {
    const ExcelCommandResult done = RunExcelExport(s, t, choice.exported, choice.slot,
                                                   choice.macroRow, OfficeOptionsFromEnvironment());
    return {done.path, done.macroFailed, done.cut};
  }
  TextExportRequest request;
  request.format =
      choice.kind == ExportKind::kDelimited ? TextFormat::kDelimited : TextFormat::kPrint;
  request.exported = choice.exported;
  request.slot = choice.slot;
  std::optional<std::string> delimiter = choice.delimiter;
  // An explicit delimiter wins. Without one, kDefaultDelimiter is used unless the user is to be
  // asked, in which case nullopt is passed on to RunTextExport.
  if (!delimiter && !choice.askDelimiter) delimiter = kDefaultDelimiter;
  // A text export never reports a failed macro or cut text.
  return {RunTextExport(s, t, request, delimiter), false, false};
}

TableFile TableWorkbook(Session& s, const std::string& table) {
  // The file's existence is checked before EnsureWorkbook runs, so the second field is true when
  // the file did not exist before this call.
  const bool existed = s.fs().FileExists(s.PathIn(s.PersDataFolder, WorkbookFileName(table)));
  return {EnsureWorkbook(s, table), !existed};
}
TableFile TableDocument(Session& s, const std::string& table) {
  const bool existed = s.fs().FileExists(s.PathIn(s.PersDataFolder, DocumentFileName(table)));
  return {EnsureDocument(s, table), !existed};
}

Outcome ImportWorkbook(Session& s, int page, const ImportChoice& choice,
                       const PageRebuilt& rebuilt) {
  ImportSettled settled;
  if (choice.file) {
    settled.source = true;
    settled.file = *choice.file;
  }
  if (choice.replace) {
    settled.replaceSettled = true;
    settled.replace = *choice.replace;
  }
  // Any outcome other than kDone becomes kStopped.
  return ImportFromSheet(s, page, settled, OfficeOptionsFromEnvironment(), rebuilt) ==
                 Outcome::kDone
             ? Outcome::kDone
             : Outcome::kStopped;
}

Outcome InsertRowsFrom(Session& s, int page, const std::string& path) {
  return InsertCsvRows(s, page, path);
}

std::optional<std::string> ExportDocument(Session& s, int page, const std::string& text,
                                          const std::string& macroRow) {
  std::string macroText, procedure;
  if (!macroRow.empty()) {
    // The macro row is looked up with an empty prefix, so macroRow must be the full row name, such
    // as FindMacro returns. A name without a row gives an empty text, which is handed to
    // MacroName.
    macroText = ReadCatalogRows(s, macroRow, "").definition;
    // MacroName fills procedure. When it returns false, the export does not run.
    if (!MacroName(macroText, procedure)) {
      s.dialogs().Message(s.T(Msg::SubMissing), s.ProgramTitle());
      return std::nullopt;
    }
  }
  return ExportWord(s, s.Table(page).TableName, text, macroText, procedure,
                    OfficeOptionsFromEnvironment());
}

std::optional<std::string> ImportDocument(Session& s, int page,
                                          const std::optional<std::string>& file,
                                          std::optional<size_t> column) {
  WordImportSettled settled;
  if (file) {
    settled.source = true;
    settled.file = *file;
  }
  const std::vector<ColumnRecord>& columns = s.Table(page).Layout.Columns;
  size_t capacity = 0;
  // A valid column gives its own length, with a negative length taken as 0. Otherwise the longest
  // column carrying kTextMark is used: text columns of 40 and 200 give 200. If there is no such
  // column, the whole row length is used. An out-of-range column index falls through to the second
  // branch.
  if (column && *column < columns.size()) {
    capacity = static_cast<size_t>(std::max(columns[*column].Length, 0));
  } else {
    for (const ColumnRecord& c : columns)
      if (c.TextMark == kTextMark)
        capacity = std::max(capacity, static_cast<size_t>(std::max(c.Length, 0)));
    if (capacity == 0) capacity = static_cast<size_t>(std::max(s.Table(page).Layout.RowLength, 0));
  }
  return ImportWord(s, s.Table(page).TableName, settled, OfficeOptionsFromEnvironment(), capacity);
}

}  // namespace kelmora::commands
