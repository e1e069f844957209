#include "exchange/docx.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <sstream>
#include <string_view>

#include <pugixml.hpp>

#include "common/errors.h"
#include "common/messages.h"
#include "common/text.h"
#include "exchange/xlsx_reader.h"
#include "exchange/zip_package.h"
#include "platform/file_system.h"
#include "storage/field_transfer.h"
#include "storage/rewrite.h"
#include "storage/session.h"

namespace kelmora {
namespace {

constexpr const char* kContentTypes =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" "
    "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/word/document.xml\" "
    "ContentType=\"application/"
    "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
    "</Types>";

constexpr const char* kRootRelationships =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"word/document.xml\"/>"
    "</Relationships>";

constexpr const char* kWordNamespace =
    "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

// The lines of text: CR LF, LF and a lone CR each end one.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines(1);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      lines.emplace_back();
    } else {
      lines.back() += text[i];
    }
  }
  return lines;
}

const char* LocalName(const pugi::xml_node& n) {
  const char* name = n.name();
  const char* colon = std::strrchr(name, ':');
  return colon ? colon + 1 : name;
}

bool IsElement(const pugi::xml_node& n, const char* local) {
  return n.type() == pugi::node_element && !std::strcmp(LocalName(n), local);
}

// Appends the characters of a text element, each line end in them (CR LF, LF or a lone
// CR, as a character reference may give) as CR LF: the line ends a document's text is
// read with, and that a document written from that text gives back.
void AppendText(std::string_view text, std::string& out) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += "\r\n";
    } else {
      out += text[i];
    }
  }
}

// Adds what node itself stands for; true when its children hold text to collect.
bool TakeNode(const pugi::xml_node& node, std::string& out) {
  if (node.type() != pugi::node_element) return false;
  const char* n = LocalName(node);
  if (!std::strcmp(n, "t")) AppendText(node.text().get(), out);
  else if (!std::strcmp(n, "tab")) out += '\t';
  else if (!std::strcmp(n, "br") || !std::strcmp(n, "cr")) out += "\r\n";
  else  // properties, field codes and deleted text hold no text of the document
    return std::strcmp(n, "pPr") && std::strcmp(n, "rPr") && std::strcmp(n, "instrText") &&
           std::strcmp(n, "delText");
  return false;
}

// The text of the runs under root, each paragraph ended by CR LF, until out holds more
// than limit bytes. The tree is walked without recursion: a hostile document may nest
// elements a million deep.
void CollectText(const pugi::xml_node& root, std::string& out, size_t limit) {
  pugi::xml_node n = root.first_child();
  while (n && out.size() <= limit) {
    if (TakeNode(n, out) && n.first_child()) {
      n = n.first_child();
      continue;
    }
    // n is done, and so is each ancestor whose last child it is.
    for (;;) {
      if (IsElement(n, "p")) out += "\r\n";
      if (n.next_sibling()) {
        n = n.next_sibling();
        break;
      }
      n = n.parent();
      if (n == root) return;
    }
  }
}

bool HasExtension(const std::string& path, const std::string& extension) {
  return path.size() >= extension.size() &&
         EqualText(path.substr(path.size() - extension.size()), extension);
}

// The UTF-8 bytes that surely hold more than maxChars characters (with a byte-order
// mark), when a text has more.
size_t BytesFor(size_t maxChars) {
  constexpr size_t kMax = std::numeric_limits<size_t>::max();
  return maxChars >= (kMax - 8) / 4 ? kMax : 4 * (maxChars + 1) + 3;
}

// text cut to maxChars + 1 characters: longer than the field, which cuts it.
std::string CutAfter(std::string text, size_t maxChars) {
  if (text.size() > maxChars && text.size() - maxChars > 1) text.resize(maxChars + 1);
  return text;
}

// The plain text of the document package in file; at most maxChars + 1 characters.
std::string DocxFileText(platform::File& file, const std::string& label, size_t maxChars) {
  ZipPackage zip(file, label);
  return DocxText(zip, label, BytesFor(maxChars));
}

// UTF-8 text (a byte-order mark dropped, LF made CR LF, the last line end dropped) as
// Windows-1252.
std::string PlainText(std::string utf8) {
  if (utf8.compare(0, 3, "\xEF\xBB\xBF") == 0) utf8.erase(0, 3);
  std::string text = LineBreaksAsCrLf(Utf8ToCp1252(utf8));
  if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0)
    text.resize(text.size() - 2);
  return text;
}

}  // namespace

std::string DocumentFileName(const std::string& table) { return Trim(table) + ".docx"; }

std::string DocxBytes(const std::string& text) {
  pugi::xml_document doc;
  pugi::xml_node decl = doc.append_child(pugi::node_declaration);
  decl.append_attribute("version") = "1.0";
  decl.append_attribute("encoding") = "UTF-8";
  decl.append_attribute("standalone") = "yes";
  pugi::xml_node root = doc.append_child("w:document");
  root.append_attribute("xmlns:w") = kWordNamespace;
  pugi::xml_node body = root.append_child("w:body");
  for (const std::string& line : Lines(text)) {
    pugi::xml_node run = body.append_child("w:p").append_child("w:r");
    size_t from = 0;
    while (from <= line.size()) {
      size_t tab = line.find('\t', from);
      if (tab == std::string::npos) tab = line.size();
      if (tab > from) {
        pugi::xml_node t = run.append_child("w:t");
        t.append_attribute("xml:space") = "preserve";
        t.text() = Cp1252ToUtf8(line.substr(from, tab - from)).c_str();
      }
      if (tab < line.size()) run.append_child("w:tab");
      from = tab + 1;
    }
  }
  std::ostringstream xml;
  doc.save(xml, "", pugi::format_raw, pugi::encoding_utf8);
  return BuildZip({{"[Content_Types].xml", kContentTypes},
                   {"_rels/.rels", kRootRelationships},
                   {"word/document.xml", xml.str()}});
}

std::string DocxText(const std::string& bytes, const std::string& label) {
  ZipPackage zip(bytes, label);
  return DocxText(zip, label, std::numeric_limits<size_t>::max());
}

std::string DocxText(const ZipPackage& zip, const std::string& label, size_t limit) {
  const std::string xml = zip.Read("word/document.xml", kMaxWorkbookPartBytes);
  pugi::xml_document doc;
  const pugi::xml_parse_result r =
      doc.load_buffer(xml.data(), xml.size(), pugi::parse_default | pugi::parse_ws_pcdata_single);
  if (!r) throw WorkbookError(label + ": the document is no XML (" + r.description() + ")");
  pugi::xml_node body;
  for (pugi::xml_node c : doc.document_element().children())
    if (!std::strcmp(LocalName(c), "body")) body = c;
  std::string out;
  CollectText(body, out, limit);
  if (out.size() >= 2 && out.compare(out.size() - 2, 2, "\r\n") == 0) out.resize(out.size() - 2);
  return Utf8ToCp1252(out);
}

std::optional<std::string> ExportWord(Session& s, const std::string& tableName,
                                      const std::string& text, const std::string& macroText,
                                      const std::string& procedure, const OfficeOptions& office) {
  s.dialogs().Status(s.T(Msg::WaitText));
  const std::string path = s.PathIn(s.PersDataFolder, DocumentFileName(tableName));
  const std::string bytes = DocxBytes(text);
  {
    std::unique_ptr<platform::File> previous;
    if (s.fs().FileExists(path)) previous = s.fs().Open(path, platform::OpenMode::kReadWrite);
    FileRewrite rewrite(s.fs(), path);
    rewrite.file().WriteString(0, bytes);
    rewrite.Commit(previous.get());
  }
  if (!macroText.empty()) {
    const OfficeOutcome outcome = RunOfficeMacro(path, macroText, procedure, office);
    if (!outcome.ok()) {
      // The suite missing, the macro stopped at the time limit, or its own error text.
      std::string message = s.T(Msg::ErrorOpeningWord);
      if (outcome.kind == OfficeOutcome::Kind::kTimedOut)
        message = s.T(Msg::MacroTimedOut) + procedure;
      else if (outcome.kind == OfficeOutcome::Kind::kFailed)
        message = s.T(Msg::MacroFailed) + procedure + "\r" + Utf8ToCp1252(outcome.message);
      s.dialogs().Status("");
      s.dialogs().Message(message, s.ProgramTitle());
      return std::nullopt;
    }
  }
  s.dialogs().Status(s.T(Msg::ExportFolderIs) + Utf8ToCp1252(s.PersDataFolder));
  return path;
}

std::string EnsureDocument(Session& s, const std::string& tableName) {
  const std::string path = s.PathIn(s.PersDataFolder, DocumentFileName(tableName));
  if (!s.fs().FileExists(path)) {
    FileRewrite rewrite(s.fs(), path);
    rewrite.file().WriteString(0, DocxBytes(""));
    rewrite.Commit(nullptr);
  }
  return path;
}

std::optional<std::string> ImportWord(Session& s, const std::string& tableName,
                                      const WordImportSettled& settled, const OfficeOptions& office,
                                      size_t maxChars) {
  const std::string documentName = DocumentFileName(tableName);
  bool useDefault = settled.source && settled.file.empty();
  if (!settled.source) {
    const std::string question = s.T(Msg::ConfirmImportWord) + documentName + "\r" +
                                 s.T(Msg::StoredInFolder) + Utf8ToCp1252(s.PersDataFolder) +
                                 s.T(Msg::OrOtherTextFile) + "\r\r" + s.T(Msg::WordFormatLost);
    const Answer a = s.dialogs().Question(question, s.T(Msg::TableTitle) + tableName,
                                          Buttons::YesNoCancel, QuestionKind::Choice);
    if (a == Answer::Cancel) return std::nullopt;
    useDefault = a == Answer::Yes;
  }
  std::string path = settled.file;
  if (useDefault) {
    path = s.PathIn(s.PersDataFolder, documentName);
    if (!s.fs().FileExists(path)) {
      s.dialogs().Message(s.T(Msg::WordFilePrefix) + documentName + "\r" +
                              s.T(Msg::NotFoundInFolder) + Utf8ToCp1252(s.PersDataFolder),
                          s.ProgramTitle());
      return std::nullopt;
    }
  } else if (!settled.source) {
    const std::optional<std::string> chosen =
        s.dialogs().ChooseFile(s.T(Msg::ChooseDocument), s.PersDataFolder,
                               "Documents (*.docx *.odt *.doc *.rtf *.txt);;All files (*)");
    if (!chosen || chosen->empty()) return std::nullopt;
    path = *chosen;
  }
  // Told from what stands at the name, never by opening it: a FIFO would be waited on.
  const platform::PathKind kind = s.fs().KindOf(path);
  if (kind != platform::PathKind::kFile) {
    s.dialogs().Message(
        s.T(Msg::WordFilePrefix) + Utf8ToCp1252(path) + "\r" +
            s.T(kind == platform::PathKind::kMissing ? Msg::ErrFileNotFound : Msg::NotARegularFile),
        s.ProgramTitle());
    return std::nullopt;
  }
  s.dialogs().Status(s.T(Msg::WaitText));
  std::optional<std::string> text;
  if (HasExtension(path, ".docx")) {
    try {
      const std::unique_ptr<platform::File> file = s.fs().Open(path, platform::OpenMode::kRead);
      text = CutAfter(DocxFileText(*file, path, maxChars), maxChars);
    } catch (const WorkbookError& e) {
      s.dialogs().Message(
          s.T(Msg::DocumentUnreadable) + Utf8ToCp1252(path) + "\r" + Utf8ToCp1252(e.what()),
          s.ProgramTitle());
    }
  } else if (HasExtension(path, ".txt")) {
    text = CutAfter(PlainText(ReadFileStart(s.fs(), path, BytesFor(maxChars))), maxChars);
  } else {
    ConvertedFile converted;
    const OfficeOutcome outcome = ConvertWithOffice(path, "txt:Text", converted, office);
    if (outcome.ok() && !converted.path().empty()) {
      text = CutAfter(PlainText(ReadFileStart(s.fs(), converted.path(), BytesFor(maxChars))),
                      maxChars);
    } else {
      std::string message = s.T(Msg::ErrorOpeningWord);
      if (outcome.kind != OfficeOutcome::Kind::kNotStarted && !outcome.message.empty())
        message += "\r" + Utf8ToCp1252(outcome.message);
      s.dialogs().Message(message, s.ProgramTitle());
    }
  }
  s.dialogs().Status("");
  return text;
}

}  // namespace kelmora
