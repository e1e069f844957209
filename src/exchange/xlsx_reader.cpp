#include "exchange/xlsx_reader.h"

#include <expat.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <memory>

#include <pugixml.hpp>

#include "exchange/zip_package.h"
#include "platform/file_system.h"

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

// The elements the streamed parts are made of; the others are kOther.
enum class Element { kOther, kSheetData, kRow, kC, kV, kIs, kSi, kR, kT };

Element ElementOf(const char* qualified) {
  const char* colon = std::strrchr(qualified, ':');
  const char* local = colon ? colon + 1 : qualified;
  static const struct {
    const char* name;
    Element element;
  } kNames[] = {{"sheetData", Element::kSheetData},
                {"row", Element::kRow},
                {"c", Element::kC},
                {"v", Element::kV},
                {"is", Element::kIs},
                {"si", Element::kSi},
                {"r", Element::kR},
                {"t", Element::kT}};
  for (const auto& n : kNames)
    if (std::strcmp(local, n.name) == 0) return n.element;
  return Element::kOther;
}

// An attribute's value by its exact name among expat's name/value pairs; null when absent.
const char* AttributeOf(const char** attributes, const char* name) {
  for (; attributes[0] != nullptr; attributes += 2)
    if (std::strcmp(attributes[0], name) == 0) return attributes[1];
  return nullptr;
}

unsigned long long UnsignedOf(const char* text) {
  return text == nullptr ? 0 : std::strtoull(text, nullptr, 10);
}

// A part parsed by expat as it streams out of the package: the handler sees each
// element's start and end with the path of elements above it, and the character data.
// An exception of the handler stops the parser and is raised again by Parse.
class XmlStream {
 public:
  class Handler {
   public:
    virtual ~Handler() = default;
    // path: the elements from the root down to the one started or ended (included).
    virtual void Start(const std::vector<Element>& path, const char** attributes) = 0;
    virtual void End(const std::vector<Element>& path) = 0;
    virtual void Text(const std::vector<Element>& path, std::string_view text) = 0;
    // False once the reading is to stop.
    virtual bool More() const { return true; }
  };

  XmlStream(Handler& handler) : handler_(handler), parser_(XML_ParserCreate(nullptr)) {
    if (parser_ == nullptr) throw std::bad_alloc();
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, &XmlStream::OnStart, &XmlStream::OnEnd);
    XML_SetCharacterDataHandler(parser_, &XmlStream::OnText);
  }
  ~XmlStream() { XML_ParserFree(parser_); }
  XmlStream(const XmlStream&) = delete;
  XmlStream& operator=(const XmlStream&) = delete;

  // Parses the part, at most maxBytes of it; what is wrong in it throws WorkbookError.
  void Parse(const ZipPackage& zip, const std::string& label, const std::string& part,
             uint64_t maxBytes) {
    bool any = false;
    zip.Stream(part, maxBytes, [&](std::string_view chunk) {
      any = true;
      Feed(label, part, chunk.data(), chunk.size(), false);
      return handler_.More();
    });
    if (!handler_.More()) return;
    if (!any) throw WorkbookError(label + ": the part " + part + " is empty");
    Feed(label, part, "", 0, true);
  }

 private:
  void Feed(const std::string& label, const std::string& part, const char* data, size_t n,
            bool last) {
    const XML_Status status = XML_Parse(parser_, data, static_cast<int>(n), last);
    if (error_) std::rethrow_exception(error_);
    if (status == XML_STATUS_ERROR && handler_.More())
      throw WorkbookError(label + ": the part " + part + " is no XML (" +
                          XML_ErrorString(XML_GetErrorCode(parser_)) + ")");
  }
  template <typename Call>
  void Guarded(Call call) {
    if (error_) return;
    try {
      call();
      if (!handler_.More()) XML_StopParser(parser_, XML_FALSE);
    } catch (...) {
      error_ = std::current_exception();
      XML_StopParser(parser_, XML_FALSE);
    }
  }
  static void OnStart(void* self, const char* name, const char** attributes) {
    auto& me = *static_cast<XmlStream*>(self);
    me.Guarded([&] {
      me.path_.push_back(ElementOf(name));
      me.handler_.Start(me.path_, attributes);
    });
  }
  static void OnEnd(void* self, const char* /*name*/) {
    auto& me = *static_cast<XmlStream*>(self);
    me.Guarded([&] {
      me.handler_.End(me.path_);
      me.path_.pop_back();
    });
  }
  static void OnText(void* self, const char* text, int n) {
    auto& me = *static_cast<XmlStream*>(self);
    me.Guarded([&] { me.handler_.Text(me.path_, std::string_view(text, static_cast<size_t>(n))); });
  }

  Handler& handler_;
  XML_Parser parser_;
  std::vector<Element> path_;
  std::exception_ptr error_;
};

// The element at depth from the end of path (0 the last one); kOther above the root.
Element Up(const std::vector<Element>& path, size_t depth) {
  return depth < path.size() ? path[path.size() - 1 - depth] : Element::kOther;
}

// True when the t element that ends path is text of the string item or inline string
// item (an si or is): its own t, or the t of one of its rich runs; phonetic runs are left
// out.
bool ItemTextElement(const std::vector<Element>& path, Element item) {
  if (Up(path, 0) != Element::kT) return false;
  return Up(path, 1) == item || (Up(path, 1) == Element::kR && Up(path, 2) == item);
}

class Reader : private XmlStream::Handler {
 public:
  Reader(platform::File& file, const std::string& label, const WorkbookLimits& limits)
      : zip_(file, label), label_(label), limits_(limits) {}

  void Read(const SheetRowSink& sink) {
    const std::string workbook = OfficeDocument();
    pugi::xml_document wb;
    Parse(workbook, wb);
    const pugi::xml_node root = wb.document_element();
    const std::string sheetPath = SheetPath(root, workbook);
    ReadSharedStrings();
    ReadStyles();
    sink_ = &sink;
    inSharedStrings_ = false;
    XmlStream sheet(*this);
    sheet.Parse(zip_, label_, sheetPath, limits_.sheetBytes);
  }

 private:
  void Parse(const std::string& part, pugi::xml_document& doc) {
    const std::string bytes = zip_.Read(part, limits_.partBytes);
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

  // The shared strings, streamed: each item's text in order.
  void ReadSharedStrings() {
    const std::string part = RelatedPart("/sharedStrings");
    if (part.empty() || !zip_.Has(part)) return;
    inSharedStrings_ = true;
    XmlStream strings(*this);
    strings.Parse(zip_, label_, part, limits_.partBytes);
  }

  void ReadStyles() {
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

  // The handler of the two streamed parts. The shared strings: an si item is the root's
  // child. The sheet: a row is a child of sheetData, a cell of a row, its value (v) or
  // inline string (is) of the cell.
  void Start(const std::vector<Element>& path, const char** attributes) override {
    if (stopped_) return;
    const Element e = Up(path, 0);
    if (inSharedStrings_) {
      if (e == Element::kSi && path.size() == 2) item_.clear();
      return;
    }
    if (e == Element::kRow && Up(path, 1) == Element::kSheetData && path.size() == 3) {
      StartRow(attributes);
    } else if (e == Element::kC && Up(path, 1) == Element::kRow && inRow_) {
      StartCell(attributes);
    } else if (e == Element::kV && Up(path, 1) == Element::kC && inCell_) {
      inValue_ = !hasValue_;  // the first v counts
      hasValue_ = true;
    } else if (e == Element::kIs && Up(path, 1) == Element::kC && inCell_) {
      hasInline_ = true;
    }
  }

  void Text(const std::vector<Element>& path, std::string_view text) override {
    if (stopped_) return;
    if (inSharedStrings_) {
      if (ItemTextElement(path, Element::kSi)) item_.append(text);
    } else if (inValue_ && Up(path, 0) == Element::kV) {
      value_.append(text);
    } else if (inCell_ && ItemTextElement(path, Element::kIs)) {
      item_.append(text);
    }
  }

  void End(const std::vector<Element>& path) override {
    if (stopped_) return;
    const Element e = Up(path, 0);
    if (inSharedStrings_) {
      if (e == Element::kSi && path.size() == 2) {
        strings_.push_back(Unescape(item_));
      }
      return;
    }
    if (e == Element::kV && inValue_) {
      inValue_ = false;
    } else if (e == Element::kC && Up(path, 1) == Element::kRow && inCell_) {
      EndCell();
    } else if (e == Element::kRow && Up(path, 1) == Element::kSheetData && inRow_) {
      inRow_ = false;
      if (!(*sink_)(row_)) stopped_ = true;
    }
  }

  bool More() const override { return !stopped_; }

  void StartRow(const char** attributes) {
    size_t r = UnsignedOf(AttributeOf(attributes, "r"));
    r = r == 0 ? nextRow_ : r - 1;
    if (r < nextRow_ || r > (size_t{1} << 20))
      throw WorkbookError(label_ + ": the sheet's rows are out of order");
    nextRow_ = r + 1;
    inRow_ = true;
    row_.index = r;
    row_.cells.clear();
    held_ = 0;
    nextColumn_ = 0;
  }

  void StartCell(const char** attributes) {
    const char* ref = AttributeOf(attributes, "r");
    const long column = ref ? ColumnOf(ref) : static_cast<long>(nextColumn_);
    if (column < 0 || static_cast<size_t>(column) < nextColumn_ ||
        static_cast<size_t>(column) >= kSheetColumns)
      throw WorkbookError(label_ + ": a cell reference of the sheet is wrong");
    nextColumn_ = static_cast<size_t>(column) + 1;
    const char* type = AttributeOf(attributes, "t");
    type_ = type ? type : "";
    style_ = UnsignedOf(AttributeOf(attributes, "s"));
    inCell_ = true;
    inValue_ = hasValue_ = hasInline_ = false;
    value_.clear();
    item_.clear();
  }

  void EndCell() {
    inCell_ = false;
    SheetCell cell = Cell();
    if (cell.kind == SheetCell::Kind::kEmpty || nextColumn_ > limits_.columns) return;
    // A cell far to the right holds every empty cell before it; a shared string is held
    // once for every cell that names it.
    held_ += (nextColumn_ - row_.cells.size()) * sizeof(SheetCell) + cell.text.size();
    if (held_ > 2 * limits_.partBytes) HeldTooMuch("a row of the sheet");
    row_.cells.resize(nextColumn_);
    row_.cells.back() = std::move(cell);
  }

  SheetCell Cell() const {
    SheetCell cell;
    if (type_ == "s") {
      const size_t index = UnsignedOf(value_.c_str());
      if (!hasValue_ || index >= strings_.size())
        throw WorkbookError(label_ + ": a cell names a shared string that does not exist");
      cell.kind = SheetCell::Kind::kText;
      cell.text = strings_[index];
    } else if (type_ == "inlineStr") {
      if (hasInline_) {
        cell.kind = SheetCell::Kind::kText;
        cell.text = Unescape(item_);
      }
    } else if (type_ == "str") {
      if (hasValue_) {
        cell.kind = SheetCell::Kind::kText;
        cell.text = Unescape(value_);
      }
    } else if (type_ == "b") {
      if (hasValue_) {
        cell.kind = SheetCell::Kind::kBoolean;
        cell.number = std::strtol(value_.c_str(), nullptr, 10) != 0 ? 1 : 0;
      }
    } else if (type_ == "e") {
      cell.kind = SheetCell::Kind::kError;
      if (hasValue_) cell.text = Unescape(value_);
    } else if (hasValue_ && !value_.empty()) {
      double d = 0;
      if (!ParseDouble(value_.c_str(), d))
        throw WorkbookError(label_ + ": a number cell holds \"" + value_.substr(0, 40) + "\"");
      cell.kind = style_ < dateStyles_.size() && dateStyles_[style_] ? SheetCell::Kind::kDate
                                                                     : SheetCell::Kind::kNumber;
      cell.number = d;
    }
    return cell;
  }

  [[noreturn]] void HeldTooMuch(const std::string& what) const {
    throw WorkbookError(label_ + ": " + what + " takes more than " +
                        std::to_string((2 * limits_.partBytes + (1 << 20) - 1) >> 20) +
                        " MiB of memory");
  }

  ZipPackage zip_;
  std::string label_;
  WorkbookLimits limits_;
  std::map<std::string, std::string> rels_;
  std::vector<std::string> strings_;
  std::vector<bool> dateStyles_;

  // The streaming: which part, the row being read and the cell being read in it.
  const SheetRowSink* sink_ = nullptr;
  bool inSharedStrings_ = false;
  bool stopped_ = false;
  std::string item_;  // the text of the string item being read
  size_t nextRow_ = 0;
  bool inRow_ = false;
  SheetRow row_;
  size_t held_ = 0;  // bytes of the row's cells and texts
  size_t nextColumn_ = 0;
  bool inCell_ = false, inValue_ = false, hasValue_ = false, hasInline_ = false;
  std::string type_, value_;
  size_t style_ = 0;
};

// The error of a sheet whose cells, held together, would take more than twice cap.
[[noreturn]] void SheetTooLarge(const std::string& label, size_t cap) {
  throw WorkbookError(label + ": the sheet takes more than " +
                      std::to_string((2 * cap + (1 << 20) - 1) >> 20) + " MiB of memory");
}

}  // namespace

const SheetCell& SheetRow::At(size_t column) const {
  static const SheetCell kEmpty;
  return column < cells.size() ? cells[column] : kEmpty;
}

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

void ReadWorkbookRows(platform::FileSystem& fs, const std::string& path, const SheetRowSink& sink,
                      const WorkbookLimits& limits) {
  const std::unique_ptr<platform::File> file = fs.Open(path, platform::OpenMode::kRead);
  Reader reader(*file, path, limits);
  reader.Read(sink);
}

Sheet ReadWorkbookSheet(platform::FileSystem& fs, const std::string& path, size_t maxPartBytes) {
  Sheet sheet;
  size_t held = 0;
  WorkbookLimits limits;
  limits.partBytes = maxPartBytes;
  limits.sheetBytes = maxPartBytes;
  ReadWorkbookRows(
      fs, path,
      [&](const SheetRow& row) {
        // The rows before it that the sheet left out are held as empty ones.
        held += (row.index + 1 - sheet.rows.size()) * sizeof(std::vector<SheetCell>) +
                row.cells.size() * sizeof(SheetCell);
        for (const SheetCell& c : row.cells) held += c.text.size();
        if (held > 2 * maxPartBytes) SheetTooLarge(path, maxPartBytes);
        sheet.rows.resize(row.index + 1);
        sheet.rows.back() = row.cells;
        return true;
      },
      limits);
  return sheet;
}

}  // namespace kelmora
