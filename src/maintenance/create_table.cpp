#include "maintenance/create_table.h"

#include <climits>
#include <optional>

#include "catalog/catalog.h"
#include "catalog/open_table.h"
#include "common/errors.h"
#include "common/text.h"
#include "definitions/parser.h"
#include "maintenance/crypto_key.h"
#include "maintenance/key_builder.h"
#include "platform/file_system.h"
#include "storage/data_rewrite.h"
#include "storage/change_lists.h"
#include "storage/header_check.h"
#include "storage/report_error.h"
#include "storage/rewrite.h"
#include "storage/row_codec.h"
#include "storage/session.h"
#include "storage/table_files.h"
#include "storage/table_locks.h"

namespace kelmora {
namespace {

using platform::File;

// The header an existing table's files hold: the first index file's when the key file is
// missing, the key file's when it exists. Empty when neither is held or the header is
// unsound (then *damagedCode tells which file).
std::optional<FileHeader> OldHeader(TableLockSet& locks, ReportCode* damagedCode) {
  int from = -2;
  if (locks.File(0) != nullptr) {
    from = 0;
  } else {
    for (int k = 1; k <= kMaxIndexes && from < 0; ++k)
      if (locks.File(k) != nullptr) from = k;
  }
  if (from < 0) return std::nullopt;
  const HeaderReading h = ReadCheckedHeader(*locks.File(from), from);
  if (!h.LayoutWhole()) {
    *damagedCode = from == 0 ? ReportCode::kDamagedKey : ReportCode::kDamagedIndex;
    return std::nullopt;
  }
  return h.header;
}

std::string ConfirmationText(const Session& s) {
  return s.T(Msg::ConfirmCreation) + "\r\r" + s.T(Msg::UseFor) + "\r" + s.T(Msg::UseNewTable) +
         "\r" + s.T(Msg::UseReorganize) + "\r" + s.T(Msg::UseExternal) + "\r" + s.T(Msg::UseCipher);
}

// Asks whether to switch the cipher; nullopt on Cancel.
std::optional<Answer> AskCipher(Session& s, Msg question, const std::string& title) {
  const Answer a =
      s.dialogs().Question(s.T(question), title, Buttons::YesNoCancel, QuestionKind::Choice);
  if (a == Answer::Cancel) return std::nullopt;
  return a;
}

Outcome Create(Session& s, const std::string& name, const std::string& definition,
               const std::function<void(const std::string&)>& showPage) {
  const std::string title = s.T(Msg::TableTitle) + name;
  const LoadResult stored = LoadDefinition(s, name, true);
  if (stored.definition != definition) {
    s.dialogs().Message(s.T(Msg::SaveDefinitionFirst), s.ProgramTitle());
    return Outcome::kStopped;
  }

  const int page = FindTablePage(s, name);
  const bool keyFile = s.fs().FileExists(s.TablePath(KeyFileName(name)));
  // A table without a page whose data and key files are there (the start-up refused it:
  // its headers disagree with its data, or another user held it) is reorganized as it
  // stands, under the layout and cipher its key file keeps; never taken for a new table,
  // which would index its rows under a cipher they do not have.
  const bool unopened = page == 0 && keyFile && s.fs().FileExists(s.TablePath(DataFileName(name)));
  const bool existing =
      unopened || (page > 0 && (s.Table(page).State == FileState::kNoKeyFile || keyFile));
  CipherAction action = CipherAction::KeepPlain;
  int32_t oldKey = page > 0 ? s.Table(page).Layout.CryptoKey : 0;
  if (unopened) {
    auto file = s.fs().Open(s.TablePath(KeyFileName(name)), platform::OpenMode::kRead);
    oldKey = DecodeThreeByte(ReadHeader(*file).CryptoKeyBytes);
  }
  int32_t key = 0;
  if (existing && oldKey != 0) {
    const auto a = AskCipher(s, Msg::AskDecrypt, title);
    if (!a) return Outcome::kStopped;
    action = *a == Answer::Yes ? CipherAction::Decrypt : CipherAction::KeepCrypted;
    key = *a == Answer::Yes ? 0 : oldKey;
  } else if (existing || page == 0) {
    // A new table is asked whether to encrypt it, an existing plain one whether to encrypt it now.
    const auto a = AskCipher(s, existing ? Msg::AskEncrypt : Msg::AskEncryptNew, title);
    if (!a) return Outcome::kStopped;
    action = *a == Answer::Yes ? CipherAction::Crypt : CipherAction::KeepPlain;
    if (*a == Answer::Yes) key = DrawCryptoKey();
  }

  FileHeader h;
  if (!existing) {
    const ParseResult parsed =
        ParseDefinition({s.English(), definition, stored.capacity}, name, definition);
    ShowParseMessages(s, parsed);
    if (parsed.Error() || parsed.RowLength > INT32_MAX) {
      s.dialogs().Message(s.T(Msg::WrongDefinitionShort), s.ProgramTitle());
      return Outcome::kStopped;
    }
    h.FormatMark = kFormatMark;
    h.SetColumns(parsed.Columns);
    h.RowLength = static_cast<int32_t>(parsed.RowLength);
    h.KeyUnique = parsed.KeyUnique;
    h.SkipLineFlag = parsed.SkipLineFlag;
    h.DecimalSeparator = '.';
    h.EntriesPerBlock = KeysPerBlock(h.Columns);
  }

  {
    // Every file of the table stays write-locked from here until the last file is built.
    RecoverInterruptedChange(s, s.DataFolder, name);
    TableLockSet locks(s, s.DataFolder, name, !existing && page == 0);
    if (existing) {
      ReportCode damaged = ReportCode::kDamagedKey;
      const std::optional<FileHeader> old = OldHeader(locks, &damaged);
      if (!old) {
        ReportError(s, name, damaged, 0);
        return Outcome::kStopped;
      }
      h = *old;
      if (h.EntriesPerBlock <= 0) h.EntriesPerBlock = KeysPerBlock(h.Columns);
    } else if (page > 0) {
      const KeyAnswer typed = AskCryptoKey(s, locks, name, h.RowLength);
      if (typed.result != 0) return Outcome::kStopped;
      key = typed.key;
    }

    s.dialogs().Status(s.T(Msg::WaitText));
    s.dialogs().ProcessEvents(10);
    // A cipher change must reach the data file and every key and index file, or none:
    // stopped half-way, the data would stand under a key no header keeps. The files are
    // copied first and put back should anything after the data file's rewrite fail.
    std::optional<TableSnapshot> undo;
    if (existing && (action == CipherAction::Crypt || action == CipherAction::Decrypt))
      undo.emplace(s.fs(), locks);
    bool rewritten = false;
    const auto putBack = [&] {
      if (undo && rewritten) undo->Restore();
    };
    try {
      if (existing) {
        rewritten = RewriteDataFile(s, locks, h, action, oldKey, key);
        // The key goes into the headers at once, so that a file the build below does not
        // reach still states the cipher of the data file.
        StoreCryptoKey(locks, key);
      }
      h.CryptoKeyBytes = EncodeThreeByte(key);

      TableLayout opened = LayoutFromHeader(h);
      opened.CryptoKey = key;
      // An existing table without a page (start-up refused it) is read under the layout
      // and cipher of its key file all the same: its rows are enciphered as they stand.
      const TableLayout* checked = page > 0 || unopened ? &opened : nullptr;
      TableKeyBuild build;
      build.skipSeparator = existing;
      build.opened = checked;
      if (BuildAllKeyFiles(s, locks, h, build) != Outcome::kDone) {
        putBack();
        s.dialogs().Status("");
        return Outcome::kStopped;
      }
    } catch (const RuntimeError&) {
      putBack();
      throw;
    }
  }

  if (!OpenTable(s, name)) {
    s.dialogs().Status("");
    return Outcome::kStopped;
  }
  if (showPage) showPage(name);
  s.dialogs().Status("");
  s.dialogs().Message(s.T(Msg::CreationDone), s.ProgramTitle());
  return Outcome::kDone;
}

}  // namespace

bool RewriteDataFile(Session& s, TableLockSet& locks, const FileHeader& header, CipherAction action,
                     int32_t oldKey, int32_t newKey) {
  const bool cipher = action == CipherAction::Crypt || action == CipherAction::Decrypt;
  File* old = locks.File(kDataFileNumber);
  if ((!cipher && header.DeletedRows == 0) || old == nullptr) return false;
  if (header.RowLength <= 0)
    throw RuntimeError(err::kBadFileNameOrNumber, "row length " + std::to_string(header.RowLength));
  const int32_t key =
      action == CipherAction::Crypt ? newKey : (action == CipherAction::Decrypt ? oldKey : 0);
  const size_t rl = static_cast<size_t>(header.RowLength);
  RowReplacement r;
  r.oldRowLength = r.newRowLength = header.RowLength;
  r.rows = static_cast<int64_t>(old->Size() / rl);  // a last row cut short is dropped
  const RowCipher rowCipher(key, header.RowLength);
  return ReplaceDataFile(s, locks, r, [&](int64_t, char* from, char* to) {
    if (IsDeletedRow(std::string_view(from, rl < 2 ? rl : 2))) return RowFate::kDrop;
    if (rowCipher.active()) rowCipher.Apply(from, rl);
    std::copy(from, from + rl, to);
    return RowFate::kKeep;
  });
}

Outcome CreateTable(Session& s, const std::string& rowName, const std::string& rowDefinition,
                    const std::function<void(const std::string&)>& showPage) {
  const std::string name = Trim(rowName);
  if (name.find('!') != std::string::npos) {
    s.dialogs().Message(s.T(Msg::NoMacroPossible), s.ProgramTitle());
    return Outcome::kStopped;
  }
  const std::string definition = Trim(rowDefinition);
  if (name.empty() || definition.empty()) return Outcome::kStopped;
  if (s.dialogs().Question(ConfirmationText(s), s.T(Msg::TableTitle) + name, Buttons::YesNo,
                           QuestionKind::Confirm) != Answer::Yes)
    return Outcome::kStopped;
  try {
    return Create(s, name, definition, showPage);
  } catch (const RuntimeError& e) {
    s.dialogs().Status("");
    ReportError(s, name, ReportCode::kMaintenance, e.number());
    return Outcome::kStopped;
  }
}

}  // namespace kelmora
