#pragma once
// The command line's own help: the call, the options and every command's synopsis,
// arguments, the questions it may ask with how to answer them, and an example. The same
// text serves `kelmora-cli help [COMMAND]`, `COMMAND --help` and the manual page.
#include <optional>
#include <string>
#include <vector>

namespace kelmora::cli {

struct CommandHelp {
  const char* name;
  const char* synopsis;   // the command and its arguments, as typed after FOLDER
  const char* summary;    // one line: what it does (the window's equivalent)
  const char* arguments;  // the arguments and options, one a line; "" none
  const char* questions;  // the questions it may ask and how they are answered
  const char* example;    // a call on the demo folder
};

// Every command, in the order the help lists them.
const std::vector<CommandHelp>& CommandHelps();

// An option of the command line and what it does (its text may run over several lines).
struct OptionHelp {
  const char* option;  // as typed, with its argument: "--answer TEXT"
  const char* text;
};
// The options, valid anywhere after FOLDER (and before it).
const std::vector<OptionHelp>& OptionHelps();
// The pieces of the whole help, each a paragraph of lines ending in "\n": what the
// program is, the folder argument, and how questions, output and the exit status go.
const char* AboutText();
const char* FolderText();
const char* AnswersText();
// The help of one command; nullopt when there is no such command.
std::optional<std::string> HelpOf(const std::string& command);
// The whole help: the call, the options, the answers, the exit status and the commands
// with their summaries.
std::string GeneralHelp();
// The short usage printed after a usage error.
std::string Usage();
// "kelmora-cli VERSION".
std::string VersionLine();

}  // namespace kelmora::cli
