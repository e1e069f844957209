/*
 * Replaces a table's data file by way of a FileRewrite. A caller's writer fills the new file, and
 * only if it succeeds is cancelling turned off and the new file committed and held as the data
 * file. The second form feeds the old rows to a per-row transform in chunks.
 */
#include "storage/data_rewrite.h"

#include <algorithm>
#include <string>

#include "common/dialogs.h"
#include "common/text.h"
#include "platform/file_system.h"
#include "storage/rewrite.h"
#include "storage/session.h"
#include "storage/table_locks.h"

namespace kelmora {
namespace {
// Each chunk holds as many whole rows as fit in 4 MiB; for rows of 1000 bytes that is 4194304 /
// 1000 = 4194 rows.
constexpr size_t kChunkBytes = 4 << 20;
}  // namespace

bool ReplaceDataFile(Session& s, TableLockSet& locks, const DataFileWriter& write, bool keepOld) {
  FileRewrite rewrite(s.fs(), locks.Path(kDataFileNumber));
  // A false writer returns before Commit and before cancelling is turned off.
  if (!write(rewrite.file())) return false;
  const std::string tempFolder = keepOld ? WorkFolder(locks.folder()) : std::string();
  // From here the command must finish: the key files follow the new data file.
  s.dialogs().AllowCancel(false);
  locks.Hold(kDataFileNumber, rewrite.Commit(locks.File(kDataFileNumber), tempFolder));
  if (keepOld)
    s.dialogs().Message(Utf8ToCp1252(locks.Path(kDataFileNumber)) + "\n" + s.T(Msg::CopiedIn) +
                            "\n" + Utf8ToCp1252(tempFolder),
                        s.ProgramTitle());
  return true;
}

bool ReplaceDataFile(Session& s, TableLockSet& locks, const RowReplacement& r,
                     const RowTransform& transform) {
  platform::File& data = *locks.File(kDataFileNumber);
  const size_t oldLength = static_cast<size_t>(r.oldRowLength);
  const size_t newLength = static_cast<size_t>(r.newRowLength);
  const int64_t rows = r.rows;
  return ReplaceDataFile(s, locks, [&](platform::File& file) {
    SequentialWriter out(file);
    const int64_t per =
        std::max<int64_t>(1, static_cast<int64_t>(kChunkBytes / std::max(oldLength, newLength)));
    std::string row(newLength, ' ');
    for (int64_t first = 1; first <= rows; first += per) {
      const int64_t n = std::min(per, rows - first + 1);
      std::string chunk = data.ReadString(static_cast<uint64_t>(first - 1) * oldLength,
                                          static_cast<size_t>(n) * oldLength);
      // A short read is padded with spaces, so each of the n rows has oldLength bytes.
      chunk.resize(static_cast<size_t>(n) * oldLength, ' ');
      for (int64_t i = 0; i < n; ++i) {
        // Reset to spaces, so a transform that writes fewer bytes leaves the rest blank.
        row.assign(newLength, ' ');
        const RowFate fate = transform(first + i, chunk.data() + i * oldLength, row.data());
        // Stopping makes the writer return false, so the new file is never committed.
        if (fate == RowFate::kStop) return false;
        if (fate == RowFate::kKeep) out.Add(row);
      }
      s.dialogs().Progress(first + n - 1, rows);
    }
    out.Flush();
    s.dialogs().Progress(0, 0);
    return true;
  });
}

}  // namespace kelmora
