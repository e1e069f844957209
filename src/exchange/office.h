#pragma once
// The office suite (LibreOffice) in the background: converting a spreadsheet or document
// to another format, and running a Basic macro inside a document, which is then
// recalculated and stored. Each run has its own private profile, an environment of its
// own (no Python environment of the caller) and a hard time limit; the suite is killed
// with its whole process group when the limit passes.
#include <string>

namespace kelmora {

struct OfficeOptions {
  std::string program = "soffice";  // name in PATH or a path
  int timeoutMs = 120000;
};
// The options of this run: KELMORA_OFFICE names the program, KELMORA_OFFICE_TIMEOUT the
// limit in seconds.
OfficeOptions OfficeOptionsFromEnvironment();

struct OfficeOutcome {
  enum class Kind {
    kDone,        // the work is done
    kNotStarted,  // the suite is missing: not found where options.program says
    kTimedOut,    // the limit passed; the suite was killed
    kFailed,      // it ran and failed: message says why (a macro's own error text)
  };
  Kind kind = Kind::kDone;
  std::string message;  // UTF-8
  bool ok() const { return kind == Kind::kDone; }
};

// Converts input (UTF-8 path) with a conversion filter such as "xlsx", "csv:Text - txt -
// csv (StarCalc):44,34,76" or "txt:Text" into outputFolder, a folder the caller owns;
// outputPath gets the file made.
OfficeOutcome ConvertWithOffice(const std::string& input, const std::string& filter,
                                const std::string& outputFolder, std::string& outputPath,
                                const OfficeOptions& options);

// A file the office suite made, in a private folder made new for the conversion (never a
// folder other users share) and removed with it.
class ConvertedFile {
 public:
  ConvertedFile() = default;
  ~ConvertedFile();
  ConvertedFile(const ConvertedFile&) = delete;
  ConvertedFile& operator=(const ConvertedFile&) = delete;
  // The file made; "" when there is none.
  const std::string& path() const { return path_; }

 private:
  friend OfficeOutcome ConvertWithOffice(const std::string&, const std::string&, ConvertedFile&,
                                         const OfficeOptions&);
  std::string folder_, path_;
};

// The conversion into a private folder: only a file the suite made there is taken.
OfficeOutcome ConvertWithOffice(const std::string& input, const std::string& filter,
                                ConvertedFile& output, const OfficeOptions& options);

// Opens document (.xlsx, .ods, .docx, .odt, ...) hidden, inserts macroText as a module of
// the document's Standard Basic library, runs procedure (ThisComponent is the document),
// removes the module, recalculates a spreadsheet and stores the document in its own
// format. With an empty macroText the document is only recalculated and stored.
OfficeOutcome RunOfficeMacro(const std::string& document, const std::string& macroText,
                             const std::string& procedure, const OfficeOptions& options);

}  // namespace kelmora
