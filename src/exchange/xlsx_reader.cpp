#include "exchange/xlsx_reader.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <map>

#include <pugixml.hpp>

#include "exchange/zip_package.h"

namespace kelmora {
namespace {

// Parts are read with whitespace kept where it is a text's whole content ("<t> </t>").
constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_ws_pcdata_single;

// An element's name without its namespace prefix.
const char* LocalName(const pugi::xml_node& n) {
  const char* name = n.name();
  const char* colon = std::strrchr(name, ':');
  return colon ? colon + 1 : name;
}
bool Is(const pugi::xml_node& n, const char* local) {
  return std::strcmp(LocalName(n), local) == 0;
}

pugi::xml_node Child(const pugi::xml_node& parent, const char* local) {
  for (pugi::xml_node c : parent.children())
    if (c.type() == pugi::node_element && Is(c, local)) return c;
  return {};
}

// An attribute by its local name (r:id and id alike).
pugi::xml_attribute Attribute(const pugi::xml_node& n, const char* local) {
  for (pugi::xml_attribute a : n.attributes()) {
    const char* name = a.name();
    const char* colon = std::strrchr(name, ':');
    if (std::strcmp(colon ? colon + 1 : name, local) == 0) return a;
  }
  return {};
}

class Reader {
 public:
  Reader(std::string bytes, const std::string& label, size_t maxBytes)
      : zip_(std::move(bytes), label), label_(label), max_(maxBytes) {}

  Sheet Read() {
    const std::string workbook = OfficeDocument();
    pugi::xml_document wb;
    Parse(workbook, wb);
    const pugi::xml_node root = wb.document_element();
    const std::string sheetPath = SheetPath(root, workbook);
    ReadSharedStrings(workbook);
    ReadStyles(workbook);
    pugi::xml_document sheet;
    Parse(sheetPath, sheet);
    return Cells(sheet.document_element());
  }

 private:
  void Parse(const std::string& part, pugi::xml_document& doc) {
    const std::string bytes = zip_.Read(part, max_);
    const pugi::xml_parse_result r = doc.load_buffer(bytes.data(), bytes.size(), kParseOptions);
    if (!r)
      throw WorkbookError(label_ + ": the part " + part + " is no XML (" + r.description() + ")");
    if (!doc.document_element()) throw WorkbookError(label_ + ": the part " + part + " is empty");
  }

  // The relationships of part: Id -> target part name.
  std::map<std::string, std::string> Relationships(const std::string& part, bool* found = nullptr) {
    const size_t slash = part.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : part.substr(0, slash + 1);
    const std::string rels = folder + "_rels/" + part.substr(folder.size()) + ".rels";
    std::map<std::string, std::string> out;
    if (found) *found = zip_.Has(rels);
    if (!zip_.Has(rels)) return out;
    pugi::xml_document doc;
    Parse(rels, doc);
    for (pugi::xml_node r : doc.document_element().children()) {
      if (!Is(r, "Relationship")) continue;
      out[r.attribute("Id").value()] =
          Resolve(folder, r.attribute("Target").value()) + "\n" + r.attribute("Type").value();
    }
    return out;
  }

  // A target relative to folder (or absolute from the package's root) as a part name.
  static std::string Resolve(const std::string& folder, std::string target) {
    std::string path = !target.empty() && target[0] == '/' ? target.substr(1) : folder + target;
    std::vector<std::string> parts;
    size_t from = 0;
    while (from <= path.size()) {
      size_t to = path.find('/', from);
      if (to == std::string::npos) to = path.size();
      const std::string p = path.substr(from, to - from);
      if (p == "..") {
        if (!parts.empty()) parts.pop_back();
      } else if (!p.empty() && p != ".") {
        parts.push_back(p);
      }
      from = to + 1;
    }
    std::string out;
    for (const std::string& p : parts) out += (out.empty() ? "" : "/") + p;
    return out;
  }

  static std::string TargetOf(const std::string& entry) {
    return entry.substr(0, entry.find('\n'));
  }
  static bool TypeEnds(const std::string& entry, const char* suffix) {
    const std::string type = entry.substr(entry.find('\n') + 1);
    const size_t n = std::strlen(suffix);
    return type.size() >= n && type.compare(type.size() - n, n, suffix) == 0;
  }

  std::string OfficeDocument() {
    bool found = false;
    for (const auto& [id, entry] : Relationships("", &found))
      if (TypeEnds(entry, "/officeDocument")) return TargetOf(entry);
    if (zip_.Has("xl/workbook.xml")) return "xl/workbook.xml";
    throw WorkbookError(label_ + ": no workbook in the package");
  }

  std::string SheetPath(const pugi::xml_node& wb, const std::string& workbook) {
    size_t active = 0;
    if (pugi::xml_node views = Child(wb, "bookViews"))
      if (pugi::xml_node view = Child(views, "workbookView"))
        active = view.attribute("activeTab").as_uint(0);
    std::vector<std::string> ids;
    if (pugi::xml_node sheets = Child(wb, "sheets"))
      for (pugi::xml_node sh : sheets.children())
        if (Is(sh, "sheet")) ids.push_back(Attribute(sh, "id").value());
    if (ids.empty()) throw WorkbookError(label_ + ": the workbook has no sheet");
    if (active >= ids.size()) active = 0;
    const auto rels = Relationships(workbook);
    const auto it = rels.find(ids[active]);
    if (it == rels.end()) throw WorkbookError(label_ + ": the sheet's relationship is missing");
    rels_ = rels;
    return TargetOf(it->second);
  }

  // The part of the workbook's relationship of the type ending in suffix; "" when none.
  std::string RelatedPart(const char* suffix) {
    for (const auto& [id, entry] : rels_)
      if (TypeEnds(entry, suffix)) return TargetOf(entry);
    return "";
  }

  // The text of a string item: its <t>, or its rich runs' <t> joined; phonetic runs left out.
  static std::string ItemText(const pugi::xml_node& item) {
    std::string out;
    for (pugi::xml_node c : item.children()) {
      if (Is(c, "t")) out += c.text().get();
      else if (Is(c, "r"))
        if (pugi::xml_node t = Child(c, "t")) out += t.text().get();
    }
    return Unescape(out);
  }

  // _xHHHH_ stands for the character HHHH (control characters such as CR).
  static std::string Unescape(const std::string& s) {
    if (s.find("_x") == std::string::npos) return s;
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
      unsigned code = 0;
      if (s[i] == '_' && i + 6 < s.size() && s[i + 1] == 'x' && s[i + 6] == '_' &&
          std::from_chars(s.data() + i + 2, s.data() + i + 6, code, 16).ptr == s.data() + i + 6) {
        if (code < 0x80) {
          out += static_cast<char>(code);
        } else if (code < 0x800) {
          out += static_cast<char>(0xC0 | (code >> 6));
          out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
          out += static_cast<char>(0xE0 | (code >> 12));
          out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
          out += static_cast<char>(0x80 | (code & 0x3F));
        }
        i += 6;
      } else {
        out += s[i];
      }
    }
    return out;
  }

  void ReadSharedStrings(const std::string& /*workbook*/) {
    std::string part = RelatedPart("/sharedStrings");
    if (part.empty() || !zip_.Has(part)) return;
    pugi::xml_document doc;
    Parse(part, doc);
    for (pugi::xml_node si : doc.document_element().children())
      if (Is(si, "si")) strings_.push_back(ItemText(si));
  }

  void ReadStyles(const std::string& /*workbook*/) {
    std::string part = RelatedPart("/styles");
    if (part.empty() || !zip_.Has(part)) return;
    pugi::xml_document doc;
    Parse(part, doc);
    const pugi::xml_node root = doc.document_element();
    std::map<int, std::string> codes;
    if (pugi::xml_node formats = Child(root, "numFmts"))
      for (pugi::xml_node f : formats.children())
        if (Is(f, "numFmt"))
          codes[f.attribute("numFmtId").as_int()] = f.attribute("formatCode").value();
    if (pugi::xml_node xfs = Child(root, "cellXfs"))
      for (pugi::xml_node xf : xfs.children()) {
        if (!Is(xf, "xf")) continue;
        const int id = xf.attribute("numFmtId").as_int(0);
        const auto code = codes.find(id);
        dateStyles_.push_back(IsDateFormat(id, code == codes.end() ? "" : code->second));
      }
  }

  // "B12" -> column 1 (0-based); -1 when the reference has no letters.
  static long ColumnOf(const char* ref) {
    long c = 0;
    bool any = false;
    for (; *ref; ++ref) {
      char ch = *ref;
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
      if (ch < 'A' || ch > 'Z') break;
      c = c * 26 + (ch - 'A' + 1);
      if (c > 16384) return -1;  // beyond the last column a sheet may have
      any = true;
    }
    return any ? c - 1 : -1;
  }

  static bool ParseDouble(const char* text, double& out) {
    const char* end = text + std::strlen(text);
    while (text < end && (*text == ' ')) ++text;
    const auto r = std::from_chars(text, end, out);
    return r.ec == std::errc() && std::isfinite(out);
  }

  SheetCell Cell(const pugi::xml_node& c) const {
    SheetCell cell;
    const std::string type = c.attribute("t").value();
    const pugi::xml_node v = Child(c, "v");
    const char* value = v.text().get();
    if (type == "s") {
      const size_t index = v.text().as_uint(0);
      if (!v || index >= strings_.size())
        throw WorkbookError(label_ + ": a cell names a shared string that does not exist");
      cell.kind = SheetCell::Kind::kText;
      cell.text = strings_[index];
    } else if (type == "inlineStr") {
      if (pugi::xml_node is = Child(c, "is")) {
        cell.kind = SheetCell::Kind::kText;
        cell.text = ItemText(is);
      }
    } else if (type == "str") {
      if (v) {
        cell.kind = SheetCell::Kind::kText;
        cell.text = Unescape(value);
      }
    } else if (type == "b") {
      if (v) {
        cell.kind = SheetCell::Kind::kBoolean;
        cell.number = v.text().as_int() != 0 ? 1 : 0;
      }
    } else if (type == "e") {
      cell.kind = SheetCell::Kind::kError;
    } else if (v && *value != '\0') {
      double d = 0;
      if (!ParseDouble(value, d))
        throw WorkbookError(label_ + ": a number cell holds \"" + std::string(value).substr(0, 40) +
                            "\"");
      const size_t style = c.attribute("s").as_uint(0);
      cell.kind = style < dateStyles_.size() && dateStyles_[style] ? SheetCell::Kind::kDate
                                                                   : SheetCell::Kind::kNumber;
      cell.number = d;
    }
    return cell;
  }

  // Counts memory the sheet's cells take; past twice the part cap the sheet is refused,
  // since a few bytes of a part can stand for far more cells than they take.
  void Hold(size_t bytes) {
    held_ += bytes;
    if (held_ > 2 * max_)
      throw WorkbookError(label_ + ": the sheet takes more than " +
                          std::to_string((2 * max_ + (1 << 20) - 1) >> 20) + " MiB of memory");
  }

  Sheet Cells(const pugi::xml_node& worksheet) {
    Sheet sheet;
    const pugi::xml_node data = Child(worksheet, "sheetData");
    size_t nextRow = 0;
    for (pugi::xml_node row : data.children()) {
      if (!Is(row, "row")) continue;
      size_t r = row.attribute("r").as_uint(0);
      r = r == 0 ? nextRow : r - 1;
      if (r < nextRow || r > (size_t{1} << 20))
        throw WorkbookError(label_ + ": the sheet's rows are out of order");
      nextRow = r + 1;
      Hold((r + 1 - sheet.rows.size()) * sizeof(std::vector<SheetCell>));
      sheet.rows.resize(r + 1);
      std::vector<SheetCell>& cells = sheet.rows[r];
      size_t nextColumn = 0;
      for (pugi::xml_node c : row.children()) {
        if (!Is(c, "c")) continue;
        const pugi::xml_attribute ref = c.attribute("r");
        long column = ref ? ColumnOf(ref.value()) : static_cast<long>(nextColumn);
        if (column < 0 || static_cast<size_t>(column) < nextColumn)
          throw WorkbookError(label_ + ": a cell reference of the sheet is wrong");
        nextColumn = static_cast<size_t>(column) + 1;
        SheetCell cell = Cell(c);
        if (cell.kind == SheetCell::Kind::kEmpty) continue;
        // A cell far to the right holds every empty cell before it; a shared string is
        // held once for every cell that names it.
        Hold((nextColumn - cells.size()) * sizeof(SheetCell) + cell.text.size());
        cells.resize(nextColumn);
        cells.back() = std::move(cell);
      }
    }
    return sheet;
  }

  ZipPackage zip_;
  std::string label_;
  size_t max_;
  size_t held_ = 0;  // bytes of the sheet's rows, cells and texts
  std::map<std::string, std::string> rels_;
  std::vector<std::string> strings_;
  std::vector<bool> dateStyles_;
};

}  // namespace

const SheetCell& Sheet::At(size_t row, size_t column) const {
  static const SheetCell kEmpty;
  if (row >= rows.size() || column >= rows[row].size()) return kEmpty;
  return rows[row][column];
}

bool IsDateFormat(int formatId, const std::string& code) {
  if (formatId >= 14 && formatId <= 22) return true;
  if (formatId < 164 && code.empty()) return false;
  bool day = false, month = false, year = false, hour = false, second = false;
  for (size_t i = 0; i < code.size(); ++i) {
    const char ch =
        static_cast<char>(code[i] >= 'A' && code[i] <= 'Z' ? code[i] - 'A' + 'a' : code[i]);
    if (ch == '"') {
      const size_t end = code.find('"', i + 1);
      i = end == std::string::npos ? code.size() : end;
    } else if (ch == '\\' || ch == '_' || ch == '*') {
      ++i;
    } else if (ch == '[') {
      const size_t end = code.find(']', i + 1);
      i = end == std::string::npos ? code.size() : end;
    } else if (ch == ';') {
      break;  // the first section decides
    } else {
      day |= ch == 'd';
      month |= ch == 'm';
      year |= ch == 'y';
      hour |= ch == 'h';
      second |= ch == 's';
    }
  }
  return day || year || (month && !hour && !second);
}

Sheet ReadWorkbookSheet(platform::FileSystem& fs, const std::string& path, size_t maxPartBytes) {
  Reader reader(ReadWholeFile(fs, path), path, maxPartBytes);
  return reader.Read();
}

}  // namespace kelmora
