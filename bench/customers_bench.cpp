// The customer database at the size of a large address book: loading
// 100,000 customers, listing the distinct prefectures, a case-insensitive
// address search over the whole table, and importing a CSV file of up to
// 100,000 lines (new customers, and again as updates of existing ones).
// Everything is reported as records per second; the import series fits its
// complexity, which should read O(N).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "customers/customer_record.h"
#include "customers/database_edit.h"
#include "platform/file_system.h"
#include "storage/base_record_structer.h"
#include "storage/directory.h"
#include "storage/env_manager.h"
#include "storage/system_option.h"

namespace {

// The row count of the shared database. Search and grouping results are checked against it.
constexpr int kCustomers = 100000;

const char* const kPrefectures[] = {"北海道", "青森県", "東京都", "神奈川県", "大阪府",
                                    "京都府", "福岡県", "沖縄県", "愛知県", "宮城県"};

std::string Address(int i) { return "customer" + std::to_string(i) + "@example" + std::to_string(i % 97) + ".co.jp"; }

// An environment in a temporary folder with default options.
class BenchEnv {
 public:
  // The steps run in order: make the directories, write an empty env file, point the EnvManager at
  // it, renew the system options, then attach the options. If mkdtemp fails the process aborts, so
  // no benchmark runs without its folder.
  BenchEnv() {
    char tmpl[] = "/tmp/customers_benchXXXXXX";
    if (mkdtemp(tmpl) == nullptr) std::abort();
    dir_ = tmpl;
    MakeDirectoryCompel((dir_ + "/Shop/DB").c_str());
    WriteFileAtomically((dir_ + "/Shop.env").c_str(), "");
    env_.SetEnvVariable((dir_ + "/Shop.env").c_str());
    env_.MakeSystemOptionRenew("Shop", (dir_ + "/").c_str());
    options_.SetEnvManager(&env_);
  }
  // Removes the whole temporary tree, database and import files included.
  ~BenchEnv() { std::filesystem::remove_all(dir_); }

  std::string DatabasePath() const { return dir_ + "/Shop/DB/database.dat"; }
  std::string CounterPath() const { return dir_ + "/Shop/DB/dbseq.dat"; }
  std::string Dir() const { return dir_; }
  EnvManager* env() { return &env_; }
  SystemOption* options() { return &options_; }

  // Writes a database.dat of `count` customers.
  void WriteDatabase(int count) {
    // Writes one row per customer. Elements that are not assigned stay empty strings in every row.
    // Prefectures cycle with i % 10, so any count of 10 or more gives exactly the 10 groups that
    // BM_GroupByPrefecture checks for.
    BaseRecordStructer table;
    table.SetElementNumber(kCustomerElementNumber);
    std::vector<std::string> f(kCustomerElementNumber);
    std::vector<const char*> p(kCustomerElementNumber);
    for (int i = 0; i < count; ++i) {
      f[kElementID] = std::to_string(i);
      f[kElementEMail] = Address(i);
      f[kElementNameSei] = "山田";
      f[kElementNameMei] = "太郎" + std::to_string(i);
      f[kElementPrefecture] = kPrefectures[i % 10];
      f[kElementAddress1] = "千代田区丸の内1-2-" + std::to_string(i % 50);
      f[kElementDMOK] = "Y";
      f[kElementOtherMailOK] = "Y";
      f[kElementEntryDate] = "2024/01/02 03:04:05";
      f[kElementUpdateDate] = "2024/01/02 03:04:05";
      // The pointers are taken again for every row, because assigning a new string to f[e] may
      // move its buffer.
      for (int e = 0; e < kCustomerElementNumber; ++e) p[e] = f[e].c_str();
      table.InsertString(p.data());
    }
    table.SaveCSVFileCompel(DatabasePath().c_str());
  }

 private:
  std::string dir_;
  EnvManager env_;
  SystemOption options_;
};

BenchEnv& LoadedEnv() {
  // Built once on first use and never deleted, so its destructor does not run. The 100,000-row
  // folder stays shared by every benchmark that calls this.
  static BenchEnv* env = [] {
    auto* e = new BenchEnv();
    e->WriteDatabase(kCustomers);
    return e;
  }();
  return *env;
}

void BM_LoadDatabase(benchmark::State& state) {
  BenchEnv& env = LoadedEnv();
  for (auto _ : state) {
    // A new CDatabaseEdit is built inside the timed loop, so each iteration measures loading the
    // whole database file.
    CDatabaseEdit db(env.env(), env.options());
    benchmark::DoNotOptimize(db.GetMaxDBID());
  }
  state.SetItemsProcessed(state.iterations() * kCustomers);
}
BENCHMARK(BM_LoadDatabase)->Unit(benchmark::kMillisecond);

void BM_GroupByPrefecture(benchmark::State& state) {
  BenchEnv& env = LoadedEnv();
  // Built once, outside the timed loop, so only the grouping is timed. Any result other than 10
  // groups marks the run as failed.
  CDatabaseEdit db(env.env(), env.options());
  std::vector<std::string> out;
  for (auto _ : state) {
    if (db.GetDBElementGroupBy(kElementPrefecture, out, 0) != 10) state.SkipWithError("wrong count");
  }
  state.SetItemsProcessed(state.iterations() * kCustomers);
}
BENCHMARK(BM_GroupByPrefecture)->Unit(benchmark::kMillisecond);

void BM_SearchAddressIgnoringCase(benchmark::State& state) {
  BenchEnv& env = LoadedEnv();
  CDatabaseEdit db(env.env(), env.options());
  // The last customer, written in capitals: the search runs over every row.
  std::string key = Address(kCustomers - 1);
  // Upper-casing makes the search depend on ignoring case. The cast to unsigned char keeps
  // toupper's argument in its defined range.
  for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (auto _ : state) {
    // Rows were written with IDs 0 to 99999 in order, so the last address must be found at 99999.
    // Any other result is reported as an error.
    if (db.SearchCustomerOneElement(kElementEMail, key, -1, SEARCH_FORWARD) != kCustomers - 1) {
      state.SkipWithError("not found");
    }
  }
  state.SetItemsProcessed(state.iterations() * kCustomers);
}
BENCHMARK(BM_SearchAddressIgnoringCase)->Unit(benchmark::kMillisecond);

std::string WriteImportFile(BenchEnv& env, int lines) {
  std::string text;
  for (int i = 0; i < lines; ++i) {
    // The eight columns are the indices that ImportAssignment maps. Line i carries Address(i), the
    // same address WriteDatabase gives row i, so the update run matches every line.
    text += Address(i) + ",山田,太郎" + std::to_string(i) + ",100,0001," + kPrefectures[i % 10] +
            ",Y,1970/1/5\r\n";
  }
  std::string path = env.Dir() + "/import" + std::to_string(lines) + ".csv";
  WriteFileAtomically(path.c_str(), text);
  return path;
}

std::vector<int> ImportAssignment() {
  // Maps each element to its column in the import file; -1 marks an element that is not imported.
  std::vector<int> a(kCustomerElementNumber, -1);
  a[kElementEMail] = 0;
  a[kElementNameSei] = 1;
  a[kElementNameMei] = 2;
  a[kElementZip1] = 3;
  a[kElementZip2] = 4;
  a[kElementPrefecture] = 5;
  a[kElementDMOK] = 6;
  a[kElementBirthday] = 7;
  return a;
}

// New customers into an empty database.
void BM_ImportCsvNew(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  BenchEnv env;
  const std::string path = WriteImportFile(env, lines);
  std::vector<int> assignment = ImportAssignment();
  for (auto _ : state) {
    // With timing paused, the database is deleted, the counter file is reset to "0" and a new
    // CDatabaseEdit is opened, so each timed import starts from an empty table.
    state.PauseTiming();
    std::remove(env.DatabasePath().c_str());
    WriteFileAtomically(env.CounterPath().c_str(), "0");
    auto db = std::make_unique<CDatabaseEdit>(env.env(), env.options());
    std::vector<int> numbers;
    std::vector<std::string> texts;
    int count = 0;
    state.ResumeTiming();
    // Returns the number of lines imported; anything other than `lines` marks the run as failed.
    if (db->ImportDBfromFile(path, ",", '"', assignment, 1, &count, numbers, texts) != lines) {
      state.SkipWithError("import failed");
    }
  }
  state.SetItemsProcessed(state.iterations() * lines);
  state.SetComplexityN(lines);
}
// With multiplier 2 this runs 12500, 16384, 32768, 65536 and 100000 lines, which is enough points
// to fit the complexity.
BENCHMARK(BM_ImportCsvNew)->RangeMultiplier(2)->Range(12500, 100000)->Complexity()->Unit(benchmark::kMillisecond);

// The same file over a database that holds all its addresses: every line
// is an update found through the address set.
void BM_ImportCsvUpdate(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  BenchEnv env;
  // The database is written before the CDatabaseEdit opens it. The same object is reused across
  // iterations, so later iterations update rows that earlier ones already updated.
  env.WriteDatabase(lines);
  const std::string path = WriteImportFile(env, lines);
  std::vector<int> assignment = ImportAssignment();
  CDatabaseEdit db(env.env(), env.options());
  for (auto _ : state) {
    std::vector<int> numbers;
    std::vector<std::string> texts;
    int count = 0;
    if (db.ImportDBfromFile(path, ",", '"', assignment, 1, &count, numbers, texts) != lines) {
      state.SkipWithError("import failed");
    }
  }
  state.SetItemsProcessed(state.iterations() * lines);
  state.SetComplexityN(lines);
}
BENCHMARK(BM_ImportCsvUpdate)->RangeMultiplier(2)->Range(12500, 100000)->Complexity()->Unit(benchmark::kMillisecond);

}  // namespace
