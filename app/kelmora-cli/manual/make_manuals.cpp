// Writes the manual pages kelmora-cli(1) and kelmora(1) and the bash completion of
// kelmora-cli from the command line's own help (help.h), so that the three never say
// other than `kelmora-cli help` says. Run by the build:
//   kelmora_manuals OUTPUT-FOLDER VERSION
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "help.h"

namespace {

using kelmora::cli::CommandHelp;
using kelmora::cli::CommandHelps;
using kelmora::cli::OptionHelp;
using kelmora::cli::OptionHelps;

// Text made safe for roff: backslashes and minus signs escaped, a line that would start
// with a control character kept as text, and characters beyond ASCII (the help's UTF-8)
// written as roff's Unicode escapes.
std::string Roff(const std::string& text) {
  // Walks the text byte by byte; lineStart is true at the start and after each newline, where a
  // leading dot or apostrophe would be read by roff as a request, so \& is put before it.
  std::string out;
  bool lineStart = true;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (lineStart && (c == '.' || c == '\'')) out += "\\&";
    lineStart = c == '\n';
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else if (c >= 0xC0) {
      // A byte from 0xC0 up leads a UTF-8 sequence: from 0xF0 three continuation bytes follow,
      // from 0xE0 two, else one. The lead keeps its low 5, 4 or 3 bits by 0x3F shifted right by
      // that count, and each continuation adds 6 bits. For C3 A9: 0xC3 & 0x1F = 0x03, then (0x03
      // << 6) | 0x29 = 0xE9, written \[u00E9]. Bytes below 0xC0 go out unchanged.
      const int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
      uint32_t code = c & (0x3F >> more);
      // Stops at the text's end, so a sequence cut short yields the bits read so far.
      for (int k = 0; k < more && i + 1 < text.size(); ++k)
        code = (code << 6) | (static_cast<unsigned char>(text[++i]) & 0x3F);
      char escape[16];
      std::snprintf(escape, sizeof escape, "\\[u%04X]", static_cast<unsigned>(code));
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// A paragraph of the help as roff: its line breaks become spaces, so that man fills it.
std::string Filled(const std::string& text) {
  // Every newline but a final one becomes a blank; the final one is dropped so the paragraph ends
  // without a blank. "a  b\nc\n" joins to "a  b c" and collapses below to "a b c".
  std::string joined;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n') {
      joined += text[i];
    } else if (i + 1 < text.size()) {
      joined += ' ';
    }
  }
  // Runs of blanks that lined up columns in the terminal are one blank here.
  std::string out;
  for (const char c : joined) {
    if (c == ' ' && !out.empty() && out.back() == ' ') continue;
    out += c;
  }
  return Roff(out);
}

// A final newline gives no empty last line; an empty line inside the text is kept as an empty
// string.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string Header(const char* name, const std::string& version) {
  // The .TH arguments are the title, section 1, an empty date, the source "Kelmora VERSION" and
  // the manual's name.
  return std::string(".TH ") + name + " 1 \"\" \"Kelmora " + version + "\" \"User Commands\"\n";
}

std::string CliManual(const std::string& version) {
  std::ostringstream m;
  m << Header("KELMORA\\-CLI", version) << ".SH NAME\n"
    << "kelmora\\-cli \\- the commands of the Kelmora table manager from a shell\n"
    << ".SH SYNOPSIS\n";
  // Each usage line must hold "kelmora-cli" and at least one character after it: the 11 characters
  // of the name go bold, the next character is skipped and the rest is plain. A line "usage:
  // kelmora-cli X Y" gives .B kelmora-cli then X Y. Without the name, find gives npos and substr
  // throws std::out_of_range.
  for (const std::string& line : Lines(kelmora::cli::Usage())) {
    std::string call = line.substr(line.find("kelmora-cli"));
    m << ".B " << Roff(call.substr(0, 11)) << "\n" << Roff(call.substr(12)) << "\n.br\n";
  }
  m << ".SH DESCRIPTION\n" << Filled(kelmora::cli::AboutText()) << "\n";
  // A line starting with a non-blank is a tag: the part before its first double blank goes bold
  // under .TP and the part after it starts the paragraph. A line indented by two or more blanks
  // continues the paragraph above, since its indent is the double blank found.
  for (const std::string& line : Lines(kelmora::cli::FolderText())) {
    if (line.empty()) continue;
    const size_t text = line.find_first_not_of(' ', line.find("  "));
    if (line[0] != ' ') m << ".TP\n.B " << Roff(line.substr(0, line.find("  "))) << "\n";
    m << Roff(line.substr(text)) << "\n";
  }
  m << ".SH OPTIONS\nAnywhere after FOLDER (and before it); \\fB\\-\\-\\fR ends them.\n";
  for (const OptionHelp& o : OptionHelps())
    m << ".TP\n.B " << Roff(o.option) << "\n" << Filled(o.text) << "\n";
  m << ".SH COMMANDS\n"
    << "Each command also answers \\fBkelmora\\-cli help\\fR \\fICOMMAND\\fR and \\fICOMMAND\\fR "
       "\\fB\\-\\-help\\fR.\n";
  // Each command is a subsection whose synopsis line repeats the call: bold kelmora-cli, then
  // [OPTIONS] FOLDER and the help's synopsis, which begins with the command's name.
  for (const CommandHelp& h : CommandHelps()) {
    m << ".SS " << Roff(h.name) << "\n.B kelmora\\-cli\n[\\fIOPTIONS\\fR] \\fIFOLDER\\fR "
      << Roff(h.synopsis) << "\n.PP\n" << Filled(h.summary) << "\n";
    if (*h.arguments) {
      m << ".RS\n";
      for (const std::string& line : Lines(h.arguments)) {
        // "NAME  what it is": the name as a tag, the rest as its paragraph.
        const size_t gap = line.find("  ");
        // A line with no double blank becomes a tag of its own, not bold, with no paragraph.
        if (gap == std::string::npos) {
          m << ".TP\n" << Roff(line) << "\n";
          continue;
        }
        m << ".TP\n.B " << Roff(line.substr(0, gap)) << "\n"
          << Roff(line.substr(line.find_first_not_of(' ', gap))) << "\n";
      }
      m << ".RE\n";
    }
    // .br between the questions' lines keeps them as lines; with no questions the heading stands
    // alone.
    m << ".PP\nQuestions: ";
    bool first = true;
    for (const std::string& line : Lines(h.questions)) {
      if (!first) m << ".br\n";
      m << Roff(line) << "\n";
      first = false;
    }
    // No-fill mode keeps the example's line and spacing as typed.
    m << ".PP\nExample:\n.RS\n.nf\nkelmora\\-cli ~/KelmoraDemo " << Roff(h.example)
      << "\n.fi\n.RE\n";
  }
  m << ".SH \"ANSWERS, OUTPUT AND EXIT STATUS\"\n" << Filled(kelmora::cli::AnswersText()) << "\n"
    << ".SH \"SEE ALSO\"\n.BR kelmora (1)\n";
  return m.str();
}

// Unlike the kelmora-cli page, this page is fixed text; only the version comes in, through Header.
std::string WindowManual(const std::string& version) {
  std::ostringstream m;
  m << Header("KELMORA", version) << ".SH NAME\n"
    << "kelmora \\- desktop manager of small relational tables kept as fixed\\-length text "
       "files\n"
    << ".SH SYNOPSIS\n.B kelmora\n\\fIFOLDER\\fR[\\fB|E\\fR|\\fB|I\\fR] "
       "[\\fB\\-\\-browse\\fR \\fITABLE\\fR]\n.br\n"
    << ".B kelmora \\-\\-choose\\-folder\n"
    << ".SH DESCRIPTION\n"
    << "Opens the Kelmora window on the data folder \\fIFOLDER\\fR: one page per table, reading "
       "rows in key or index order, insert, update, delete and restore, table definitions, "
       "passwords, encryption, join, and text, spreadsheet and document exchange. An empty "
       "folder is made a data folder (its catalogue, \\fItemp/\\fR and \\fIPersData/\\fR). "
       "An optional \\fB|E\\fR or \\fB|I\\fR after the folder (in quotes) chooses English or "
       "Italian. The window's Help describes every command.\n"
    << ".PP\nStarted without a folder, the program says how to start it and shows its help.\n"
    << ".TP\n.BI \\-\\-browse \" TABLE\"\n"
       "Opens the window on the grid of \\fITABLE\\fR: its rows many at a time, in the order "
       "of its key or of an index (a click on the column's header), as the page's Browse "
       "button does.\n"
    << ".TP\n.B \\-\\-choose\\-folder\n"
       "Asks for the data folder with the folder dialog, offering the one chosen last time "
       "(the desktop menu's entry starts the program so).\n"
    << ".SH FILES\n"
    << ".TP\n.I FOLDER/TableDefinition_Data.txt\nThe catalogue: one row per table definition.\n"
    << ".TP\n.I FOLDER/NAME_Data.txt, NAME_Key.txt, NAME_Index01.txt ...\n"
       "A table's rows, and its key and index entries in their order.\n"
    << ".TP\n.I FOLDER/PersData/\nThe exported files.\n"
    << ".SH \"SEE ALSO\"\n.BR kelmora\\-cli (1)\n";
  return m.str();
}

// The completion's view of one command: what each argument after the command is, and its
// options with the kind of value each takes ("" for none).
struct Completion {
  // A "..." of the synopsis never appears here; it sets repeats instead.
  std::vector<std::string> arguments;  // TABLE, COLUMN, COLUMN=, FILE, DEST, a|b|c, or -
  bool repeats = false;                // the last argument may come again
  // Being a std::map, the options come out sorted by name in the completion.
  std::map<std::string, std::string> options;
};

// The kind of value a placeholder of the synopsis stands for.
std::string KindOf(const std::string& placeholder) {
  if (placeholder == "TABLE" || placeholder == "NAME" || placeholder == "FIRST" ||
      placeholder == "SECOND")
    return "TABLE";
  // A placeholder starting with COLUMN is a column; one holding "=", such as COLUMN=VALUE,
  // completes as a column name followed by "=".
  if (placeholder.rfind("COLUMN", 0) == 0)
    return placeholder.find('=') != std::string::npos ? "COLUMN=" : "COLUMN";
  if (placeholder == "C1,C2,...") return "COLUMNS";
  if (placeholder == "FILE" || placeholder == "DEST") return placeholder;
  if (placeholder == "FILE|-") return "FILE";  // a file, or - for standard input
  // Alternatives such as a|b|c are kept whole and the shell offers each; anything else, such as N,
  // gives "-", a kind the shell code has no case for, so nothing is offered.
  if (placeholder.find('|') != std::string::npos && placeholder[0] != '-') return placeholder;
  return "-";
}

Completion CompletionOf(const CommandHelp& h) {
  Completion c;
  std::istringstream words(h.synopsis);
  std::string word;
  // The first word is skipped because it is the command's own name.
  words >> word;  // the command
  std::vector<std::string> tokens;
  while (words >> word) {
    std::string bare;
    // Brackets are dropped, so optional and required arguments complete alike.
    for (const char ch : word)
      if (ch != '[' && ch != ']') bare += ch;
    tokens.push_back(bare);
  }
  // For a synopsis "cmd TABLE [--order COLUMN] [--limit N]" this gives the argument TABLE and the
  // options --order:COLUMN and --limit:-.
  for (size_t i = 0; i < tokens.size(); ++i) {
    const std::string& t = tokens[i];
    if (t == "...") {
      c.repeats = true;
      continue;
    }
    if (t.rfind("--", 0) != 0) {
      c.arguments.push_back(KindOf(t));
      continue;
    }
    // --a|--b|--c VALUE: the last of the alternatives takes the value that follows.
    std::vector<std::string> alternatives;
    std::istringstream split(t);
    for (std::string a; std::getline(split, a, '|');) alternatives.push_back(a);
    // The next word is the value only if it is neither an option nor "..." and starts upper-case,
    // as placeholders do; a lower-case word stays a positional argument.
    const bool takesValue = i + 1 < tokens.size() && tokens[i + 1].rfind("--", 0) != 0 &&
                            tokens[i + 1] != "..." &&
                            std::isupper(static_cast<unsigned char>(tokens[i + 1][0]));
    for (size_t a = 0; a < alternatives.size(); ++a)
      c.options[alternatives[a]] =
          takesValue && a + 1 == alternatives.size() ? KindOf(tokens[i + 1]) : "";
    // The value's placeholder is consumed so it is not counted again as a positional argument.
    if (takesValue) ++i;
  }
  return c;
}

std::string Join(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) out += (out.empty() ? "" : " ") + item;
  return out;
}

std::string BashCompletion() {
  std::ostringstream b;
  std::vector<std::string> names;
  for (const CommandHelp& h : CommandHelps()) names.push_back(h.name);
  b << "# bash completion of kelmora-cli: commands, options, the tables of the folder given\n"
       "# and their columns. Written by the build from the program's own help.\n\n"
       "_kelmora_cli_commands='"
    << Join(names) << "'\n\n";
  // The arguments and options of each command.
  b << "_kelmora_cli_arguments() {\n  case $1 in\n";
  for (const CommandHelp& h : CommandHelps()) {
    const Completion c = CompletionOf(h);
    // A repeating command's list ends in "...": with TABLE COLUMN ... and two arguments typed, the
    // shell's index 2 lands on "..." and moves back to 1, offering COLUMN; past the end, the kind
    // before "..." is used too.
    b << "    " << h.name << ") echo '" << Join(c.arguments) << (c.repeats ? " ..." : "")
      << "' ;;\n";
  }
  b << "  esac\n}\n\n_kelmora_cli_options() {\n  case $1 in\n";
  for (const CommandHelp& h : CommandHelps()) {
    std::vector<std::string> options;
    for (const auto& [option, kind] : CompletionOf(h).options)
      options.push_back(kind.empty() ? option : option + ":" + kind);
    b << "    " << h.name << ") echo '" << Join(options) << "' ;;\n";
  }
  b << "  esac\n}\n\n";
  // The fixed shell code walks the typed words: --answer and --answers-file are skipped with their
  // value, --yes, --help and --version alone, and nothing after -- counts as an option. The first
  // word left is the folder or help, then come the command, its options and the positional
  // arguments. Columns come from the last TABLE argument typed. Tables and columns come from
  // running the program's tables and columns TABLE commands, keeping each line's first
  // tab-separated field. The helpers read program, folder and cur from their caller's locals
  // through bash's dynamic scope.
  b << R"BASH(# The folder's tables or a table's columns, read by the program itself; only from a
# folder that is already a data folder, so that completing never makes one.
_kelmora_cli_ask() {
  local program=$1 folder=${2%|[EeIi]}
  folder=${folder/#\~/$HOME}
  [[ -d $folder ]] || return
  ls -1 -- "$folder" 2>/dev/null | grep -qix 'tabledefinition_data\.txt' || return
  shift 2
  "$program" "$folder" "$@" 2>/dev/null </dev/null | cut -f1
}

_kelmora_cli_complete_kind() {
  local kind=$1 table=$2
  case $kind in
    TABLE) COMPREPLY=($(compgen -W "$(_kelmora_cli_ask "$program" "$folder" tables)" -- "$cur")) ;;
    COLUMN)
      [[ -n $table ]] &&
        COMPREPLY=($(compgen -W "$(_kelmora_cli_ask "$program" "$folder" columns "$table")" -- "$cur")) ;;
    COLUMN=)
      if [[ -n $table && $cur != *=* ]]; then
        COMPREPLY=($(compgen -S = -W "$(_kelmora_cli_ask "$program" "$folder" columns "$table")" -- "$cur"))
        compopt -o nospace 2>/dev/null
      fi ;;
    COLUMNS)
      if [[ -n $table ]]; then
        local done_part=${cur%"${cur##*,}"}
        COMPREPLY=($(compgen -P "$done_part" -W "$(_kelmora_cli_ask "$program" "$folder" columns "$table")" -- "${cur##*,}"))
        compopt -o nospace 2>/dev/null
      fi ;;
    FILE) _filedir ;;
    DEST) _filedir -d ;;
    *'|'*) COMPREPLY=($(compgen -W "${kind//|/ }" -- "$cur")) ;;
  esac
}

_kelmora_cli() {
  local cur prev words cword
  _init_completion -n =: || return
  local program=${words[0]/#\~/$HOME}
  local folder='' command='' table='' i w kind literal=''
  local -a arguments=() tables=()
  for ((i = 1; i < cword; i++)); do
    w=${words[i]}
    if [[ -z $literal ]]; then
      case $w in
        --) literal=1; continue ;;
        --answer | --answers-file) ((i++)); continue ;;
        --yes | --help | --version) continue ;;
      esac
    fi
    if [[ -z $folder && -z $command ]]; then
      [[ $w == help ]] && command=help || folder=$w
    elif [[ -z $command ]]; then
      command=$w
    elif [[ -z $literal && $w == --* ]]; then
      kind=" $(_kelmora_cli_options "$command") "
      [[ $kind == *" $w:"* ]] && ((i++))
    else
      arguments+=("$w")
    fi
  done
  case $prev in
    --answers-file) _filedir; return ;;
    --answer) return ;;
  esac
  if [[ -z $folder && -z $command ]]; then
    if [[ $cur == -* ]]; then
      COMPREPLY=($(compgen -W '--answer --answers-file --yes --help --version' -- "$cur"))
    else
      _filedir -d
      COMPREPLY+=($(compgen -W help -- "$cur"))
    fi
    return
  fi
  if [[ -z $command || $command == help ]]; then
    [[ $command == help && ${#arguments[@]} -gt 0 ]] && return
    COMPREPLY=($(compgen -W "$_kelmora_cli_commands" -- "$cur"))
    return
  fi
  local -a kinds=($(_kelmora_cli_arguments "$command"))
  # The table a column belongs to: the nearest table named before it.
  for ((i = 0; i < ${#arguments[@]} && i < ${#kinds[@]}; i++)); do
    [[ ${kinds[i]} == TABLE ]] && table=${arguments[i]}
  done
  local option
  for option in $(_kelmora_cli_options "$command"); do
    if [[ $prev == "${option%%:*}" && $option == *:* ]]; then
      _kelmora_cli_complete_kind "${option#*:}" "$table"
      return
    fi
  done
  if [[ $cur == -* && -z $literal ]]; then
    local -a names=()
    for option in $(_kelmora_cli_options "$command"); do names+=("${option%%:*}"); done
    COMPREPLY=($(compgen -W "${names[*]} --answer --answers-file --yes --help" -- "$cur"))
    return
  fi
  local n=${#arguments[@]}
  if ((n < ${#kinds[@]})); then
    [[ ${kinds[n]} == ... ]] && n=$((${#kinds[@]} - 2))
    _kelmora_cli_complete_kind "${kinds[n]}" "$table"
  elif [[ ${kinds[-1]} == ... ]]; then
    _kelmora_cli_complete_kind "${kinds[-2]}" "$table"
  fi
}
complete -F _kelmora_cli kelmora-cli
)BASH";
  return b.str();
}

bool Write(const std::string& path, const std::string& text) {
  // Binary mode writes newlines as they are; closing before the check makes a failing final flush
  // count.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) std::fprintf(stderr, "kelmora_manuals: cannot write %s\n", path.c_str());
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: kelmora_manuals OUTPUT-FOLDER VERSION\n");
    return 2;
  }
  // A slash is appended, so the folder is given without one.
  const std::string folder = std::string(argv[1]) + "/";
  // && stops at the first failing write and leaves the later files unwritten; the exit is then 1,
  // and 2 for a wrong call.
  const bool ok = Write(folder + "kelmora-cli.1", CliManual(argv[2])) &&
                  Write(folder + "kelmora.1", WindowManual(argv[2])) &&
                  Write(folder + "kelmora-cli.bash-completion", BashCompletion());
  return ok ? 0 : 1;
}
