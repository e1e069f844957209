#pragma once
// Start-up: the command line (folder and "|" language suffix), the checks of the data
// folder, the catalogue created in an empty folder, the work and output folders.
#include <cstdint>
#include <string>
#include <vector>

namespace kelmora {

class Session;

enum class StartResult {
  kShowWindow,        // start-up done: the window may open
  kBootstrapStopped,  // the catalogue could not be created (reported); the window still opens
  kEnd,               // the program ends (the reason has been shown)
};

// The whole start-up sequence. args are the program's arguments (file-system encoding),
// joined with blanks into the command line.
StartResult RunStartUp(Session& s, const std::vector<std::string>& args);

// Creates the catalogue table TableDefinition in the data folder. Returns false when it
// stopped (the reason has been shown); file errors propagate as RuntimeError.
bool BootstrapCatalog(Session& s);

// Puts the wait text in the status label and lets the window paint it.
void ShowWait(Session& s);

// The usage message shown for an empty command line.
std::string UsageMessage();

// "Name          As String * 30    UseAs Key Unique" CR LF "Definition    As String * 2000"
std::string CatalogDefinitionText();
// The same with another length of the Definition column.
std::string CatalogDefinitionText(int32_t definitionLength);

// Builds the catalogue's lost key file again from its data file, whose Definition column
// is definitionLength long. False when it stopped (the reason has been shown).
bool RebuildCatalogKeyFile(Session& s, int32_t definitionLength);

}  // namespace kelmora
