/*
 * Runs one command-line call against a data folder and returns its exit status. Run wraps RunCall
 * and turns any exception that escapes into a single line on err with exit 1. RunCall answers help
 * and version calls first. Otherwise ParseCall splits the arguments into a Call, the command is
 * looked up in the Commands table, and its validator runs before any folder is touched. It then
 * queues the scripted answers into a ScriptedDialogs that echoes every dialog on err, opens a
 * Session, runs start-up on the folder, discovers tables if the command needs them, and runs the
 * command with a Context.
 */
#include "cli.h"

#include "commands.h"
#include "help.h"

#include <fstream>
#include <iostream>
#include <map>
#include <optional>

#include "common/errors.h"
#include "common/messages.h"
#include "common/scripted_dialogs.h"
#include "common/text.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "startup/discovery.h"
#include "startup/startup.h"
#include "storage/session.h"

namespace kelmora::cli {
namespace {

// The parsed call; answers are queued as the replies to dialogs in the order they were given.
struct Call {
  std::string folder;
  std::vector<std::string> answers;  // UTF-8
  bool yes = false;
  std::string command;
  // The words after the command, each marked literal when it followed "--", so commands take it as
  // a positional word even if it looks like an option.
  std::vector<Word> words;
};

// Whether a word is one of the global options.
bool IsGlobalOption(const std::string& a) {
  return a == "--answer" || a == "--answers-file" || a == "--yes";
}

// Works in two passes: leading options and their values are moved past FOLDER into words, then
// every word is parsed. For example, {"--yes","data","read","T"} gives folder "data", words
// {"--yes","read","T"}, and then yes=true, command "read" and words {T}.
Call ParseCall(const std::vector<std::string>& args, std::istream& in) {
  Call call;
  if (args.empty()) throw UsageError("missing FOLDER");
  // Global options may also stand before FOLDER; any other word beginning with "-" there is
  // an unknown option, never a folder's name ("./-x" names such a folder).
  size_t first = 0;
  std::vector<std::string> words;
  // A lone "-" stops the scan and is taken as the folder's name.
  while (first < args.size() && args[first].starts_with("-") && args[first] != "-") {
    if (args[first] == "--") {  // the folder's name follows, whatever it begins with
      ++first;
      break;
    }
    if (!IsGlobalOption(args[first])) throw UsageError("unknown option: " + args[first]);
    words.push_back(args[first]);
    if (args[first] != "--yes" && first + 1 < args.size()) words.push_back(args[++first]);
    ++first;
  }
  if (first >= args.size()) throw UsageError("missing FOLDER");
  call.folder = args[first];
  words.insert(words.end(), args.begin() + static_cast<long>(first) + 1, args.end());
  bool literal = false;
  std::vector<Word> rest;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& a = words[i];
    // After "--", every word goes to rest, including "--answer" and "--yes".
    if (!literal && a == "--") {
      literal = true;
    } else if (!literal && a == "--answer") {
      if (++i >= words.size()) throw UsageError("--answer needs a TEXT");
      call.answers.push_back(words[i]);
    } else if (!literal && a == "--answers-file") {
      if (++i >= words.size()) throw UsageError("--answers-file needs a FILE");
      std::ifstream file;
      std::istream* src = &in;
      // "-" reads the answers from in instead of a file.
      if (words[i] != "-") {
        file.open(words[i]);
        if (!file) throw UsageError("cannot read " + words[i]);
        src = &file;
      }
      std::string line;
      // Each line is one answer, empty lines included; a trailing CR is dropped so that CR LF
      // files give the same answers as LF files.
      while (std::getline(*src, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        call.answers.push_back(line);
      }
    } else if (!literal && a == "--yes") {
      call.yes = true;
    } else {
      rest.push_back({a, literal});
    }
  }
  // The first word left over is the command, even if it is literal.
  if (rest.empty()) throw UsageError("missing COMMAND");
  call.command = rest.front().text;
  call.words.assign(rest.begin() + 1, rest.end());
  return call;
}

struct CommandInfo {
  int (*run)(Context&);
  // Checks the command's words before anything is done; throws UsageError.
  void (*validate)(const std::vector<Word>&);
  bool opensTables;  // the tables of the folder are discovered first, as the window does
};

// Built once, on the first call; commands are looked up by their exact name.
const std::map<std::string, CommandInfo>& Commands() {
  static const std::map<std::string, CommandInfo> kCommands = {
      {"init", {CmdInit, ValidateInit, false}},
      {"check", {CmdCheck, ValidateCheck, true}},
      {"tables", {CmdTables, ValidateTables, true}},
      {"columns", {CmdColumns, ValidateColumns, true}},
      {"read", {CmdRead, ValidateRead, true}},
      {"insert", {CmdInsert, ValidateInsert, true}},
      {"update", {CmdUpdate, ValidateUpdate, true}},
      {"delete", {CmdDelete, ValidateDelete, true}},
      {"deleted", {CmdDeleted, ValidateDeleted, true}},
      {"restore", {CmdRestore, ValidateRestore, true}},
      {"passwords", {CmdPasswords, ValidatePasswords, true}},
      {"define", {CmdDefine, ValidateDefine, true}},
      {"redefine", {CmdRedefine, ValidateRedefine, true}},
      {"undefine", {CmdUndefine, ValidateUndefine, true}},
      {"export", {CmdExport, ValidateExport, true}},
      {"create", {CmdCreate, ValidateCreate, true}},
      {"drop", {CmdDrop, ValidateDrop, true}},
      {"rename", {CmdRename, ValidateRename, true}},
      {"copy", {CmdCopy, ValidateCopy, true}},
      {"copy-to", {CmdCopyTo, ValidateCopyTo, true}},
      {"copy-all", {CmdCopyAll, ValidateCopyAll, true}},
      {"crypto-key", {CmdCryptoKey, ValidateCryptoKey, true}},
      {"repair", {CmdRepair, ValidateRepair, true}},
      {"sorted", {CmdSorted, ValidateSorted, true}},
      {"join", {CmdJoin, ValidateJoin, true}},
      {"import", {CmdImport, ValidateImport, true}},
      {"word-export", {CmdWordExport, ValidateWordExport, true}},
      {"word-import", {CmdWordImport, ValidateWordImport, true}},
  };
  return kCommands;
}

}  // namespace

// Works on Windows-1252 bytes before converting, and takes CR LF as one break: "a\r\nb\rc" becomes
// "a | b | c".
std::string OneLine(const std::string& cp1252) {
  std::string s;
  for (size_t i = 0; i < cp1252.size(); ++i) {
    char c = cp1252[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < cp1252.size() && cp1252[i + 1] == '\n') ++i;
      s += " | ";
    } else {
      s += c;
    }
  }
  return Cp1252ToUtf8(s);
}

namespace {

// The calls that only ask for help or the version, answered without touching a folder:
// "help [COMMAND]", "--help", "--version", "COMMAND --help" and "FOLDER COMMAND --help"
// (a "--help" after "--" is a literal word). nullopt for any other call.
std::optional<int> ShowHelp(const std::vector<std::string>& args, std::ostream& out,
                            std::ostream& err) {
  if (args.empty()) return std::nullopt;
  const std::string& first = args[0];
  if (first == "--version") {
    out << VersionLine();
    return kExitOk;
  }
  if (first == "--help" || first == "-h") {
    out << GeneralHelp();
    return kExitOk;
  }
  auto commandHelp = [&](const std::string& command) -> int {
    if (std::optional<std::string> text = HelpOf(command)) {
      out << *text;
      return kExitOk;
    }
    err << "kelmora-cli: unknown command: " << command << "\n" << Usage();
    return kExitUsage;
  };
  if (first == "help") {
    if (args.size() == 1) {
      out << GeneralHelp();
      return kExitOk;
    }
    return commandHelp(args[1]);
  }
  // "--help" among the words before any "--": the help of the command named.
  size_t help = 0;
  // The scan stops at the first "--" and keeps the last "--help" before it; an index of 0 means
  // none was found, because a leading "--help" was already answered above.
  for (size_t i = 0; i < args.size() && args[i] != "--"; ++i)
    if (args[i] == "--help") help = i;
  if (help == 0) return std::nullopt;
  // The first earlier word that names a command chooses the help: {"data","read","--help"} shows
  // the help of read; if no word names a command, the general help is shown.
  for (size_t i = 0; i < help; ++i)
    if (Commands().count(args[i])) return commandHelp(args[i]);
  out << GeneralHelp();
  return kExitOk;
}

int RunCall(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
            std::ostream& err, platform::FileSystem& fs) {
  // Declared outside the try because the rest of the call uses it.
  Call call;
  try {
    if (std::optional<int> shown = ShowHelp(args, out, err)) return *shown;
    call = ParseCall(args, in);
    if (!Commands().count(call.command)) throw UsageError("unknown command: " + call.command);
    // Validation happens before start-up, so a usage mistake leaves the folder untouched and exits
    // 2.
    Commands().at(call.command).validate(call.words);
  } catch (const UsageError& e) {
    err << "kelmora-cli: " << e.what() << "\n" << Usage();
    return kExitUsage;
  }

  ScriptedDialogs dialogs(ScriptedDialogs::WhenEmpty::Default);
  // The dialogs work in Windows-1252, so the UTF-8 answers are converted as they are queued.
  for (const auto& a : call.answers) dialogs.Queue(Utf8ToCp1252(a));
  dialogs.SetYesToConfirm(call.yes);
  // Every dialog becomes one line on err, "title: text", followed by " -> answer" for every kind
  // except a plain message.
  dialogs.SetSink([&err](const ScriptedDialogs::Call& c) {
    err << OneLine(c.title) << ": " << OneLine(c.text);
    if (c.kind != ScriptedDialogs::Kind::Message) err << " -> " << Cp1252ToUtf8(c.answer);
    err << "\n";
    if (c.unansweredConfirm)
      err << "kelmora-cli: no answer was given, so the command stopped; --yes confirms it\n";
  });
  // Long work shows how far it is on a terminal, on one line that it rewrites.
  if (&err == &std::cerr && platform::StandardErrorIsTerminal()) {
    // shown remembers whether a percentage is on the line. For done 250 of total 1000 it writes
    // "\r25% "; a total of 0 or less blanks the line once.
    dialogs.SetProgressSink([&err, shown = false](long long done, long long total) mutable {
      if (total > 0) {
        err << "\r" << (done * 100 / total) << "% " << std::flush;
        shown = true;
      } else if (shown) {
        err << "\r     \r" << std::flush;
        shown = false;
      }
    });
  }
  // The session keeps fs and the local dialogs; both outlive it inside this call.
  Session session(fs, dialogs);

  const CommandInfo& command = Commands().at(call.command);
  Context context{session, dialogs, call.words, out, err, &in};
  try {
    StartResult started = RunStartUp(session, {call.folder});
    if (started == StartResult::kEnd) return kExitStopped;
    if (started == StartResult::kBootstrapStopped) return kExitStopped;
    // Only init skips discovery; if discovery fails, the call stops with exit 1.
    if (command.opensTables && !DiscoverTables(session, session.DataFolder)) return kExitStopped;
    return command.run(context);
  } catch (const UsageError& e) {
    err << "kelmora-cli: " << e.what() << "\n" << Usage();
    return kExitUsage;
  } catch (const ScriptedDialogs::BadAnswer& e) {
    err << "kelmora-cli: " << e.what() << "\n";
    return kExitUsage;
  }
}

}  // namespace

// Line breaks in the detail become spaces so the report stays on one line; a number of 0 means
// there is no run-time error number and the report says "unexpected error".
void ReportEscapedError(std::ostream& err, std::exception_ptr error) {
  const EscapedError e = DescribeEscapedError(error);
  std::string detail = e.detail;
  for (char& c : detail)
    if (c == '\r' || c == '\n') c = ' ';
  err << "kelmora-cli: ";
  if (e.number != 0)
    err << "run-time error " << e.number << " (" << Cp1252ToUtf8(ErrorDescription(e.number, true))
        << "): ";
  else err << "unexpected error: ";
  err << detail << "\n";
}

int Run(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
        std::ostream& err, platform::FileSystem& fs) {
  try {
    return RunCall(args, in, out, err, fs);
  } catch (...) {
    ReportEscapedError(err, std::current_exception());
    return kExitStopped;
  }
}

// The file system is created inside the try, so a failure while creating it is reported the same
// way.
int Run(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
        std::ostream& err) {
  try {
    auto fs = platform::NewPosixFileSystem();
    return Run(args, in, out, err, *fs);
  } catch (...) {
    ReportEscapedError(err, std::current_exception());
    return kExitStopped;
  }
}

}  // namespace kelmora::cli
