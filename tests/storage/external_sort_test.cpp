// The external merge sort: many runs in tiny memory merge into one order, a stable sort
// keeps the order of equal records, runs can be written enciphered into a file the
// caller names, and the sort's own work file goes with it.
#include "storage/external_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "storage/row_codec.h"
#include "support/session_fixture.h"

namespace kelmora {
namespace {

// Records of 6 bytes: a 2-byte key (few values, so many are equal) and a 4-digit serial.
constexpr size_t kRecord = 6, kForm = 2;
void FormOf(std::string_view record, char* out) { std::copy_n(record.data(), kForm, out); }

std::vector<std::string> Records(int n) {
  std::mt19937 rng(11);
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%c%c%04d", static_cast<char>('a' + rng() % 3),
                  static_cast<char>(rng() % 2 ? '\xFF' : '\x01'), i);
    out.emplace_back(buf, kRecord);
  }
  return out;
}

class ExternalSortTest : public testing::SessionTest {
 protected:
  int WorkFiles() {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(fs_->TempFolder()))
      n += e.path().filename().string().rfind("kelmora-sort-", 0) == 0;
    return n;
  }
  std::vector<std::string> Sorted(ExternalSort& sort) {
    std::vector<std::string> out;
    std::string_view record, form;
    while (sort.Next(record, form)) {
      EXPECT_EQ(form, record.substr(0, kForm));
      out.emplace_back(record);
    }
    return out;
  }
};

TEST_F(ExternalSortTest, StableSortInTinyMemoryMergesManyRuns) {
  const std::vector<std::string> records = Records(500);
  std::vector<std::string> expected = records;
  std::stable_sort(expected.begin(), expected.end(),
                   [](const std::string& a, const std::string& b) {
                     return std::memcmp(a.data(), b.data(), kForm) < 0;
                   });
  const int before = WorkFiles();
  for (size_t memory : {size_t{1}, size_t{100}, size_t{3000}, size_t{1} << 20}) {
    ExternalSort::Options o;
    o.recordLength = kRecord;
    o.formLength = kForm;
    o.memoryBytes = memory;
    o.stable = true;
    {
      ExternalSort sort(*fs_, o, FormOf);
      for (const std::string& r : records) sort.Add(r);
      sort.Finish();
      EXPECT_EQ(sort.spilled(), memory < (size_t{1} << 20)) << memory;
      if (sort.spilled()) {
        EXPECT_EQ(WorkFiles(), before + 1) << memory;
      }
      EXPECT_EQ(Sorted(sort), expected) << memory;  // equal keys in the order they came
      EXPECT_EQ(sort.count(), records.size());
    }
    EXPECT_EQ(WorkFiles(), before) << memory;
  }
}

TEST_F(ExternalSortTest, RunsGoEncipheredIntoTheCallersFile) {
  const std::vector<std::string> records = Records(40);
  const std::string path = folder() + "runs.txt";
  auto file = fs_->Open(path, platform::OpenMode::kCreateReadWrite);
  const RowCipher cipher(234567, kRecord);
  for (size_t memory : {size_t{100}, size_t{1} << 20}) {
    file->Truncate(0);
    ExternalSort::Options o;
    o.recordLength = kRecord;
    o.formLength = kForm;
    o.memoryBytes = memory;
    o.runFile = file.get();
    o.cipher = &cipher;
    o.writeSingleRun = true;
    ExternalSort sort(*fs_, o, FormOf);
    for (const std::string& r : records) sort.Add(r, r.data());
    const std::vector<std::string> out = Sorted(sort);
    ASSERT_EQ(out.size(), records.size()) << memory;
    for (size_t i = 1; i < out.size(); ++i)
      EXPECT_LE(std::memcmp(out[i - 1].data(), out[i].data(), kForm), 0) << memory;
    std::vector<std::string> a = out, b = records;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, b) << memory;  // every record once
    // The run file holds every record, enciphered, and no plain one.
    std::string stored = file->ReadString(0, 1 << 20);
    ASSERT_EQ(stored.size(), records.size() * kRecord) << memory;
    for (size_t at = 0; at < stored.size(); at += kRecord) {
      std::string plain = stored.substr(at, kRecord);
      EXPECT_EQ(std::find(records.begin(), records.end(), plain), records.end()) << memory;
      cipher.Apply(plain.data(), kRecord);
      EXPECT_NE(std::find(records.begin(), records.end(), plain), records.end()) << memory;
    }
  }
}

}  // namespace
}  // namespace kelmora
