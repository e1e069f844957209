#pragma once
// The rules a key or index file's header must satisfy before a reader or writer uses it:
// its fields against each other, against the key file's header, and against the sizes
// of the files. The integrity check reports every problem; opening a table and every
// read and write refuse the table at the first one.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "storage/table_files.h"

namespace kelmora {

struct TableLayout;

// The longest row a table may have; a header that claims more is damaged.
inline constexpr int64_t kMaxSoundRowLength = int64_t{1} << 24;

// A problem of a header, in the words of the integrity check. fatal: the entries and
// rows cannot be read with this layout at all.
struct HeaderProblem {
  std::string text;
  bool fatal = false;
};

// The bytes of one entry of file k (0 the key file, 1..10 an index) of a header: the
// entry length of the column of role k, counted in 64 bits; 0 when no column has it.
int64_t EntryLengthOf(const FileHeader& h, int k);

// The header on its own, the same in every file of a table: the column array, the
// lengths, types and roles, RowLength, EntriesPerBlock, KeyUnique, the row counts.
std::vector<HeaderProblem> LayoutProblems(const FileHeader& h);
// What belongs to file k alone: its BlockBytes, and an index file's LiveRows.
std::vector<HeaderProblem> FileProblems(const FileHeader& h, int k);
// An index file's header against the key file's (the first byte included).
std::vector<HeaderProblem> IndexAgainstKeyProblems(const FileHeader& h, const FileHeader& key,
                                                   int k);
// The entries and rows the header counts against the size of its own file and of the
// data file (when there is one).
std::vector<HeaderProblem> SizeProblems(const FileHeader& h, int k, uint64_t fileSize,
                                        std::optional<uint64_t> dataFileSize);

// The first problem of the header of file k of a table, or nullopt when it is sound:
// the layout, the key file's header (for an index file, when key is given), the sizes.
std::optional<std::string> HeaderDamage(const FileHeader& h, int k, uint64_t fileSize,
                                        std::optional<uint64_t> dataFileSize,
                                        const FileHeader* key = nullptr);

// True when the header describes the rows the page was opened with (row length and
// columns), so that rows read and written with the page's layout fit the files.
bool SameLayoutAsPage(const FileHeader& h, const TableLayout& t);

}  // namespace kelmora
