#pragma once
// A table's crypto key: drawn at random when a table is encrypted, kept in the header of
// its key file and of every index file, asked for when an external data file is indexed
// (with a sample of its rows deciphered for the user to judge), and shown to users who
// may read the table.
#include <cstdint>
#include <string>
#include <string_view>

namespace kelmora {

class Session;
class TableLockSet;

inline constexpr int32_t kLowestDrawnKey = 234567;
inline constexpr int32_t kHighestDrawnKey = 999998;

// A new key, uniformly from the keys of kLowestDrawnKey..kHighestDrawnKey that change
// every byte of a row shorter than 256 characters (the even ones).
int32_t DrawCryptoKey();

// The table cipher with an explicit key: value passed through the cipher of the rows
// from row position start (1-based). Key 0 leaves the value as it is; applying it twice
// gives the value back.
std::string CryptWithKey(std::string_view value, int32_t key, int64_t start);

// Writes key into the crypto-key bytes of the header of every key and index file the
// lock set holds (the caller has every file of the table write-locked). A key outside
// 0..999999 is error 6 and changes nothing.
void StoreCryptoKey(TableLockSet& locks, int32_t key);

// What AskCryptoKey settled.
struct KeyAnswer {
  int result = 1;   // 0 go on, 1 stop
  int32_t key = 0;  // the key the external data file was written with (0: plain)
};
// Asks for the crypto key of the external data file of tableName (held by locks), shows
// its first rows deciphered with it (at most 900 characters) and lets the user accept it.
KeyAnswer AskCryptoKey(Session& s, TableLockSet& locks, const std::string& tableName,
                       int32_t recordLength);

// Shows the crypto key of the table of page (the reading password already checked):
// "Not encrypted table." or the key, titled with the table's name. Returns the key.
int32_t ShowCryptoKey(Session& s, int page);

}  // namespace kelmora
