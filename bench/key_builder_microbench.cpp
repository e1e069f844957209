// Building key files over data files of many rows: in key order (one pass) and out of
// order (the external sort).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "common/scripted_dialogs.h"
#include "maintenance/key_builder.h"
#include "platform/file_system.h"
#include "storage/session.h"
#include "storage/table_files.h"
#include "common/text.h"

namespace {

using namespace kelmora;

// Holds a temporary folder with the data file B_Data.txt and the header that describes its rows;
// the destructor removes the whole folder.
struct Fixture {
  std::string folder;
  ScriptedDialogs dialogs{ScriptedDialogs::WhenEmpty::Default};
  std::unique_ptr<platform::FileSystem> fs = platform::NewPosixFileSystem();
  Session session{*fs, dialogs};
  FileHeader layout;

  // The same seed is used on every run, so each run writes the same rows. Sorted keys are 0 to
  // rows-1 in order. Unsorted keys are drawn below 100000000, so they fit in 12 characters.
  Fixture(int64_t rows, bool sorted, uint8_t keyType) {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/kelmora-bench-XXXXXX";
    folder = std::string(mkdtemp(pattern.data())) + "/";
    std::mt19937_64 rng(42);
    std::ofstream out(folder + "B_Data.txt", std::ios::binary);
    std::string row;
    for (int64_t i = 0; i < rows; ++i) {
      uint64_t k = sorted ? static_cast<uint64_t>(i) : rng() % 100000000;
      std::string key = std::to_string(k);
      // Num keys are padded on the left with spaces and the others with zeros: 42 becomes ten
      // spaces and "42", or "000000000042".
      key = std::string(12 - key.size(), keyType == kTypeNum ? ' ' : '0') + key;
      row = key + std::string(38, 'x');
      out << row;
    }
    ColumnRecord c1{"K", keyType, 0, 12, 0};
    ColumnRecord c2{"Rest", kTypeString, 0, 38, kRolePlain};
    FileHeader h;
    h.SetColumns({c1, c2});
    // 50 is the 12-character key plus the 38-character rest. The rows are written back to back
    // with nothing between them.
    h.RowLength = 50;
    h.KeyUnique = 1;
    layout = h;
  }
  ~Fixture() { std::filesystem::remove_all(folder); }
};

// The fixture is built once, before the timed loop. Each iteration builds the key file of B again
// over the same data file.
void Build(benchmark::State& state, bool sorted, uint8_t keyType) {
  const int64_t rows = state.range(0);
  Fixture f(rows, sorted, keyType);
  for (auto _ : state) {
    KeyBuildOptions o;
    o.columnType = keyType;
    o.columnLength = 12;
    o.rowLength = 50;
    // The block size comes from the same columns the header holds, so the builder and the layout
    // agree on it.
    o.entriesPerBlock = KeysPerBlock(f.layout.Columns);
    o.skipSeparator = true;
    Outcome r = BuildKeyFile(f.session, f.layout, f.folder, "B", o);
    // Keeps the build's outcome from being optimized away; the outcome itself is not inspected.
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations() * rows);
}

void BM_BuildSortedStringKeys(benchmark::State& s) { Build(s, true, kTypeString); }
void BM_BuildUnsortedStringKeys(benchmark::State& s) { Build(s, false, kTypeString); }
void BM_BuildUnsortedNumKeys(benchmark::State& s) { Build(s, false, kTypeNum); }

// Each build runs at 100000 and 1000000 rows, reported in milliseconds, with rows a second taken
// from SetItemsProcessed.
BENCHMARK(BM_BuildSortedStringKeys)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildUnsortedStringKeys)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildUnsortedNumKeys)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
