/*
 * Holds the texts of kelmora-cli's help and puts them together. CommandHelps and OptionHelps are
 * function-local static tables, built on their first call and returned by reference, so every
 * caller sees the same entries in the same order. HelpOf formats one command's entry into its own
 * help page, while GeneralHelp joins the usage lines, the about, folder and answers texts, the
 * options with their continuation lines aligned, and a one-line summary of each command.
 * VersionLine shows the version the build defines in KELMORA_VERSION, or "unknown" when none was
 * given.
 */
#include "help.h"

#include <sstream>

#ifndef KELMORA_VERSION
// Used only when the build defines no version, so the code builds and --version still prints a
// line.
#define KELMORA_VERSION "unknown"
#endif

namespace kelmora::cli {
namespace {

// What every command of a protected table may ask.
#define KELMORA_PASSWORD_BOX                                                                 \
  "A table's reading or writing password, when it has one, is asked in a password box: "  \
  "give it with --answer PASSWORD or, to keep it off the command line, --answers-file FILE."

// Ends in a space so that an entry's example can follow it directly. Example: the read entry
// prints "kelmora-cli ~/KelmoraDemo read Persons --by City --all".
const char kDemo[] = "kelmora-cli ~/KelmoraDemo ";

}  // namespace

// Each entry gives, in order, the name, synopsis, summary, arguments, questions and example, as
// HelpOf reads them. The table's order is the order in which GeneralHelp lists the commands. An
// empty arguments text, as for init and tables, leaves out that section. A questions text ending
// in "\n" followed by KELMORA_PASSWORD_BOX is joined with the macro's text by literal
// concatenation into one string.
const std::vector<CommandHelp>& CommandHelps() {
  static const std::vector<CommandHelp> kHelps = {
      {"init", "init", "Only the start-up of FOLDER: an empty folder gets its catalogue, temp/ and PersData/.",
       "", "None.", "init"},
      {"tables", "tables",
       "One line per table page: name, live rows, deleted rows, file state, warning (tab-separated).",
       "", "None.", "tables"},
      {"columns", "columns TABLE",
       "The columns of TABLE, one line each: name, type, length, key or index, formula "
       "(tab-separated).",
       "TABLE  the table", "None.", "columns Orders"},
      {"check", "check [TABLE]",
       "Integrity check of every table (or TABLE): prints ok or one line per problem; exit 1 on any.",
       "TABLE  a table of the folder (all of them when omitted)", "None.", "check Persons"},
      {"read",
       "read TABLE [--by COLUMN] --first|--last|--all|--key VALUE [--next N] "
       "[--where \"COLUMN OP VALUE\" ...]",
       "The read commands of a page, in the order of the key or of an index; rows as CSV.",
       "TABLE        the table\n"
       "--by COLUMN  read in the order of index COLUMN (default: the key)\n"
       "--first, --last, --all, --key VALUE  the first row, the last, every live row, the row "
       "with that key or the next one\n"
       "--next N     then N times Read Next\n"
       "--where \"COLUMN OP VALUE\"  with --all, only the rows that meet every such condition: "
       "OP is =, <, <=, >, >=, starts or contains; VALUE (the rest of the text, empty for an "
       "empty field) compares as the column's type: numbers by value, dates as yyyy-mm-dd, "
       "texts without regard to letter case; on the --by column the order finds the rows",
       KELMORA_PASSWORD_BOX, "read Persons --by City --all"},
      {"sorted", "sorted TABLE COLUMN",
       "Every live row in the order of any column, through a sorted copy; rows as CSV.",
       "TABLE   the table\nCOLUMN  any column", KELMORA_PASSWORD_BOX, "sorted Persons BirthDay"},
      {"insert", "insert TABLE [COLUMN=VALUE ...] [--from FILE|-]",
       "Clear, type the values, Insert: a new row (columns not named stay empty). With "
       "--from, the rows of a CSV file inserted as new rows, all of them or none.",
       "TABLE         the table\nCOLUMN=VALUE  a value as typed in the field (dates yyyy-mm-dd)\n"
       "--from FILE   instead of values: a CSV file (RFC 4180, UTF-8 or Windows-1252) whose "
       "first line names the table's columns, as the import reads it; its lines up to the "
       "first empty one become new rows, each checked as an insert checks it. A value that "
       "does not fit its column, or a Unique key that the table or an earlier line holds, "
       "stops it with nothing changed, naming the line (the header is line 1; a line break "
       "inside quotes starts no new line) and the column. - reads the file from standard input (then --answers-file cannot be -).",
       KELMORA_PASSWORD_BOX, "insert Persons --from ~/new-persons.csv"},
      {"update", "update TABLE KEY COLUMN=VALUE ...",
       "Reads the row with key KEY, changes the columns named, Update.",
       "TABLE         the table\nKEY           the row's key as typed\nCOLUMN=VALUE  a new value",
       KELMORA_PASSWORD_BOX, "update Persons Anna City=Genova"},
      {"delete", "delete TABLE KEY", "Reads the row with key KEY and deletes it (it can be restored).",
       "TABLE  the table\nKEY    the row's key as typed",
       "\"Do you confirm to delete? …\": --yes (or --answer yes) confirms it; without it the row "
       "stays.\n" KELMORA_PASSWORD_BOX,
       "--yes delete Persons Dario"},
      {"deleted", "deleted TABLE", "The deleted rows of TABLE, one line each as the restore list shows them.",
       "TABLE  the table", KELMORA_PASSWORD_BOX, "deleted Persons"},
      {"restore", "restore TABLE ROW", "Restores deleted data row ROW: shown on the page and inserted again.",
       "TABLE  the table\nROW    the row number at the end of its line in `deleted`",
       KELMORA_PASSWORD_BOX, "restore Persons 4"},
      {"define", "define NAME [FILE]",
       "Insert on the catalogue page: the definition of NAME from FILE or standard input.",
       "NAME  the table (or NAME!MXmacro, NAME!MWmacro for a macro)\n"
       "FILE  the definition text (UTF-8; standard input when omitted)",
       "The catalogue's writing password, when it has one: --answer PASSWORD.",
       "define Pets pets.txt"},
      {"redefine", "redefine NAME [FILE]",
       "Update on the catalogue page: a changed definition; an existing table is restructured with its rows.",
       "NAME  the table\nFILE  the new definition text (standard input when omitted)",
       "\"The table definition has been updated. … Do you want to continue?\": --yes confirms the "
       "restructure.\n" KELMORA_PASSWORD_BOX,
       "--yes redefine Pets pets-with-age.txt"},
      {"undefine", "undefine NAME", "Delete of the catalogue row NAME.", "NAME  the catalogue row",
       "\"Do you confirm to delete? …\": --yes confirms it.", "--yes undefine Pets"},
      {"create", "create NAME",
       "\"Table creation/reorganization\" for the catalogue row NAME: a new table, a reorganization "
       "(deleted rows dropped), the key and index files of a data file put in the folder by hand, "
       "or encryption.",
       "NAME  the table",
       "In order: the confirmation \"Do you confirm the Creation/Reorganization?\" (--yes "
       "confirms it, or --answer yes); for a new table, \"Do you want to encrypt the table?\"; for a table with "
       "a key file, whether to encrypt or decrypt it: choices, never answered by --yes (--answer "
       "yes or no, default no).\n"
       "For a data file already there without a key file, the crypto key its rows were written "
       "with instead: --answer yes --answer 0 for plain rows, --answer yes --answer KEY --answer "
       "yes for enciphered rows (the last answer says the deciphered sample is right); --yes "
       "gives no crypto key. Lines of another length are offered for normalizing (--answer yes "
       "or no, default no).\n" KELMORA_PASSWORD_BOX,
       "--answer yes --answer no create Pets"},
      {"drop", "drop NAME", "\"Delete table\": the table's files go; its catalogue row stays.",
       "NAME  the table",
       "\"Do you confirm to delete table: NAME\": --yes confirms it.\n" KELMORA_PASSWORD_BOX,
       "--yes drop Pets"},
      {"rename", "rename NAME NEW", "\"Rename/Copy table\", option 1: the table and its catalogue row get NEW.",
       "NAME  the table\nNEW   the new name", KELMORA_PASSWORD_BOX, "rename Pets Animals"},
      {"copy", "copy NAME NEW", "\"Rename/Copy table\", option 2: a copy of the table's files as NEW (no catalogue row).",
       "NAME  the table\nNEW   the copy's name", KELMORA_PASSWORD_BOX, "copy Persons PersonsCopy"},
      {"copy-to", "copy-to NAME DEST", "Option 3: the table's files copied into folder DEST.",
       "NAME  the table\nDEST  a folder",
       "\"… Do you want to replace them?\" when DEST holds an earlier copy: --yes confirms it.\n" KELMORA_PASSWORD_BOX,
       "--yes copy-to Persons /tmp/backup"},
      {"copy-all", "copy-all DEST", "Option 4: every table copied into folder DEST, one table at a time.",
       "DEST  a folder", "\"… Do you want to replace them?\" when DEST holds earlier copies: --yes confirms it.\n"
       "The catalogue's writing password, when it has one: --answer PASSWORD.",
       "--yes copy-all /tmp/backup"},
      {"repair", "repair NAME",
       "The repairs of a table whose files and catalogue row disagree (the window's right click "
       "on its page); drop and rename also work on a table without a catalogue row (a copy).",
       "NAME  the table",
       "The repair, chosen with --answer: 1 deletes the table, 2 then NEW renames it, 3 makes "
       "its catalogue row from its key or index file, which --yes confirms.",
       "--answer 3 --yes repair PersonsCopy"},
      {"passwords", "passwords NAME READ WRITE",
       "Password management: sets the reading and writing passwords (0 or empty: none).",
       "NAME   the table\nREAD   the new reading password\nWRITE  the new writing password",
       "The table's present passwords, when it has them: --answer PASSWORD.",
       "passwords Persons 0 777"},
      {"crypto-key", "crypto-key NAME",
       "The table's crypto key (Shift+Click on its page): printed, 0 when not encrypted.",
       "NAME  the table", KELMORA_PASSWORD_BOX, "crypto-key Persons"},
      {"join", "join FIRST COLUMN1 SECOND COLUMN2 TYPE",
       "Joins two tables on a column of each into a new table J_FIRST_SECOND; prints its name.",
       "FIRST, SECOND      the tables\nCOLUMN1, COLUMN2   the key or an index of each\n"
       "TYPE               1 every row of FIRST, 2 only those that match, 3 only those that do not",
       "\"… rewrite it?\" when the result table exists: --yes confirms it.\n" KELMORA_PASSWORD_BOX,
       "--yes join Orders Person Persons FirstName 1"},
      {"export", "export TABLE dlm|prt|xlsx [--by COLUMN] [--columns C1,C2,...] [--delimiter D] [--macro NAME]",
       "The export menu: text with delimiters, print format or a workbook in PersData/; prints the "
       "file's path.",
       "TABLE            the table\ndlm|prt|xlsx     the kind of file\n"
       "--by COLUMN      rows in the order of index COLUMN (default: the key)\n"
       "--columns C1,..  only these columns (default: every column)\n"
       "--delimiter D    the delimiter of dlm (default ;, as the window offers)\n"
       "--macro NAME     a spreadsheet macro of the table run on the workbook",
       KELMORA_PASSWORD_BOX, "export Orders xlsx --macro bold"},
      {"import", "import TABLE [FILE] [--replace]",
       "\"Import from Excel\": the rows of a workbook or a CSV file merged into the table (a row "
       "with an existing Unique key replaces it).",
       "TABLE      the table\nFILE       the workbook, or a CSV file (RFC 4180, UTF-8 or "
       "Windows-1252, its first line naming the columns) (default: the table's workbook in "
       "PersData/)\n"
       "--replace  the existing rows are deleted first",
       KELMORA_PASSWORD_BOX, "import Persons ~/people.xlsx"},
      {"word-export", "word-export TABLE KEY COLUMN [--macro NAME]",
       "A Text field of the row with key KEY written as the table's document in PersData/.",
       "TABLE   the table\nKEY     the row's key\nCOLUMN  a Text column\n"
       "--macro NAME  a document macro of the table run on it",
       KELMORA_PASSWORD_BOX, "word-export Persons Anna Notes"},
      {"word-import", "word-import TABLE KEY COLUMN FILE",
       "The text of document FILE put in a Text field of the row with key KEY, then Update.",
       "TABLE   the table\nKEY     the row's key\nCOLUMN  a Text column\nFILE    the document",
       KELMORA_PASSWORD_BOX, "word-import Persons Anna Notes ~/notes.docx"},
  };
  // The same static vector is returned on every call; callers must not keep a copy expecting it to
  // change.
  return kHelps;
}

// Finds the entry whose name matches the command exactly, letter case included, and builds its
// page: the usage line with the synopsis, the summary, the Arguments section when there is one,
// Questions, and the Example. An unknown command gives nullopt, leaving the caller to decide what
// to report.
std::optional<std::string> HelpOf(const std::string& command) {
  for (const CommandHelp& h : CommandHelps()) {
    if (command != h.name) continue;
    std::ostringstream s;
    s << "usage: kelmora-cli [OPTIONS] FOLDER[|LANG] " << h.synopsis << "\n\n" << h.summary << "\n";
    // Dereferencing tests the text's first character, so an empty arguments text such as init's
    // leaves out the whole Arguments heading.
    if (*h.arguments) s << "\nArguments:\n" << h.arguments << "\n";
    // Questions are always printed; entries with none say "None." rather than leave the section
    // out.
    s << "\nQuestions:\n" << h.questions << "\n";
    // The example is indented two spaces and prefixed by kDemo, so it reads as a full command
    // line.
    s << "\nExample:\n  " << kDemo << h.example << "\n";
    return s.str();
  }
  return std::nullopt;
}

// The second line is indented to line up under the first line's program name.
std::string Usage() {
  return "usage: kelmora-cli [OPTIONS] FOLDER[|LANG] COMMAND [ARGUMENTS]\n"
         "       kelmora-cli help [COMMAND] | COMMAND --help | --version\n";
}

// An option text whose line break is "\n" is continued on the next line; GeneralHelp indents those
// continuation lines so they line up under the option's first line of text.
const std::vector<OptionHelp>& OptionHelps() {
  static const std::vector<OptionHelp> kOptions = {
      {"--answer TEXT",
       "the answer to the next question (yes, no, cancel), input box or\n"
       "password box; repeatable, used in order"},
      {"--answers-file FILE", "the same, one a line, from FILE (- for standard input)"},
      {"--yes",
       "answers Yes to a question that only confirms the command; never\n"
       "to one that chooses what it does (encrypt, normalize, ...)"},
      {"--help", "this help (after a command: that command's help)"},
      {"--version", "the version"},
  };
  return kOptions;
}

const char* AboutText() {
  return "Does from a shell what the Kelmora window does, on the same tables and with the same\n"
         "checks, passwords, questions and messages.\n";
}

const char* FolderText() {
  return "FOLDER[|LANG]  the data folder; an optional |E or |I chooses English or Italian\n"
         "               (write it in quotes). An empty folder is made a data folder.\n";
}

const char* AnswersText() {
  return "A question nothing answers takes its default button; an input or password box is\n"
         "cancelled. Rows go to standard output as CSV; messages and questions to standard\n"
         "error, one line each. Exit status: 0 done, 1 stopped (the reason is on standard\n"
         "error), 2 wrong usage.\n";
}

// The sections come in a fixed order: usage, about, folder, options, answers and exit status, then
// the command list.
std::string GeneralHelp() {
  std::ostringstream s;
  s << Usage() << "\n" << AboutText() << "\n" << FolderText()
    << "\nOptions (anywhere after FOLDER; -- ends them):\n";
  for (const OptionHelp& o : OptionHelps()) {
    std::string option = o.option;
    // Padded to 21 columns; the longest option, "--answers-file FILE", has 19 characters, so each
    // fits with at least two blanks, and with the two leading spaces every text starts in column
    // 23.
    option.resize(21, ' ');
    std::string text = o.text;
    // Continuation lines line up under the first.
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
      text.insert(at + 1, std::string(23, ' ')), at += 23;
    s << "  " << option << text << "\n";
  }
  s << "\n" << AnswersText() << "\nCommands (kelmora-cli help COMMAND for each):\n";
  // Only the summaries are listed here; a command's arguments and questions appear only on its own
  // page from HelpOf.
  for (const CommandHelp& h : CommandHelps()) {
    std::string name = h.name;
    // Padded to 12 columns; the longest names, word-export and word-import, have 11 characters, so
    // a blank always separates the name from its summary.
    name.resize(12, ' ');
    s << "  " << name << h.summary << "\n";
  }
  return s.str();
}

// Adjacent literals and the macro form one string when KELMORA_VERSION is a string literal, such
// as the default "unknown".
std::string VersionLine() { return std::string("kelmora-cli ") + KELMORA_VERSION + "\n"; }

}  // namespace kelmora::cli
