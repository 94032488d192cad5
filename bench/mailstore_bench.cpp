// The mail store at the sizes of a large address book.
//
// BM_ExtractionRun: an extraction over N customers with all three tabs in
// use, two conditions each (text, number, date and mail-address tests),
// into a new address list; reports customers per second. The fitted
// complexity should read O(N): no condition rescans the database per
// customer, and adding the tab results to the list does not search it.
//
// BM_WriteHistory: a send history of N recipients appended record by record
// and written; reports rows per second.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "customers/database_edit.h"
#include "mailstore/extract_action.h"
#include "mailstore/extract_list_viewer.h"
#include "mailstore/extract_result_detail.h"
#include "mailstore/extract_run.h"
#include "mailstore/history_list_viewer.h"
#include "mailstore/mail_list_viewer.h"
#include "platform/file_system.h"
#include "storage/base_record_structer.h"
#include "storage/env_manager.h"
#include "storage/system_option.h"

namespace {

const char* const kPrefectures[] = {"東京都", "大阪府", "北海道", "福岡県", "愛知県"};
const char* const kDomains[] = {"example.co.jp", "docomo.ne.jp", "example.com", "ezweb.ne.jp"};

void WriteTable(const std::string& path, int elements,
                const std::vector<std::vector<std::string>>& rows) {
  BaseRecordStructer table;
  table.SetElementNumber(elements);
  std::vector<const char*> fields(elements);
  for (const auto& row : rows) {
    for (int i = 0; i < elements; ++i) fields[i] = row[i].c_str();
    table.InsertString(fields.data());
  }
  table.SaveCSVFileCompel(path.c_str());
}

// An environment with `customers` customers and one mail (ID 1).
class BenchEnvironment {
 public:
  explicit BenchEnvironment(int customers) {
    char tmpl[] = "/tmp/lorwen-mailstore-bench-XXXXXX";
    dir_ = mkdtemp(tmpl) != nullptr ? tmpl : "/tmp";
    const std::string data = dir_ + "/Shop";
    for (const char* sub : {"", "/DB", "/MAIL", "/MAIL/1", "/EXTRACT"}) {
      Fs().MakeDirectory((data + sub).c_str());
    }
    WriteFileAtomically((dir_ + "/Shop.env").c_str(), "");
    env_.SetEnvVariable((dir_ + "/Shop.env").c_str());
    env_.MakeSystemOptionRenew("Shop", (dir_ + "/").c_str());

    std::vector<std::vector<std::string>> mails{{"1", "件名", "全員", "D", "2003/04/01 10:00:00",
                                                 "2003/04/01 10:00:00", "2003/04/01 10:00:00", "0",
                                                 "0", "0", "2003/04/01 10:00:00", "NN"}};
    WriteTable(data + "/MAIL/maillist.dat", 12, mails);

    std::vector<std::vector<std::string>> rows;
    rows.reserve(customers);
    for (int id = 0; id < customers; ++id) {
      std::vector<std::string> row(56);
      row[0] = std::to_string(id);
      row[1] = "user" + std::to_string(id) + "@" + kDomains[id % 4];
      row[2] = "山田";
      row[3] = "太郎";
      row[8] = std::to_string(1950 + id % 50) + "/" + std::to_string(1 + id % 12) + "/1";
      row[11] = kPrefectures[id % 5];
      row[21] = id % 10 == 0 ? "N" : "Y";
      row[22] = "Y";
      row[28] = std::to_string(id % 100);
      row[53] = id % 50 == 0 ? "Y" : "";
      row[54] = "2003/01/01 00:00:00";
      row[55] = "2003/01/01 00:00:00";
      rows.push_back(std::move(row));
    }
    WriteTable(data + "/DB/database.dat", 56, rows);

    options_.SetEnvManager(&env_);
    options_.SetSODataToMemoryPinPoint(34, "1");  // attribute A is a number
    db_.SetSystemOption(&options_);
    db_.SetEnvManager(&env_);
    list_.SetEnvManager(&env_);
    lists_.SetEnvManager(&env_);
  }
  ~BenchEnvironment() {
    std::string cmd = "rm -rf '" + dir_ + "'";
    if (system(cmd.c_str()) != 0) {
    }
  }

  EnvManager env_;
  SystemOption options_;
  CDatabaseEdit db_;
  MailListViewer list_;
  ExtractListViewer lists_;

 private:
  std::string dir_;
};

void SetCondition(ExtractAction& action, int tab, int con, int element, const char* kind,
                  std::vector<std::string> values, const char* from, const char* to) {
  OneExtractCondition c;
  c.element = element;
  c.kind = kind;
  c.values = std::move(values);
  c.rangeFrom = from;
  c.rangeTo = to;
  action.SetExtractConditionFromStructToMemory(c, static_cast<EC_TAB_NUM>(tab),
                                               static_cast<EC_CON_NUM>(con));
}

void BM_ExtractionRun(benchmark::State& state) {
  const int customers = static_cast<int>(state.range(0));
  BenchEnvironment e(customers);
  ExtractAction action(&e.env_, &e.db_, ECTYPE_EXTRACT, -1);
  action.GetExtractConditionFromFileToMemory();
  // Tab 0: in Tokyo, attribute A from 50. Tab 1: ordinary mail domain,
  // born in the seventies. Tab 2: Osaka or Fukuoka, attribute A below 10.
  SetCondition(action, 0, 0, 11, "E", {"東京"}, "", "");
  SetCondition(action, 0, 1, 28, "R", {}, "50", "");
  SetCondition(action, 1, 0, 1, "E", {"EXAMPLE.CO.JP"}, "", "");
  SetCondition(action, 1, 3, 8, "R", {}, "1970", "1979");
  SetCondition(action, 2, 2, 11, "E", {"大阪", "福岡"}, "", "");
  SetCondition(action, 2, 4, 28, "R", {}, "", "9");
  int found = 0;
  for (auto _ : state) {
    ExtractResultDetail target(&e.env_, &e.list_, &e.lists_, &e.db_, ERTYPE_EXTRACT, -1);
    found = ExecuteExtraction(action, target, nullptr, nullptr);
    benchmark::DoNotOptimize(found);
  }
  state.counters["found"] = found;
  state.SetItemsProcessed(state.iterations() * customers);
  state.SetComplexityN(customers);
}
BENCHMARK(BM_ExtractionRun)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

void BM_WriteHistory(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  BenchEnvironment e(1);
  for (auto _ : state) {
    HistoryListViewer history(&e.env_, &e.options_, &e.db_, &e.list_, 1);
    history.GetHDataFromFileToMemory();
    for (int id = 0; id < rows; ++id) {
      HistorySet h;
      h.customerId = id;
      h.state = id % 7 == 0 ? "E" : "C";
      h.retryNum = id % 3;
      h.openFlag = "N";
      h.messageId = "<20030401100000." + std::to_string(id) + ".1@shop.example.jp>";
      h.lastSendDate = DateTime(2003, 4, 1, 10, 0, 0);
      history.SetHDataFromStructToMemory(h);
    }
    history.WriteHDataFromMemoryToFile();
  }
  state.SetItemsProcessed(state.iterations() * rows);
  state.SetComplexityN(rows);
}
BENCHMARK(BM_WriteHistory)
    ->Arg(10000)
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

}  // namespace
