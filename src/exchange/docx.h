#pragma once
// The exchange of a Text field with a document: the text written as a new document
// (.docx) in the output folder, with an optional macro run on it by the office suite,
// and the plain text of a document, a text file, or another format the suite converts.
#include <cstddef>
#include <limits>
#include <optional>
#include <string>

#include "exchange/office.h"

namespace kelmora {

class Session;
class ZipPackage;
namespace platform {
class FileSystem;
}

// The document of a table in the output folder: table + ".docx" (Windows-1252).
std::string DocumentFileName(const std::string& table);

// A document package whose body holds text (Windows-1252): one paragraph per line (CR LF,
// LF or CR ends a line), tabs as tab marks, blanks kept.
std::string DocxBytes(const std::string& text);
// The plain text (Windows-1252) of the document package bytes: paragraphs joined by CR LF,
// tab marks as tabs, line breaks inside a paragraph as CR LF. label names the file in the
// WorkbookError thrown for a package that is no document.
std::string DocxText(const std::string& bytes, const std::string& label);
// The same of an open package, collecting text only until it holds more than limit bytes
// of UTF-8 (then the text's end is where the collecting stopped).
std::string DocxText(const ZipPackage& zip, const std::string& label, size_t limit);

// ExportWord: writes text as the table's document in the output folder (replacing an
// older one only once the new one is complete) and runs macroText's procedure on it when
// given. Returns the path written, or nullopt when it stopped (the reason shown).
std::optional<std::string> ExportWord(Session& s, const std::string& tableName,
                                      const std::string& text, const std::string& macroText,
                                      const std::string& procedure, const OfficeOptions& office);

// The table's document in the output folder, made empty first when there is none (the
// "Open Word" entry of the export menu). Returns its path. File errors propagate.
std::string EnsureDocument(Session& s, const std::string& tableName);

// What the command line settles instead of the question and the file chooser.
struct WordImportSettled {
  bool source = false;  // the file is settled: file, or the table's document when empty
  std::string file;     // file system encoding
};

// ImpWord: the plain text (Windows-1252, CR LF line ends) of the table's document or of a
// file chosen: .docx read directly, .txt as UTF-8 text, other formats (.odt, .doc, .rtf)
// converted by the office suite. nullopt when it stopped (the reason shown): the file is
// missing, or is no regular file (a folder, a FIFO, a device: refused without opening it).
// Only as much is read as a field of maxChars characters takes: the text of a longer
// document is its first maxChars + 1 characters, so that the field cuts it with its own
// message, and memory stays bounded by the field, not by the file.
std::optional<std::string> ImportWord(Session& s, const std::string& tableName,
                                      const WordImportSettled& settled, const OfficeOptions& office,
                                      size_t maxChars = std::numeric_limits<size_t>::max());

}  // namespace kelmora
