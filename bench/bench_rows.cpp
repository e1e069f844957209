/*
 * Every value is derived from the row number: the code from two mixes of it written in base 36,
 * and the amount, date and note from a Picker seeded by a third mix. Because nothing else feeds
 * in, any row can be rebuilt on its own. AppendStoredRow then lays a row's fields into its
 * fixed-width stored image.
 */
#include "bench_rows.h"

#include <chrono>
#include <cstdio>

namespace kelmora::bench {
namespace {

// The splitmix64 output function: a bijection of 64-bit numbers, so distinct row numbers
// give distinct values.
uint64_t Mix(uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// n written with exactly width base-36 digits (the high digits dropped).
void AppendBase36(uint64_t n, int width, std::string& out) {
  // Sixteen characters of room, so width may not exceed 16. With n = 37 and width 3 the digits
  // come out as "011".
  char buf[16];
  for (int i = width - 1; i >= 0; --i) {
    buf[i] = kDigits[n % 36];
    n /= 36;
  }
  out.append(buf, static_cast<size_t>(width));
}

const char* const kWords[] = {"amber", "basalt", "cedar", "delta", "ember", "fjord", "granite",
                              "harbor", "indigo", "juniper", "kestrel", "lagoon", "meadow",
                              "nickel", "orchard", "pebble", "quarry", "river", "saffron",
                              "timber", "umber", "valley", "willow", "yarrow", "zephyr"};
constexpr uint64_t kWordCount = sizeof(kWords) / sizeof(kWords[0]);

}  // namespace

std::string BigDefinition() {
  return "Code As String*20 UseAs Key Unique\r\n"
         "Amount As Num*10 UseAs Index\r\n"
         "Day As Date UseAs Index\r\n"
         "Note As String*62";
}

std::string BigFormulaDefinition() { return BigDefinition() + "\r\nTax=b*0,22 As Num*1"; }

std::vector<std::string> BigColumnNames() { return {"Code", "Amount", "Day", "Note"}; }

std::string MakeCode(uint64_t i) {
  // 13 base-36 digits hold any 64-bit number, so the first 13 characters alone are
  // unique; the last 7 only fill the width.
  std::string code;
  code.reserve(kCodeLength);
  AppendBase36(Mix(i + 0x9E3779B97F4A7C15ULL), 13, code);
  AppendBase36(Mix(i ^ 0xC0DEC0DEC0DEC0DEULL), 7, code);
  return code;
}

BenchRow MakeRow(uint64_t i) {
  BenchRow r;
  r.code = MakeCode(i);
  // The seed depends only on i, so the amount, date and note of a row are the same on every run.
  Picker p(Mix(i * 0x2545F4914F6CDD1DULL + 17));
  // cents = 5 prints as "0.05", because %02llu keeps two decimals even below one unit.
  const uint64_t cents = p.Below(1000000000);  // up to 9999999.99: ten characters
  char buf[32];
  std::snprintf(buf, sizeof buf, "%llu.%02llu", static_cast<unsigned long long>(cents / 100),
                static_cast<unsigned long long>(cents % 100));
  r.amount = buf;

  using namespace std::chrono;
  const year_month_day d{sys_days{year{2000} / January / 1} + days{static_cast<int>(p.Below(9131))}};
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", static_cast<int>(d.year()),
                static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()));
  r.day = buf;

  // 20 + Below(43) gives a length from 20 to 62.
  const size_t length = 20 + p.Below(kNoteLength - 20 + 1);
  while (r.note.size() < length) {
    if (!r.note.empty()) r.note += ' ';
    r.note += kWords[p.Below(kWordCount)];
  }
  // The cut can end on the blank between two words; turning trailing blanks into 'x' keeps the
  // note free of blanks at its end, which the blank padding of the stored row could not tell
  // apart.
  r.note.resize(length);
  while (r.note.back() == ' ') r.note.back() = 'x';
  return r;
}

BenchRow MakeSameRow(uint64_t i) {
  BenchRow r = MakeRow(i);
  r.day.clear();
  return r;
}

void AppendStoredRow(const BenchRow& row, std::string& out) {
  out += row.code;
  // Right-aligned: "0.05" is preceded by six blanks.
  out.append(kAmountLength - row.amount.size(), ' ');
  out += row.amount;
  if (row.day.empty()) {
    out.append(kDayLength, ' ');
  } else {
    // "2003-07-15" is stored as "20030715", and an empty day as eight blanks.
    out.append(row.day, 0, 4);
    out.append(row.day, 5, 2);
    out.append(row.day, 8, 2);
  }
  out += row.note;
  out.append(kNoteLength - row.note.size(), ' ');
}

// Each call advances the state by a fixed step and mixes the result, so a Picker's sequence
// follows from its seed alone.
uint64_t Picker::Next() {
  state_ += 0x9E3779B97F4A7C15ULL;
  return Mix(state_);
}

}  // namespace kelmora::bench
