// The record table on a customer-sized file: loading, searching and saving
// 10,000 and 100,000 records of 56 fields. Records per second and bytes per
// second should stay about the same for both sizes (linear growth).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "storage/base_record_structer.h"

namespace {

// Fields per record. Customer builds exactly this many: 15 filled values, blanks up to 21, two
// flags, attributes up to 48, blanks up to 53, then a flag and two dates, for 56 in all.
constexpr int kElements = 56;

std::string TempDirectory() {
  // The static initializer makes the directory once per process. mkdtemp rewrites tmpl with the
  // created name; if it fails, the files go straight into /tmp.
  static std::string dir = [] {
    char tmpl[] = "/tmp/storage_benchXXXXXX";
    return std::string(mkdtemp(tmpl) != nullptr ? tmpl : "/tmp");
  }();
  return dir;
}

// One customer-like record: ID, address, names and readings, company,
// birthday, postal address, phone numbers, flags, extra attributes, dates.
std::vector<std::string> Customer(int id) {
  std::vector<std::string> f;
  f.push_back(std::to_string(id));
  f.push_back("customer" + std::to_string(id) + "@example.co.jp");
  f.push_back("山田");
  f.push_back("太郎");
  f.push_back("ヤマダ");
  f.push_back("タロウ");
  f.push_back("株式会社ブリンドル商事");
  f.push_back("営業部");
  f.push_back("1970/01/01");
  f.push_back("123-4567");
  f.push_back("東京都");
  // The floor varies with id % 40 (id 85 gives 5階), so address values differ from record to
  // record.
  f.push_back("千代田区丸の内1-2-3 ブリンドルビル" + std::to_string(id % 40) + "階");
  // Suffix 1000 + id % 9000 always has four digits; id 9500 gives 1500.
  f.push_back("03-1234-" + std::to_string(1000 + id % 9000));
  f.push_back("03-1234-9999");
  f.push_back("090-1234-5678");
  while (static_cast<int>(f.size()) < 21) f.push_back("");
  f.push_back("Y");  // DM consent
  f.push_back("Y");
  while (static_cast<int>(f.size()) < 48) f.push_back("属性" + std::to_string(f.size()));
  while (static_cast<int>(f.size()) < 53) f.push_back("");
  f.push_back("N");  // deleted flag
  f.push_back("2024/04/01 10:00:00");
  f.push_back("2024/04/02 11:30:00");
  return f;
}

void FillTable(BaseRecordStructer& table, int records) {
  table.SetElementNumber(kElements);
  for (int id = 0; id < records; ++id) {
    std::vector<std::string> fields = Customer(id);
    // p points into fields, which stays alive until InsertString returns.
    std::vector<const char*> p;
    for (auto& s : fields) p.push_back(s.c_str());
    table.InsertString(p.data());
  }
}

// The file of `records` customers, written once per size.
const std::string& TableFile(int records) {
  // Paths cached by record count, so each size is generated and written only once, however often
  // the framework reruns the benchmark.
  static std::map<int, std::string> files;
  auto it = files.find(records);
  if (it != files.end()) return it->second;
  std::string path = TempDirectory() + "/database" + std::to_string(records) + ".dat";
  BaseRecordStructer table;
  FillTable(table, records);
  table.SaveCSVFileCompel(path.c_str());
  // The reference into the map stays valid when later sizes are inserted.
  return files[records] = path;
}

long long FileSize(const std::string& path) {
  FileStatus st;
  // A failed Stat gives 0, so the bytes-per-second figure shows 0 rather than stopping the run.
  return Fs().Stat(path.c_str(), &st) == 0 ? st.size : 0;
}

void BM_LoadTable(benchmark::State& state) {
  const int records = static_cast<int>(state.range(0));
  const std::string& path = TableFile(records);
  for (auto _ : state) {
    BaseRecordStructer table;
    int result = table.LoadCSVFile(path.c_str());
    // Checks the record count as well as the return code, so a partial load cannot pass as a fast
    // one.
    if (result != 0 || table.GetRecordNumber() != records) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(table.GetRecordNumber());
  }
  state.SetItemsProcessed(state.iterations() * records);
  state.SetBytesProcessed(state.iterations() * FileSize(path));
}
BENCHMARK(BM_LoadTable)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_SaveTable(benchmark::State& state) {
  const int records = static_cast<int>(state.range(0));
  BaseRecordStructer table;
  FillTable(table, records);
  std::string path = TempDirectory() + "/saved" + std::to_string(records) + ".dat";
  for (auto _ : state) {
    // Success here is 1, whereas LoadCSVFile returns 0 on success.
    if (table.SaveCSVFileCompel(path.c_str()) != 1) state.SkipWithError("save failed");
  }
  state.SetItemsProcessed(state.iterations() * records);
  // The size is read before the next line removes the file.
  state.SetBytesProcessed(state.iterations() * FileSize(path));
  Fs().Remove(path.c_str());
}
BENCHMARK(BM_SaveTable)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Scans that find nothing read every record of the column.
void Search(benchmark::State& state,
            int (BaseRecordStructer::*search)(const char*, int, int, int) const, const char* key,
            int element) {
  const int records = static_cast<int>(state.range(0));
  // Built once per size, shared by all four search benchmarks and kept until exit.
  static std::map<int, BaseRecordStructer*> tables;
  BaseRecordStructer*& table = tables[records];
  if (table == nullptr) {
    table = new BaseRecordStructer;  // kept for the other searches of this size
    FillTable(*table, records);
  }
  for (auto _ : state) {
    // Every search gets the same trailing 0 and 1, so the four differ only in method, key and
    // column.
    int row = (table->*search)(key, element, 0, 1);
    // No key matches any record, so -1 is expected and each call scans the whole column.
    if (row != -1) state.SkipWithError("unexpected match");
    benchmark::DoNotOptimize(row);
  }
  state.SetItemsProcessed(state.iterations() * records);
}

void BM_SearchTotal(benchmark::State& state) {
  Search(state, &BaseRecordStructer::TotalAgreementReference, "nobody@example.co.jp", 1);
}
void BM_SearchSameUpLow(benchmark::State& state) {
  // Upper-case key, so only a case-insensitive comparison could match, and no such address exists.
  Search(state, &BaseRecordStructer::TotalAgreementReferenceSameUpLow, "NOBODY@EXAMPLE.CO.JP", 1);
}
void BM_SearchFront(benchmark::State& state) {
  // Every column-1 value starts with "customer".
  Search(state, &BaseRecordStructer::FrontAgreementReference, "nobody", 1);
}
void BM_SearchPartial(benchmark::State& state) {
  // Column 11 always continues 丸の内1-2-3, so 丸の内9 never occurs.
  Search(state, &BaseRecordStructer::PartialAgreementReference, "丸の内9", 11);
}
BENCHMARK(BM_SearchTotal)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchSameUpLow)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchFront)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchPartial)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

}  // namespace
