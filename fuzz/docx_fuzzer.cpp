// libFuzzer target: a document (.docx) of arbitrary bytes read for its text, as the
// exchange of a Text field with a document reads it. A file that is no document gives an
// error naming the file; the text read, written as a document and read again, stays the
// same.
//
// Input: the file's bytes or its parts (package_input.h).
//
// With KELMORA_FUZZ_SEED=DIR set, the target writes documents made by the program's own
// document writer into DIR and ends.
#include <cstdint>
#include <string>
#include <string_view>

#include "exchange/docx.h"
#include "exchange/xlsx_reader.h"
#include "exchange/zip_package.h"
#include "fuzz_support.h"
#include "package_input.h"

namespace {

using namespace kelmora;
using fuzz::Expect;

constexpr char kLabel[] = "/tmp/document.docx";

void WriteSeeds(const std::string& folder) {
  const std::string written = DocxBytes("First line\r\n\tTabbed  \xE0 \x80\r\n\r\nlast");
  fuzz::WriteFile(folder + "/lines", fuzz::FileInput(written));
  fuzz::WriteFile(folder + "/empty", fuzz::FileInput(DocxBytes("")));
  // The forms other writers use: runs, breaks, properties, deleted text and tables.
  const std::vector<std::pair<std::string, std::string>> parts = {
      {"word/document.xml",
       "<w:document xmlns:w=\"urn:w\"><w:body><w:p><w:pPr><w:t>no</w:t></w:pPr>"
       "<w:r><w:t>a</w:t><w:br/><w:t xml:space=\"preserve\"> b </w:t></w:r>"
       "<w:ins><w:r><w:t>c</w:t><w:cr/></w:r></w:ins><w:del><w:r><w:delText>x"
       "</w:delText></w:r></w:del></w:p><w:tbl><w:tr><w:tc><w:p><w:r><w:tab/>"
       "</w:r></w:p></w:tc></w:tr></w:tbl></w:body></w:document>"}};
  fuzz::WriteFile(folder + "/runs", fuzz::FileInput(BuildZip(parts)));
  fuzz::WriteFile(folder + "/parts", fuzz::PartsInput(parts));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  if (const char* seed = std::getenv("KELMORA_FUZZ_SEED")) {
    WriteSeeds(seed);
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text;
  try {
    text = DocxText(
        fuzz::PackageOfInput(std::string_view(reinterpret_cast<const char*>(data), size)), kLabel);
  } catch (const WorkbookError& e) {
    Expect(std::string_view(e.what()).substr(0, sizeof kLabel - 1) == kLabel,
           "a document's error names the file");
    return 0;
  }
  Expect(DocxText(DocxBytes(text), kLabel) == text, "a document's text reads back the same");
  return 0;
}
