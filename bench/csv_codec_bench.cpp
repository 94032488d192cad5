// Throughput of the scrambled CSV codec on a customer-sized table: every
// data file is read and written whole through it.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "storage/csv_read.h"
#include "storage/csv_write.h"

namespace {

// Fields per row: four distinct leading fields, then copies of one text up to this count.
const int kFields = 60;

std::string TempPath() {
  // mkstemp replaces the XXXXXX and creates the file. The descriptor is closed at once, because
  // only the name is needed by the writer and the reader.
  char tmpl[] = "/tmp/csv_benchXXXXXX";
  int fd = mkstemp(tmpl);
  if (fd >= 0) close(fd);
  return tmpl;
}

void WriteTable(const std::string& path, int rows) {
  VelCsvWrite writer;
  writer.OpenFile(path.c_str());
  for (int row = 0; row < rows; ++row) {
    // The buffer is emptied before each row, so WriteLine writes only that row's fields.
    writer.BufferEmpty();
    writer.SetData(static_cast<long>(row));
    writer.SetData("yamada@example.jp");
    writer.SetData("山田");
    // Holds quotes and a comma, so every row takes the writer's quoting path.
    writer.SetData("\"太郎\", 東京都千代田区");
    for (int f = 4; f < kFields; ++f) writer.SetData("フィールド");
    writer.WriteLine();
  }
  writer.CloseFile();
}

void BM_VelCsvWrite(benchmark::State& state) {
  std::string path = TempPath();
  // Each iteration rewrites the whole table at the same path.
  for (auto _ : state) WriteTable(path, static_cast<int>(state.range(0)));
  state.SetItemsProcessed(state.iterations() * state.range(0));
  unlink(path.c_str());
}
BENCHMARK(BM_VelCsvWrite)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_VelCsvRead(benchmark::State& state) {
  std::string path = TempPath();
  // The table is written once, before timing. Only opening and reading are timed, with a new
  // reader each iteration.
  WriteTable(path, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    VelCsvRead reader;
    reader.OpenFile(path.c_str());
    int fields = 0;
    // ReadLine returns the field count of a line; reading stops at the first result of 0 or below.
    for (int n; (n = reader.ReadLine()) > 0;) fields += n;
    benchmark::DoNotOptimize(fields);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  unlink(path.c_str());
}
BENCHMARK(BM_VelCsvRead)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
