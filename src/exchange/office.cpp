/*
 * Runs the office suite as a child process for two jobs: converting a file with its --convert-to
 * switch, and running a Basic macro inside a document through a Python script the suite loads from
 * its user profile. Each call first checks that the program can be found, then makes a
 * ScratchFolder whose "profile" subfolder becomes the suite's user installation, so the run has
 * settings of its own and the folder is removed when the call returns. The macro run hands its
 * inputs to the script through a JSON job file named in KELMORA_JOB and reads the result back from
 * a status file the script writes: "ok", or "error" and a reason on the next line. ConvertedFile
 * ties a conversion to a private folder that its destructor removes.
 */
#include "exchange/office.h"

#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/process.h"

namespace kelmora {
namespace {

// The script the suite runs inside its private profile. It opens the document hidden,
// runs the macro through the document's own script provider (so that ThisComponent is the
// document and compile errors surface), recalculates, stores, writes the status file and
// always ends the suite.
constexpr std::string_view kRunnerScript = R"PY(import json
import os

import uno
from com.sun.star.beans import PropertyValue

FILTERS = {
    ".xlsx": "Calc MS Excel 2007 XML", ".ods": "calc8", ".xls": "MS Excel 97",
    ".docx": "MS Word 2007 XML", ".odt": "writer8", ".doc": "MS Word 97",
    ".rtf": "Rich Text Format",
}


WRAPPER = """
Function KelmoraRunMacro() As String
  On Error GoTo KelmoraFailed
  %s
  KelmoraRunMacro = "KELMORA-OK"
  Exit Function
KelmoraFailed:
  KelmoraRunMacro = "KELMORA-ERROR " & Error$
End Function
"""


def _prop(name, value):
    p = PropertyValue()
    p.Name = name
    p.Value = value
    return p


def _describe(e):
    text = getattr(e, "Message", "") or str(e) or type(e).__name__
    return text.strip()


def _status(path, text):
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def run(*args):
    job = None
    desktop = XSCRIPTCONTEXT.getDesktop()
    doc = None
    try:
        with open(os.environ["KELMORA_JOB"], encoding="utf-8") as f:
            job = json.load(f)
        url = uno.systemPathToFileUrl(job["document"])
        doc = desktop.loadComponentFromURL(
            url, "_blank", 0, (_prop("Hidden", True), _prop("MacroExecutionMode", 4)))
        if doc is None:
            raise RuntimeError("the file cannot be opened: " + job["document"])
        failure = ""
        if job["macro"]:
            libraries = doc.BasicLibraries
            if not libraries.hasByName("Standard"):
                libraries.createLibrary("Standard")
            library = libraries.getByName("Standard")
            module = "KelmoraMacro"
            if library.hasByName(module):
                library.removeByName(module)
            # The procedure is called by a function appended to the module, which catches
            # its run-time errors; a module that does not compile never runs the function.
            library.insertByName(module, job["macro"] + WRAPPER % job["procedure"])
            try:
                script = doc.getScriptProvider().getScript(
                    "vnd.sun.star.script:Standard.%s.KelmoraRunMacro"
                    "?language=Basic&location=document" % module)
                said = script.invoke((), (), ())[0]
                if not isinstance(said, str) or not said.startswith("KELMORA-"):
                    failure = "the macro does not compile (syntax error)"
                elif said.startswith("KELMORA-ERROR "):
                    failure = said[len("KELMORA-ERROR "):]
            except Exception as e:
                failure = _describe(e)
            finally:
                if library.hasByName(module):
                    library.removeByName(module)
        if failure:
            _status(job["status"], "error\n" + failure)
            return
        if hasattr(doc, "calculateAll"):
            doc.calculateAll()
        extension = os.path.splitext(job["document"])[1].lower()
        properties = [_prop("Overwrite", True)]
        if extension in FILTERS:
            properties.append(_prop("FilterName", FILTERS[extension]))
        doc.storeToURL(url, tuple(properties))
        _status(job["status"], "ok\n")
    except Exception as e:
        if job:
            _status(job["status"], "error\n" + _describe(e))
    finally:
        try:
            if doc is not None:
                doc.close(True)
        except Exception:
            pass
        desktop.terminate()
)PY";

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (const char ch : text) {
    // Unsigned, so bytes from 0x80 up are large values and reach the pass-through branch instead
    // of passing the c < 0x20 test as negative numbers.
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          static const char* kHex = "0123456789abcdef";
          out += "\\u00";
          // High nibble first, then low: byte 0x1f gives "1f".
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += ch;
        }
    }
  }
  return out + "\"";
}

// The suite's fixed switches, with a profile of its own in folder.
std::vector<std::string> OfficeCommand(const OfficeOptions& options, const std::string& folder) {
  // Folder is joined to "profile" with no separator, so it must end in "/". RunOfficeMacro writes
  // its script under the same profile folder, which is how the suite finds it as a user script.
  return {options.program, "--headless",
          "--invisible",   "--norestore",
          "--nologo",      "--nodefault",
          "--nolockcheck", "-env:UserInstallation=file://" + folder + "profile"};
}

// A private folder for one run, removed when the run ends.
class ScratchFolder {
 public:
  // An empty path means the folder could not be made; each caller checks path() before using it,
  // and the destructor then removes nothing.
  ScratchFolder() : path_(platform::MakePrivateFolder("kelmora-office-")) {}
  ~ScratchFolder() {
    if (!path_.empty()) platform::RemoveFolderTree(path_);
  }
  // Copies are deleted so that two objects never remove the same tree.
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

OfficeOutcome Outcome(OfficeOutcome::Kind kind, std::string message) {
  OfficeOutcome o;
  o.kind = kind;
  o.message = std::move(message);
  return o;
}

// Rounds up to whole seconds, so a limit is never shown as shorter than it is: 120000 gives "120",
// 1500 gives "2", 1 gives "1".
std::string Seconds(int ms) { return std::to_string((ms + 999) / 1000); }

// Only "/" counts as a separator; a path without one is returned whole.
std::string FileNamePart(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Unset or empty variables keep the defaults. The timeout is read as decimal seconds and taken
// only above 0 and below a day, which also keeps seconds * 1000 inside an int: "30" gives 30000
// ms, while "abc", "0" or "90000" leave 120000.
OfficeOptions OfficeOptionsFromEnvironment() {
  OfficeOptions options;
  if (const char* program = std::getenv("KELMORA_OFFICE"); program && *program)
    options.program = program;
  if (const char* limit = std::getenv("KELMORA_OFFICE_TIMEOUT"); limit && *limit) {
    const long seconds = std::strtol(limit, nullptr, 10);
    if (seconds > 0 && seconds < 24 * 3600) options.timeoutMs = static_cast<int>(seconds * 1000);
  }
  return options;
}

OfficeOutcome ConvertWithOffice(const std::string& inputPath, const std::string& filter,
                                const std::string& outputFolder, std::string& outputPath,
                                const OfficeOptions& options) {
  const std::string input = inputPath;  // outputPath may be the same string
  // Cleared first, so that every failing return leaves outputPath empty.
  outputPath.clear();
  // A program that cannot be found is kNotStarted; one found but unable to start is kFailed below.
  if (platform::FindProgram(options.program).empty())
    return Outcome(OfficeOutcome::Kind::kNotStarted, options.program + " was not found");
  ScratchFolder scratch;
  if (scratch.path().empty())
    return Outcome(OfficeOutcome::Kind::kFailed, "no temporary folder for the office suite");
  std::vector<std::string> argv = OfficeCommand(options, scratch.path());
  argv.insert(argv.end(), {"--convert-to", filter, "--outdir", outputFolder, input});
  const platform::ProcessResult run =
      platform::RunProcess(argv, options.timeoutMs, {}, platform::ChildEnvironment::kOwn);
  if (!run.started)
    return Outcome(OfficeOutcome::Kind::kFailed, options.program + " could not be started");
  // The timeout is checked before the output file, so a killed run is reported as kTimedOut even
  // if a partial file was left behind.
  if (run.timedOut)
    return Outcome(OfficeOutcome::Kind::kTimedOut,
                   "The conversion of " + FileNamePart(input) + " took more than " +
                       Seconds(options.timeoutMs) + " seconds and was stopped.");
  // The expected output is the input's base name with its last extension replaced by the filter's
  // text before ":". For "/d/sales.v2.ods" and "csv:Text - txt - csv (StarCalc):44,34,76" this is
  // folder + "sales.v2.csv". The dot > 0 test keeps a name such as ".data" whole.
  std::string name = FileNamePart(input);
  if (const size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.resize(dot);
  const std::string extension = filter.substr(0, filter.find(':'));
  std::string folder = outputFolder;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  const std::string made = folder + name + "." + extension;
  // A nonzero exit code or a missing file is a failure; the suite's own output is appended to the
  // message when there is any.
  if (run.exitCode != 0 || !platform::ScratchFileExists(made))
    return Outcome(OfficeOutcome::Kind::kFailed, "The conversion of " + FileNamePart(input) +
                                                     " failed." +
                                                     (run.output.empty() ? "" : " " + run.output));
  outputPath = made;
  return Outcome(OfficeOutcome::Kind::kDone, "");
}

// Removes the whole conversion folder, and the file made in it with it.
ConvertedFile::~ConvertedFile() {
  if (!folder_.empty()) platform::RemoveFolderTree(folder_);
}

// Drops any earlier conversion's folder and makes a new one, so a reused ConvertedFile never holds
// files of two runs. path_ is cleared here and again by the inner call, so it stays "" on every
// failure.
OfficeOutcome ConvertWithOffice(const std::string& input, const std::string& filter,
                                ConvertedFile& output, const OfficeOptions& options) {
  if (!output.folder_.empty()) platform::RemoveFolderTree(output.folder_);
  output.path_.clear();
  output.folder_ = platform::MakePrivateFolder("kelmora-converted-");
  if (output.folder_.empty())
    return Outcome(OfficeOutcome::Kind::kFailed, "no temporary folder for the office suite");
  return ConvertWithOffice(input, filter, output.folder_, output.path_, options);
}

OfficeOutcome RunOfficeMacro(const std::string& document, const std::string& macroText,
                             const std::string& procedure, const OfficeOptions& options) {
  if (platform::FindProgram(options.program).empty())
    return Outcome(OfficeOutcome::Kind::kNotStarted, options.program + " was not found");
  ScratchFolder scratch;
  if (scratch.path().empty())
    return Outcome(OfficeOutcome::Kind::kFailed, "no temporary folder for the office suite");
  const std::string& folder = scratch.path();
  // The status and job files sit in the scratch folder, so they are removed with it after the
  // status has been read.
  const std::string status = folder + "status.txt";
  const std::string job = folder + "job.json";
  // For example {"document": "/d/a.ods", "macro": "Sub Main ...", "procedure": "Main", "status":
  // "<scratch>status.txt"}, the keys run() reads.
  const std::string jobText =
      "{\"document\": " + JsonString(document) + ", \"macro\": " + JsonString(macroText) +
      ", \"procedure\": " + JsonString(procedure) + ", \"status\": " + JsonString(status) + "}\n";
  // Both files must exist before the suite starts. The script path lies under
  // profile/user/Scripts/python, matching the UserInstallation that OfficeCommand passes.
  if (!platform::WriteScratchFile(folder + "profile/user/Scripts/python/kelmora_run.py",
                                  std::string(kRunnerScript)) ||
      !platform::WriteScratchFile(job, jobText))
    return Outcome(OfficeOutcome::Kind::kFailed, "the office suite's files cannot be written");

  std::vector<std::string> argv = OfficeCommand(options, folder);
  // This script URL as the only document argument makes the suite call run() from the user
  // profile's kelmora_run.py; the script ends the suite itself in its finally block.
  argv.push_back("vnd.sun.star.script:kelmora_run.py$run?language=Python&location=user");
  const platform::ProcessResult run = platform::RunProcess(
      argv, options.timeoutMs, {"KELMORA_JOB=" + job}, platform::ChildEnvironment::kOwn);
  if (!run.started)
    return Outcome(OfficeOutcome::Kind::kFailed, options.program + " could not be started");
  // Read whatever the exit code: the status file, not the exit code, decides the outcome.
  const std::optional<std::string> said = platform::ReadScratchFile(status);
  // A timeout counts only when no status was written; a status written before the kill still
  // decides the result.
  if (run.timedOut && !said)
    return Outcome(
        OfficeOutcome::Kind::kTimedOut,
        (procedure.empty() ? std::string("The office suite") : "The macro " + procedure) +
            " ran for more than " + Seconds(options.timeoutMs) + " seconds and was stopped.");
  // It started and did not run the work: a failure, with what it said (never "not found").
  if (!said)
    return Outcome(OfficeOutcome::Kind::kFailed,
                   "the office suite ended without running" +
                       (run.output.empty() ? std::string() : ": " + run.output));
  // A starts-with test: a status beginning with "ok" is success.
  if (said->rfind("ok", 0) == 0) return Outcome(OfficeOutcome::Kind::kDone, "");
  // The reason is everything after the first line: "error\nthe macro does not compile (syntax
  // error)\n" gives "the macro does not compile (syntax error)" once the loop below strips the
  // trailing LF, CR and blanks. A status with no line break gives an empty reason.
  std::string why =
      said->substr(said->find('\n') == std::string::npos ? said->size() : said->find('\n') + 1);
  while (!why.empty() && (why.back() == '\n' || why.back() == '\r' || why.back() == ' '))
    why.pop_back();
  return Outcome(OfficeOutcome::Kind::kFailed, why);
}

}  // namespace kelmora
