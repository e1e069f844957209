#include "storage/sorted_reading.h"

#include <stdexcept>

#include "common/dialogs.h"
#include "common/errors.h"
#include "common/text.h"
#include "platform/file_system.h"
#include "storage/session.h"
#include "storage/table_cursor.h"
#include "storage/table_desc.h"
#include "storage/table_files.h"
#include "storage/table_iterator.h"

namespace kelmora {
namespace {

using platform::OpenMode;

constexpr size_t kReadBatchBytes = 1 << 20;

}  // namespace

std::string SortCopyPath(Session& s, const std::string& tableName, int copy) {
  return s.PathIn(s.PersDataFolder,
                  tableName + "_DataSort" + (copy == 1 ? "" : std::to_string(copy)) + ".txt");
}

SortedReading::SortedReading(Session& s, const TableDesc& table, std::string_view columnName,
                             size_t memoryBytes, int copy)
    : s_(s),
      form_(SortForm::Fields(ColumnRecord{}, 1)),
      cipher_(table.Layout.CryptoKey, table.Layout.RowLength),
      status_(RowStatus::kOk) {
  const RowGeometry geometry = table.Layout.Geometry();
  const std::optional<size_t> column = geometry.Find(columnName);
  if (!column) throw std::invalid_argument("no such column");
  form_ = SortForm::Fields(table.Layout.Columns[*column], geometry.Start(*column));
  copyPath_ = SortCopyPath(s, table.TableName, copy);

  try {
    {
      TableIterator rows(s, table, kDataFileOrder, kReadBatchBytes);
      if (rows.status() == RowStatus::kEmpty) {
        status_ = RowStatus::kEnd;
        return;
      }
      // An old copy goes (under a write lock: refused while another user works on it) before the
      // new one is written. The copy is the reading's output: its errors are OutputErrors.
      WritingOutput([&] {
        if (s.fs().FileExists(copyPath_)) s.fs().RemoveFile(copyPath_);
        copy_ = s.fs().Open(copyPath_, OpenMode::kCreateNew);
      });
      ExternalSort::Options o;
      o.recordLength = static_cast<size_t>(table.Layout.RowLength);
      o.formLength = form_.length();
      o.memoryBytes = memoryBytes ? memoryBytes : s.SortMemoryBytes;
      o.runFile = copy_.get();
      o.cipher = &cipher_;
      o.writeSingleRun = true;  // the one run is written to the copy and handed out from memory
      sort_ = std::make_unique<ExternalSort>(
          s.fs(), o, [this](std::string_view row, char* out) { form_.Of(row, out); });
      int32_t row;
      std::string_view bytes;
      while (rows.Next(row, bytes)) {
        WritingOutput([&] { sort_->Add(bytes); });
        if (++total_ % 65536 == 0) s.dialogs().Progress(rows.done(), rows.total());
      }
      s.dialogs().Progress(0, 0);
    }  // the table's files are free again
    if (total_ == 0) {
      status_ = RowStatus::kEnd;
      RemoveCopy();
      return;
    }
    WritingOutput([&] { sort_->Finish(); });
  } catch (...) {
    try {
      RemoveCopy();
    } catch (...) {
    }
    throw;
  }
}

SortedReading::~SortedReading() {
  try {
    RemoveCopy();
  } catch (...) {
  }
}

bool SortedReading::Next(std::string_view& row) {
  if (status_ != RowStatus::kOk) return false;
  if (!WritingOutput([&] { return sort_->Next(row, key_); })) {
    status_ = RowStatus::kEnd;
    RemoveCopy();
    return false;
  }
  return true;
}

void SortedReading::RemoveCopy() {
  sort_.reset();
  if (!copy_) return;
  copy_.reset();
  s_.fs().RemoveFile(copyPath_);  // under a write lock of its own
}

}  // namespace kelmora
