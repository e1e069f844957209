#pragma once
// The order of keys, in one place. A key compares in one of three forms:
//
//  - a plain key value (a deciphered String key, a number or a date): CompareKeys, the
//    value order of common/value.h (texts without regard to letter case, a proper prefix
//    first; numbers and dates by value; empty as "" and 0; numbers before texts);
//  - an entry of a key or index file (a row number and a key as stored): live entries by
//    their plain keys, then the entries of deleted rows, which carry negative row numbers
//    (never because of their sentinel keys, which an enciphered table or a key beginning
//    with byte 255 could put anywhere);
//  - a sort form: bytes whose memcmp order is the order above, made once per key so that
//    sorts and merges of many keys compare bytes only (SortForm, CompareSortForms).
//
// A sort form orders by one of three rules, chosen by name, that differ on purpose:
//  - SortForm::Entries orders the entries of a key or index file as the file keeps them:
//    every byte of a String key counts, trailing blanks too (the keys of one file all
//    have its column's width), and a Num or Date key is its number.
//  - SortForm::Fields orders the fields of plain rows (sorted reading, the value list of a
//    field and the join): a field is its whole text, blanks and all, so that "a" and its
//    blanks sorts after "a" and a tab; a field of a narrower column compares as if it went
//    on with blanks, so that columns of different widths holding the same text match; a
//    Num field counts as a number only when it holds one (a blank or other text sorts as
//    text, after every number).
//  - SortForm::RowKeys orders plain rows by their key field as a key file orders them
//    (KeyFromField, storage/row_codec.h): every byte of a String field counts, a Num field
//    is its number (a blank 0, another text 9999999999) and a Date field its date (none
//    0100-01-01); the import sorts the rows it brings in by it and merges them with the
//    table's rows in key order.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/value.h"
#include "definitions/column.h"

namespace kelmora {

// The order of two plain key values: <0, 0 or >0.
int CompareKeys(const Value& a, const Value& b);

// The order of an entry (its row number and plain key) against a plain key: a deleted or
// damaged entry (row < 1) stands after every key.
inline int CompareEntryToKey(int32_t row, const Value& plainKey, const Value& key) {
  return row >= 1 ? CompareKeys(plainKey, key) : 1;
}

// A byte form of keys whose memcmp order is the key order (see above). Forms of one
// SortForm all have length() bytes; CompareSortForms also compares forms of two columns
// of different widths.
class SortForm {
 public:
  // The entries of a key or index file whose column has the given type and length and
  // starts at column start (1-based) of rows enciphered with cryptoKey (0: none).
  static SortForm Entries(uint8_t type, int32_t length, int32_t cryptoKey, int32_t start);
  // The field of column (starting at 1-based start) in plain rows.
  static SortForm Fields(const ColumnRecord& column, int32_t start);
  // The key field of column (starting at 1-based start) in plain rows.
  static SortForm RowKeys(const ColumnRecord& column, int32_t start);

  size_t length() const { return length_; }
  // Writes length() bytes: the form of an entry's bytes (Entries), or of the column's
  // field in a plain row (Fields).
  void Of(std::string_view bytes, char* out) const;
  std::string Of(std::string_view bytes) const;

 private:
  enum class Rule { kEntries, kFields, kRowKeys };
  SortForm(Rule rule, bool number, size_t start, size_t width, int32_t cryptoKey);
  void EntryForm(std::string_view entry, char* out) const;
  void FieldForm(std::string_view row, char* out) const;
  void RowKeyForm(std::string_view row, char* out) const;

  Rule rule_;
  bool number_;   // the column's keys are numbers (Num and Date entries, Num fields)
  size_t start_;  // 0-based start of the column in the row
  size_t width_;  // the column's length
  int32_t cryptoKey_;
  uint8_t type_ = kTypeString;  // the column's type (RowKeys)
  size_t length_;
};

// Compares two sort forms: <0, 0 or >0. The shorter one counts as padded with blanks when
// it is a text form, with zero bytes otherwise.
int CompareSortForms(std::string_view a, std::string_view b);

}  // namespace kelmora
