#include "maintenance/crypto_key.h"

#include <cmath>
#include <optional>
#include <random>

#include "common/errors.h"
#include "common/text.h"
#include "common/value.h"
#include "platform/file_system.h"
#include "storage/row_codec.h"
#include "storage/session.h"
#include "storage/table_files.h"
#include "storage/table_locks.h"

namespace kelmora {
namespace {

constexpr uint64_t kCryptoKeyOffset = 37;  // the crypto-key bytes of a key-file header
constexpr size_t kSampleLength = 900;
constexpr double kLargestCryptoKey = 999999;  // the three bytes of the headers hold no more

}  // namespace

int32_t DrawCryptoKey() {
  static thread_local std::mt19937 rng{std::random_device{}()};
  std::uniform_int_distribution<int32_t> draw(kLowestDrawnKey, kHighestDrawnKey);
  // The byte a key lays on row position p is (key - 199999) * p taken to a byte: an odd
  // key - 199999 (an even key) changes every byte of the first 255 positions. The other
  // keys leave some of them as they are, and one in 256 leaves the whole row in plain
  // text; none of those is drawn.
  for (;;) {
    const int32_t key = draw(rng);
    if (key % 2 == 0) return key;
  }
}

std::string CryptWithKey(std::string_view value, int32_t key, int64_t start) {
  return TransformBytes(value, key, start);
}

void StoreCryptoKey(TableLockSet& locks, int32_t key) {
  if (key < 0 || key > 999999) throw RuntimeError(err::kOverflow, "crypto key " + std::to_string(key));
  const std::array<uint8_t, 3> bytes = EncodeThreeByte(key);
  for (int n = 0; n <= kMaxIndexes; ++n) {
    platform::File* f = locks.File(n);
    if (f == nullptr || f->Size() < static_cast<uint64_t>(kHeaderFixedLength)) continue;
    f->WriteAt(kCryptoKeyOffset, bytes.data(), bytes.size());
  }
}

KeyAnswer AskCryptoKey(Session& s, TableLockSet& locks, const std::string& tableName,
                       int32_t recordLength) {
  KeyAnswer out;
  const std::string title = s.T(Msg::TableTitle) + tableName;
  const std::optional<std::string> typed = s.dialogs().Input(s.T(Msg::AskCryptoKey), title, "");
  const std::string answer = Trim(typed.value_or(""));
  if (answer.empty()) return out;
  if (answer == "0") {
    out.result = 0;
    return out;
  }
  // Any number of at most six characters without "." or "-": "+5" and "5E3" are keys too.
  // A comma's fraction is rounded away as a whole key holds it; a number past the largest
  // key the headers hold is no key.
  const std::optional<double> number =
      answer.size() <= 6 && answer.find_first_of(".-") == std::string::npos ? ParseNumber(answer)
                                                                            : std::nullopt;
  const double rounded = number ? std::nearbyint(*number) : -1;
  if (!number || rounded < 0 || rounded > kLargestCryptoKey) {
    s.dialogs().Message(s.T(Msg::WrongKey), title);
    return out;
  }
  const int32_t key = static_cast<int32_t>(rounded);
  std::string sample;
  platform::File* data = locks.File(kDataFileNumber);
  if (data != nullptr && recordLength > 0) {
    const uint64_t rl = static_cast<uint64_t>(recordLength);
    const uint64_t rows = data->Size() / rl;
    for (uint64_t i = 0; i < rows && sample.size() <= kSampleLength; ++i) {
      // Only as much of a long row as the sample can still show is read.
      const size_t want = std::min<uint64_t>(rl, kSampleLength + 1 - sample.size());
      sample += CryptWithKey(data->ReadString(i * rl, want), key, 1);
    }
    if (sample.size() > kSampleLength) sample.resize(kSampleLength);
  }
  const Answer go = s.dialogs().Question(
      s.T(Msg::CheckDecryption) + "\n" + s.T(Msg::WantToContinue) + "\n\n" + sample, title,
      Buttons::YesNo, QuestionKind::Choice);
  if (go != Answer::Yes) return out;
  out.result = 0;
  out.key = key;
  return out;
}

int32_t ShowCryptoKey(Session& s, int page) {
  const TableDesc& t = s.Table(page);
  const int32_t key = t.Layout.CryptoKey;
  if (key == 0) s.dialogs().Message(s.T(Msg::NotEncryptedTable), t.TableName);
  else s.dialogs().Message(std::to_string(key), t.TableName + s.T(Msg::CryptoKeyTitle));
  return key;
}

}  // namespace kelmora
