#include "storage/key_order.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "common/text.h"
#include "storage/row_codec.h"
#include "storage/table_files.h"

namespace kelmora {
namespace {

// The first byte of a sort form: numbers before texts, deleted entries after both.
constexpr char kNumberForm = 1, kTextForm = 2, kDeletedForm = 3;

// A double as 8 bytes whose unsigned order is the numbers' order.
void PutOrderedNumber(double d, char* out) {
  if (d == 0) d = 0;  // -0 and 0 are one value
  uint64_t bits = std::bit_cast<uint64_t>(d);
  bits = (bits >> 63) != 0 ? ~bits : bits | (uint64_t{1} << 63);
  for (int i = 7; i >= 0; --i, bits >>= 8) out[i] = static_cast<char>(bits & 0xFF);
}

// FoldByte of every byte, worked out once.
const std::array<char, 256>& FoldTable() {
  static const std::array<char, 256> table = [] {
    std::array<char, 256> t{};
    for (int c = 0; c < 256; ++c)
      t[static_cast<size_t>(c)] = static_cast<char>(FoldByte(static_cast<unsigned char>(c)));
    return t;
  }();
  return table;
}

void PutFolded(std::string_view text, char* out) {
  const std::array<char, 256>& fold = FoldTable();
  for (size_t i = 0; i < text.size(); ++i) out[i] = fold[static_cast<unsigned char>(text[i])];
}

}  // namespace

int CompareKeys(const Value& a, const Value& b) { return CompareValues(a, b); }

SortForm::SortForm(Rule rule, bool number, size_t start, size_t width, int32_t cryptoKey)
    : rule_(rule), number_(number), start_(start), width_(width), cryptoKey_(cryptoKey) {
  if (rule == Rule::kEntries || rule == Rule::kRowKeys) length_ = 1 + (number ? 8 : width);
  else length_ = 1 + (number ? std::max<size_t>(8, width) : width);
}

SortForm SortForm::Entries(uint8_t type, int32_t length, int32_t cryptoKey, int32_t start) {
  return SortForm(Rule::kEntries, type != kTypeString, static_cast<size_t>(std::max(start, 1) - 1),
                  static_cast<size_t>(std::max(length, 0)), cryptoKey);
}

SortForm SortForm::Fields(const ColumnRecord& column, int32_t start) {
  return SortForm(Rule::kFields, column.Type == kTypeNum,
                  static_cast<size_t>(std::max(start, 1) - 1),
                  static_cast<size_t>(std::max(column.Length, 0)), 0);
}

SortForm SortForm::RowKeys(const ColumnRecord& column, int32_t start) {
  SortForm form(Rule::kRowKeys, column.Type != kTypeString,
                static_cast<size_t>(std::max(start, 1) - 1),
                static_cast<size_t>(std::max(column.Length, 0)), 0);
  form.type_ = column.Type;
  return form;
}

void SortForm::Of(std::string_view bytes, char* out) const {
  if (rule_ == Rule::kEntries) EntryForm(bytes, out);
  else if (rule_ == Rule::kRowKeys) RowKeyForm(bytes, out);
  else FieldForm(bytes, out);
}

std::string SortForm::Of(std::string_view bytes) const {
  std::string form(length_, '\0');
  Of(bytes, form.data());
  return form;
}

void SortForm::EntryForm(std::string_view entry, char* out) const {
  std::memset(out, 0, length_);
  if (DecodeEntryRow(entry) < 0) {
    out[0] = kDeletedForm;
    return;
  }
  if (number_) {
    const KeyEntry e = DecodeKeyEntry(entry);
    out[0] = kNumberForm;
    PutOrderedNumber(e.Key.IsNumber() ? e.Key.number() : (e.Key.IsDate() ? e.Key.serial() : 0),
                     out + 1);
    return;
  }
  // A text entry: a tag, a count, then the key's characters as stored.
  out[0] = kTextForm;
  const size_t n = std::min(width_, entry.size() >= 8 ? entry.size() - 8 : 0);
  const std::string_view stored = entry.substr(4, n);
  if (cryptoKey_ == 0) PutFolded(stored, out + 1);
  else PutFolded(TransformBytes(stored, cryptoKey_, static_cast<int64_t>(start_) + 1), out + 1);
}

void SortForm::FieldForm(std::string_view row, char* out) const {
  std::string_view field = start_ < row.size() ? row.substr(start_, width_) : std::string_view();
  if (number_) {
    if (auto v = ParseNumber(field)) {
      out[0] = kNumberForm;
      PutOrderedNumber(*v, out + 1);
      std::memset(out + 9, 0, length_ - 9);
      return;
    }
  }
  // The whole field counts, its blanks too; a form wider than the field (a Num column
  // narrower than a number's form) goes on with blanks, as a wider field would.
  out[0] = kTextForm;
  PutFolded(field, out + 1);
  std::memset(out + 1 + field.size(), ' ', length_ - 1 - field.size());
}

void SortForm::RowKeyForm(std::string_view row, char* out) const {
  const std::string_view field =
      start_ < row.size() ? row.substr(start_, width_) : std::string_view();
  std::memset(out, 0, length_);
  if (number_) {
    ColumnRecord column;
    column.Type = type_;
    const Value key = KeyFromField(column, field);
    out[0] = kNumberForm;
    PutOrderedNumber(key.IsDate() ? key.serial() : key.number(), out + 1);
    return;
  }
  out[0] = kTextForm;
  PutFolded(field, out + 1);
}

int CompareSortForms(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  if (int c = std::memcmp(a.data(), b.data(), n); c != 0) return c < 0 ? -1 : 1;
  // The shorter form goes on with blanks when it is a text, so that fields of two widths
  // compare as the wider one would hold them; with zero bytes otherwise.
  const unsigned char pad = n > 0 && a[0] == kTextForm ? ' ' : 0;
  auto tailSign = [n, pad](std::string_view s) {
    for (size_t i = n; i < s.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(s[i]);
      if (c != pad) return c < pad ? -1 : 1;
    }
    return 0;
  };
  return a.size() >= b.size() ? tailSign(a) : -tailSign(b);
}

}  // namespace kelmora
