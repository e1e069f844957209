#include "commands.h"

namespace kelmora::cli {

void ValidateInit(const std::vector<Word>& words) {
  if (!words.empty()) throw UsageError("init takes no arguments");
}

// Start-up alone has done the work before the command runs.
int CmdInit(Context&) { return 0; }

}  // namespace kelmora::cli
