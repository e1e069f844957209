#pragma once
// Whether a key or index file's header can be trusted. One decoder reads a header's bytes
// and returns the header with every problem it finds, each naming the rule it breaks and
// whether it is fatal; the callers that differ in what they refuse ask it their own
// named question (Trusted, SoundAlone, LayoutWhole, ...). The integrity check lists the
// problems themselves, in its words.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/table_files.h"

namespace kelmora {

namespace platform {
class File;
}

struct TableLayout;

// The longest row a table may have; a header that claims more is damaged.
inline constexpr int64_t kMaxSoundRowLength = int64_t{1} << 24;

// The rule of a header a problem breaks.
enum class HeaderRule {
  kMark,         // the first byte is the format mark
  kLength,       // the file holds at least the fixed part of a header
  kLayout,       // the fields against each other: columns, lengths, roles, counts
  kArrayBounds,  // the column array's dimensions and lower bound (nothing reads by them)
  kFile,         // what belongs to the file alone: BlockBytes, an index file's LiveRows
  kKeyFile,      // an index file's header against the key file's
  kSizes,        // the entries and rows counted against the sizes of the files
};

// A problem of a header, in the words of the integrity check. fatal: the entries and
// rows cannot be read with this layout at all. stale: the files disagree in a way every
// read survives (rows added to the data file behind the key file's back, an index file
// that writes numbers with another decimal separator); nothing may be written until a
// reorganization has made them agree again.
struct HeaderProblem {
  HeaderRule rule;
  std::string text;
  bool fatal = false;
  bool stale = false;
};

// The bytes of one entry of file k (0 the key file, 1..10 an index) of a header: the
// entry length of the column of role k, counted in 64 bits; 0 when no column has it.
int64_t EntryLengthOf(const FileHeader& h, int k);

// True when the header describes the rows the page was opened with (row length and
// columns), so that rows read and written with the page's layout fit the files.
bool SameLayoutAsPage(const FileHeader& h, const TableLayout& t);

// A header as decoded from its file, with every problem found in it.
struct HeaderReading {
  FileHeader header;  // FormatMark 0 when its column array could not be read
  int file = 0;       // 0 the key file, 1..10 an index file
  std::vector<HeaderProblem> problems;
  // The whole entries the file holds behind the header; set by CheckAgainstFiles.
  int64_t entries = 0;

  // The problems of one rule, in the order found.
  std::vector<HeaderProblem> Of(HeaderRule rule) const;

  // Writers: nothing wrong that a walk over the entries or a write could step into; the
  // column array's bounds, which nothing reads, aside.
  bool Trusted() const;
  // Trusted, and describing the rows of the page (SameLayoutAsPage).
  bool TrustedFor(const TableLayout& page) const;
  // Readers: trusted but for stale problems, which a read survives.
  bool Readable() const;
  bool ReadableFor(const TableLayout& page) const;
  // Some problem is stale: the table is to be reorganized before a write.
  bool Stale() const;
  // Opening an index file: readable on its own, leaving its agreement with the key
  // file's header aside (AgreesWithKeyFile, which leaves stale disagreements aside).
  bool SoundAlone() const;
  bool AgreesWithKeyFile() const;
  // The mark and the layout without any problem, whatever the sizes of the files: rows
  // can be laid out and rewritten by it (import, reorganization).
  bool LayoutWhole() const;
  // The mark, and no fatal layout problem: the columns can be named (the definition
  // written from a key file).
  bool ColumnsReadable() const;
  // The first byte is the mark and the column array was read whole: its passwords and
  // crypto key can be taken (a table opened on an index file alone).
  bool Decoded() const { return header.FormatMark == kFormatMark; }
};

// The header of file k (0 the key file, 1..10 an index) from its bytes, checked on its
// own: the mark, the length, the layout, the column array's bounds, the file's rules.
HeaderReading DecodeCheckedHeader(std::string_view bytes, int k);

// What a header is checked against besides itself.
struct FilesAround {
  uint64_t fileSize = 0;                  // the header's own file
  std::optional<uint64_t> dataFileSize;   // the data file's, when it is known
  const FileHeader* keyHeader = nullptr;  // for an index file: the key file's header
};
// Adds the problems of the header against the files around it: the key file's header
// (when given) and the sizes of the files.
void CheckAgainstFiles(HeaderReading& r, const FilesAround& around);

// The header of an open file k, checked on its own (DecodeCheckedHeader).
HeaderReading ReadCheckedHeader(platform::File& file, int k);
// The same, and checked against the file's size, the data file's (when given) and the
// key file's header (when given).
HeaderReading ReadHeaderAgainstFiles(platform::File& file, int k,
                                     std::optional<uint64_t> dataFileSize,
                                     const FileHeader* keyHeader = nullptr);

}  // namespace kelmora
