#include "cli.h"

#include "commands.h"

#include <fstream>
#include <iostream>
#include <map>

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

const char kUsage[] =
    "usage: kelmora-cli [OPTIONS] FOLDER[|LANG] COMMAND [ARGUMENTS]\n"
    "options: --answer TEXT (repeatable), --answers-file FILE, --yes, -- (ends options)\n"
    "commands: init, tables, read, sorted, join, insert, update, delete, deleted, restore, check, "
    "passwords,\n"
    "  export, define NAME [FILE], redefine NAME [FILE], undefine NAME,\n"
    "  create, drop, rename, copy, copy-to, copy-all, crypto-key, repair NAME,\n"
    "  import TABLE [FILE] [--replace], word-export TABLE KEY COLUMN, word-import TABLE KEY COLUMN "
    "FILE\n"
    "create NAME asks, in order: the confirmation (--yes or --answer yes); for a new table,\n"
    "  whether to encrypt it (default no); for a table with a key file, whether to encrypt or\n"
    "  decrypt it (default no). For a data file already there without a key file it asks\n"
    "  the crypto key its rows were written with instead: --answer yes --answer 0 for plain\n"
    "  rows; --answer yes --answer KEY --answer yes for enciphered rows (the last answer\n"
    "  says the deciphered sample is right). --yes gives no crypto key.\n"
    "repair NAME: the repairs of a table whose files and catalogue row disagree (the window's\n"
    "  right-click on its page), chosen with --answer: 1 deletes the table, 2 then NEW\n"
    "  renames it, 3 makes its catalogue row from its key or index file (confirmed by --yes).\n"
    "  drop and rename also work on a table that has no catalogue row (a copy).\n"
    "export TABLE dlm without --delimiter separates the fields with \";\".\n";

struct Call {
  std::string folder;
  std::vector<std::string> answers;  // UTF-8
  bool yes = false;
  std::string command;
  std::vector<Word> words;
};

Call ParseCall(const std::vector<std::string>& args, std::istream& in) {
  Call call;
  if (args.empty()) throw UsageError("missing FOLDER");
  call.folder = args[0];
  bool literal = false;
  std::vector<Word> rest;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (!literal && a == "--") {
      literal = true;
    } else if (!literal && a == "--answer") {
      if (++i >= args.size()) throw UsageError("--answer needs a TEXT");
      call.answers.push_back(args[i]);
    } else if (!literal && a == "--answers-file") {
      if (++i >= args.size()) throw UsageError("--answers-file needs a FILE");
      std::ifstream file;
      std::istream* src = &in;
      if (args[i] != "-") {
        file.open(args[i]);
        if (!file) throw UsageError("cannot read " + args[i]);
        src = &file;
      }
      std::string line;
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

const std::map<std::string, CommandInfo>& Commands() {
  static const std::map<std::string, CommandInfo> kCommands = {
      {"init", {CmdInit, ValidateInit, false}},
      {"check", {CmdCheck, ValidateCheck, true}},
      {"tables", {CmdTables, ValidateTables, true}},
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

int RunCall(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
            std::ostream& err, platform::FileSystem& fs) {
  Call call;
  try {
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
      out << kUsage;
      return kExitOk;
    }
    call = ParseCall(args, in);
    if (!Commands().count(call.command)) throw UsageError("unknown command: " + call.command);
    Commands().at(call.command).validate(call.words);
  } catch (const UsageError& e) {
    err << "kelmora-cli: " << e.what() << "\n" << kUsage;
    return kExitUsage;
  }

  ScriptedDialogs dialogs(ScriptedDialogs::WhenEmpty::Default);
  for (const auto& a : call.answers) dialogs.Queue(Utf8ToCp1252(a));
  dialogs.SetYesToConfirm(call.yes);
  dialogs.SetSink([&err](const ScriptedDialogs::Call& c) {
    err << OneLine(c.title) << ": " << OneLine(c.text);
    if (c.kind != ScriptedDialogs::Kind::Message) err << " -> " << Cp1252ToUtf8(c.answer);
    err << "\n";
  });
  // Long work shows how far it is on a terminal, on one line that it rewrites.
  if (&err == &std::cerr && platform::StandardErrorIsTerminal()) {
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
  Session session(fs, dialogs);

  const CommandInfo& command = Commands().at(call.command);
  Context context{session, dialogs, call.words, out, err, &in};
  try {
    StartResult started = RunStartUp(session, {call.folder});
    if (started == StartResult::kEnd) return kExitStopped;
    if (started == StartResult::kBootstrapStopped) return kExitStopped;
    if (command.opensTables && !DiscoverTables(session, session.DataFolder)) return kExitStopped;
    return command.run(context);
  } catch (const UsageError& e) {
    err << "kelmora-cli: " << e.what() << "\n" << kUsage;
    return kExitUsage;
  } catch (const ScriptedDialogs::BadAnswer& e) {
    err << "kelmora-cli: " << e.what() << "\n";
    return kExitUsage;
  }
}

}  // namespace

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
