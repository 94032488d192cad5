// Time to the first painted screen of the customer list over 100,000
// customers: the model that reads cells on demand, next to a plain
// QTableWidget filled with the same rows up front.
//
// Runs on the offscreen platform unless another is chosen:
//   build/bench/kestrel_ui_bench
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QHeaderView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <memory>

#include "customer_list_window.h"
#include "customers/database_edit.h"
#include "platform/user_prompt.h"
#include "shell/environment_creator.h"
#include "shell/environment_session.h"
#include "shell/program_ini.h"
#include "shell/prompts.h"
#include "sjis.h"
#include "storage/base_record_structer.h"

namespace {

constexpr int kCustomers = 100000;
// The columns the list shows by default: ID, address, names, company,
// update date.
const int kShown[] = {0, 1, 2, 3, 6, 55};

class SilentPrompts : public Prompts {
 public:
  int MessageBox(const char*, const char*, unsigned type) override {
    return (type & 0xF) == MB_YESNO ? IDNO : IDOK;
  }
};

// One environment with kCustomers customers, made once for all runs.
struct BigEnvironment {
  BigEnvironment() : ini(ToSjis(dir.filePath(QStringLiteral("Kestrel.ini")))), session(prompts, ini) {
    const std::string location = ToSjis(dir.path());
    EnvironmentCreator::CreateEnvironment("Shop", location);
    BaseRecordStructer table;
    table.SetElementNumber(kCustomerElementNumber);
    for (int id = 1; id <= kCustomers; ++id) {
      std::vector<std::string> f(kCustomerElementNumber);
      f[kElementID] = std::to_string(id);
      f[kElementEMail] = "customer" + std::to_string(id) + "@example.jp";
      f[kElementNameSei] = ToSjis(QStringLiteral("山田%1").arg(id));
      f[kElementNameMei] = ToSjis(QStringLiteral("太郎"));
      f[kElementCompany] = ToSjis(QStringLiteral("株式会社サンプル"));
      f[kElementDMOK] = f[kElementOtherMailOK] = "Y";
      f[kElementEntryDate] = f[kElementUpdateDate] = "2024/05/06 07:08:09";
      std::vector<const char*> fields;
      for (const auto& s : f) fields.push_back(s.c_str());
      table.InsertString(fields.data());
    }
    table.SaveCSVFileCompel((location + "/Shop/DB/database.dat").c_str());
    session.Open(EnvironmentCreator::MarkerPathFor("Shop", location), nullptr);
  }
  QTemporaryDir dir;
  SilentPrompts prompts;
  ProgramIni ini;
  EnvironmentSession session;
};

BigEnvironment& Big() {
  static BigEnvironment* big = new BigEnvironment;
  return *big;
}

// Shows `w` and renders it once, as the first paint on screen does.
void FirstPaint(QWidget* w) {
  w->show();
  QApplication::processEvents();
  benchmark::DoNotOptimize(w->grab());
}

void BM_CustomerListModelFirstPaint(benchmark::State& state) {
  BigEnvironment& big = Big();
  for (auto _ : state) {
    CustomerListWindow window(nullptr, big.session);
    FirstPaint(&window);
  }
  state.counters["customers"] = kCustomers;
}
BENCHMARK(BM_CustomerListModelFirstPaint)->Unit(benchmark::kMillisecond);

void BM_PlainTableWidgetFirstPaint(benchmark::State& state) {
  BigEnvironment& big = Big();
  CDatabaseEdit* db = big.session.GetDatabaseEdit();
  for (auto _ : state) {
    QTableWidget table;
    std::vector<int> ids;
    db->GetDBIDWithoutDelete(ids);
    table.setColumnCount(static_cast<int>(std::size(kShown)));
    table.setRowCount(static_cast<int>(ids.size()));
    std::string value;
    for (int r = 0; r < static_cast<int>(ids.size()); ++r) {
      for (int c = 0; c < static_cast<int>(std::size(kShown)); ++c) {
        db->GetOneCustomerDataPinPoint(value, kShown[c], ids[r]);
        table.setItem(r, c, new QTableWidgetItem(FromSjis(value)));
      }
    }
    FirstPaint(&table);
  }
  state.counters["customers"] = kCustomers;
}
BENCHMARK(BM_PlainTableWidgetFirstPaint)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
