// libFuzzer target: kelmora-cli's argument handling and commands on arbitrary words, run
// against a small sound folder. Whatever the words, a call ends with exit status 0, 1 or 2,
// a call that stops says why on standard error, and no error escapes a command.
//
// Input: up to four calls, one a line ("\n"); the words of a call are separated by NUL
// bytes. The folder is always the fuzz folder; a first word beginning with "|" is added to
// it as the language suffix. Paths never leave the fuzz folder's parent, a private
// temporary folder: a leading "/" and the first dot of each ".." become "_", and calls run
// in the fuzz folder, so relative paths start there.
// No outside program can run: KELMORA_OFFICE names a program that does not exist.
//
// Every input starts from a fresh copy of a folder made once per process by kelmora-cli
// itself: the catalogue, tables T (key, index, date, Text) and U with rows, a workbook
// and a document of T in the output folder, a definition file and an answers file.
//
// With KELMORA_FUZZ_SEED=DIR set, the target writes sound calls into DIR and ends; with
// KELMORA_FUZZ_VERBOSE set, it shows each call with its exit status and messages.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli.h"
#include "fuzz_support.h"

namespace {

using namespace kelmora;
namespace fs = std::filesystem;

constexpr size_t kMaxCalls = 4;
constexpr size_t kMaxWords = 24;

std::string& Root() {
  static std::string root;
  return root;
}
std::string Template() { return Root() + "template"; }
std::string Work() { return Root() + "work"; }

int RunCli(const std::vector<std::string>& args, std::string* errText = nullptr) {
  std::istringstream in;
  std::ostringstream out, err;
  const int code = cli::Run(args, in, out, err);
  if (errText) *errText = err.str();
  return code;
}

void MustRun(std::vector<std::string> args) {
  args.insert(args.begin(), Template());
  std::string err;
  if (RunCli(args, &err) != cli::kExitOk) fuzz::Fail("set-up call " + args[1] + ": " + err);
}

void MakeTemplate() {
  fs::create_directories(Template());
  MustRun({"init"});  // before anything else: a folder that holds anything is not bootstrapped
  const std::string t = Template() + "/";
  fuzz::WriteFile(t + "T.def",
                  "Name As String*10 UseAs Key Unique\nAge As Num*3 UseAs Index\n"
                  "Born As Date UseAs Index\nNote As Text*40\n");
  fuzz::WriteFile(t + "U.def",
                  "Name As String*10 UseAs Key NotUnique\nCity As String*8\nSkipLine\n");
  fuzz::WriteFile(t + "answers.txt", "yes\n1234\n1234\n");
  for (const char* table : {"T", "U"}) {
    MustRun({"define", table, t + table + ".def"});
    MustRun({"--yes", "create", table});
  }
  MustRun({"insert", "T", "Name=Anna", "Age=31", "Born=1990-02-28", "Note=two\nlines"});
  MustRun({"insert", "T", "Name=Bob", "Age=7", "Born=3/4/2001"});
  MustRun({"insert", "T", "Name=Carl", "Age=55"});
  MustRun({"insert", "U", "Name=Anna", "City=Riga"});
  MustRun({"insert", "U", "Name=Anna", "City=Oslo"});
  MustRun({"--yes", "delete", "T", "Carl"});
  MustRun({"export", "T", "xlsx", "--columns", "Name,Age,Born,Note"});
  MustRun({"word-export", "T", "Anna", "Note"});
}

// The work folder copied afresh from the template, and anything else a call made beside
// it (a folder named with a language suffix that is none) removed.
void FreshWork() {
  std::error_code ignored;
  for (const fs::directory_entry& e : fs::directory_iterator(Root()))
    if (e.path().filename() != "template") fs::remove_all(e.path(), ignored);
  fs::copy(Template(), Work(), fs::copy_options::recursive);
}

// A word as given, kept inside the folder: no absolute path, no way up.
std::string Confined(std::string word) {
  if (!word.empty() && word[0] == '/') word[0] = '_';
  for (size_t up = word.find(".."); up != std::string::npos; up = word.find("..")) word[up] = '_';
  return word;
}

std::vector<std::string> Split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (;;) {
    const size_t end = text.find(separator, from);
    parts.emplace_back(text.substr(from, end - from));
    if (end == std::string_view::npos) return parts;
    from = end + 1;
  }
}

void WriteSeeds(const std::string& folder) {
  const std::vector<std::vector<std::string>> calls = {
      {"tables"},
      {"read", "T", "--all"},
      {"read", "T", "--by", "Age", "--first", "--next", "3"},
      {"read", "T", "--key", "Bob"},
      {"sorted", "T", "Born"},
      {"insert", "T", "Name=Dora", "Age=4,5", "Born=31.12.99", "Note=x"},
      {"update", "T", "Anna", "Age=32"},
      {"--yes", "delete", "T", "Bob"},
      {"deleted", "T"},
      {"restore", "T", "3"},
      {"check"},
      {"join", "T", "Name", "U", "Name", "2"},
      {"--answers-file", "answers.txt", "passwords", "T", "1234", "0"},
      {"crypto-key", "T"},
      {"export", "T", "dlm", "--delimiter", ";"},
      {"export", "U", "prt", "--by", "Name"},
      {"--yes", "import", "T", "PersData/T.xlsx", "--replace"},
      {"word-import", "T", "Anna", "Note", "PersData/T.docx"},
      {"--yes", "redefine", "U", "T.def"},
      {"--yes", "copy", "U", "V"},
      {"--yes", "rename", "U", "W"},
      {"--yes", "drop", "U"},
      {"copy-to", "T", "PersData"},
      {"--answer", "no", "undefine", "T"},
  };
  int n = 0;
  for (const auto& call : calls) {
    std::string input;
    for (size_t i = 0; i < call.size(); ++i) input += (i ? std::string(1, '\0') : "") + call[i];
    // Each call once more after a read of the table, so that a seed holds two calls.
    fuzz::WriteFile(folder + "/call-" + std::to_string(++n), input + "\ntables");
  }
  constexpr char kEnglish[] = "|E\0read\0T\0--last";
  fuzz::WriteFile(folder + "/call-english", std::string(kEnglish, sizeof kEnglish - 1));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  Root() = fuzz::MakeTempFolder("cli");
  setenv("KELMORA_OFFICE", (Root() + "no-such-office-program").c_str(), 1);
  setenv("TMPDIR", Root().c_str(), 1);
  setenv("HOME", Root().c_str(), 1);
  MakeTemplate();
  if (const char* seed = std::getenv("KELMORA_FUZZ_SEED")) {
    WriteSeeds(seed);
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FreshWork();
  // The calls run in the work folder; libFuzzer's own paths may be relative to the
  // folder it was started in, which is restored after them.
  static const int started = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (started < 0 || chdir(Work().c_str()) != 0) fuzz::Fail("cannot enter the work folder");
  std::vector<std::string> calls =
      Split(std::string_view(reinterpret_cast<const char*>(data), size), '\n');
  if (calls.size() > kMaxCalls) calls.resize(kMaxCalls);
  static const bool verbose = std::getenv("KELMORA_FUZZ_VERBOSE") != nullptr;
  for (const std::string& call : calls) {
    std::vector<std::string> words = Split(call, '\0');
    if (words.size() > kMaxWords) words.resize(kMaxWords);
    std::vector<std::string> args = {Work()};
    for (size_t i = 0; i < words.size(); ++i) {
      if (i == 0 && !words[0].empty() && words[0][0] == '|') args[0] += Confined(words[0]);
      else args.push_back(Confined(words[i]));
    }
    std::string err;
    const int code = RunCli(args, &err);
    if (verbose) {
      std::fprintf(stderr, "exit %d:", code);
      for (size_t i = 1; i < args.size(); ++i) std::fprintf(stderr, " [%s]", args[i].c_str());
      std::fprintf(stderr, "\n%s", err.c_str());
    }
    fuzz::Expect(code == cli::kExitOk || code == cli::kExitStopped || code == cli::kExitUsage,
                 "exit status 0, 1 or 2");
    // An error that escaped a command is reported on a line of its own.
    const std::string escaped = "kelmora-cli: unexpected error: ";
    fuzz::Expect(err.rfind(escaped, 0) != 0 && err.find("\n" + escaped) == std::string::npos,
                 "no error escapes a command: " + err);
    // The integrity check lists its problems on standard output.
    const bool check = std::find(args.begin(), args.end(), "check") != args.end();
    fuzz::Expect(code == cli::kExitOk || check || !err.empty(), "a call that stops says why");
  }
  if (fchdir(started) != 0) fuzz::Fail("cannot go back to the starting folder");
  return 0;
}
