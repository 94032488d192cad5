// The customer list: a big table opens and scrolls, the columns follow
// KestrelT.ini and the chooser writes them back, sorting, delete and
// undelete behind their confirmation, and the search.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QListWidget>
#include <QMenuBar>
#include <QScrollBar>
#include <QTableView>
#include <QTest>

#include "customer_list_model.h"
#include "customer_list_window.h"
#include "customer_search.h"
#include "customer_window_fixture.h"
#include "main_window.h"
#include "modal_driver.h"
#include "shell/environment_ini.h"

namespace {

// Customer 3 carries the delete flag, so the live view holds 1, 2, 4 and 10. Customer 4's address
// has capitals for the sort and case tests.
class CustomerListTest : public CustomerWindowTest {
 protected:
  void SetUp() override {
    Open({JaCustomer(1, "hanako@example.jp", "山田", "東京都"), JaCustomer(2, "jiro@example.jp", "鈴木", "大阪府"),
          JaCustomer(3, "gone@example.jp", "佐藤", "東京都", "Y"), JaCustomer(4, "Saburo@Example.jp", "阿部", "東京都"),
          JaCustomer(10, "shiro@example.jp", "伊藤", "京都府")});
    // Built without hooks, so no cycle is reported and no timer is held.
    window_ = std::make_unique<CustomerListWindow>(nullptr, *session_);
  }
  QList<int> Ids() const {
    QList<int> ids;
    for (int r = 0; r < window_->Model()->rowCount(); ++r) ids << window_->Model()->CustomerIdAt(r);
    return ids;
  }
  // Gives -1 when the element is not shown.
  int ColumnOf(int element) const { return window_->Model()->Columns().indexOf(element); }

  std::unique_ptr<CustomerListWindow> window_;
};

// Starts with no customers, so the test can open its own large table.
class CustomerListLarge : public CustomerWindowTest {};

TEST_F(CustomerListLarge, HundredThousandCustomersOpenAndScrollToTheEnd) {
  std::vector<std::vector<std::string>> lines;
  lines.reserve(100000);
  for (int id = 1; id <= 100000; ++id) {
    lines.push_back(CustomerLine(id, "c" + std::to_string(id) + "@example.jp", ToSjis(QStringLiteral("顧客%1").arg(id))));
  }
  Open(lines);
  CustomerListWindow window(nullptr, *session_);
  window.show();
  ASSERT_EQ(window.Model()->rowCount(), 100000);
  window.View()->scrollToBottom();
  // Lets the view lay out and paint after the scroll, before the bottom row is looked up.
  QTest::qWait(10);
  const QModelIndex last = window.View()->indexAt(QPoint(5, window.View()->viewport()->height() - 5));
  ASSERT_TRUE(last.isValid());
  // The row at the viewport's bottom edge must be near the end, which shows the scroll reached the
  // last rows.
  EXPECT_GT(last.row(), 99000);
  const int name = window.Model()->Columns().indexOf(2);
  EXPECT_EQ(window.Model()->data(window.Model()->index(99999, name)).toString(), QStringLiteral("顧客100000"));
  EXPECT_FALSE(window.grab().isNull());
}

// Default columns, and a width of 130 for element 1, come from EnvironmentIni's defaults. The ini
// is then rewritten with only elements 0 and 11 shown, and a new window must follow it.
TEST_F(CustomerListTest, ColumnsAndWidthsComeFromTheIniAndTheChooserWritesThemBack) {
  // Defaults: ID, address, names, company, update date.
  EXPECT_EQ(window_->Model()->Columns(), (QVector<int>{0, 1, 2, 3, 6, 55}));
  EXPECT_EQ(window_->View()->columnWidth(ColumnOf(1)), 130);
  EnvironmentIni* ini = session_->GetEnvironmentIni();
  std::vector<bool> shown(56, false);
  std::vector<int> widths(56, 100);
  shown[0] = shown[11] = true;
  widths[11] = 77;
  ASSERT_EQ(1, ini->SaveColumnSettings(shown, widths));
  CustomerListWindow reopened(nullptr, *session_);
  EXPECT_EQ(reopened.Model()->Columns(), (QVector<int>{0, 11}));
  EXPECT_EQ(reopened.View()->columnWidth(1), 77);
  EXPECT_EQ(reopened.Model()->headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("都道府県"));

  // The handler drives the chooser once ChooseColumns shows it: it checks element 2, unchecks
  // element 0 and accepts.
  WhenModal<QDialog>([](QDialog* chooser) {
    auto* list = chooser->findChild<QListWidget*>();
    for (int i = 0; i < list->count(); ++i) {
      if (list->item(i)->data(Qt::UserRole).toInt() == 2) list->item(i)->setCheckState(Qt::Checked);
      if (list->item(i)->data(Qt::UserRole).toInt() == 0) list->item(i)->setCheckState(Qt::Unchecked);
    }
    chooser->accept();
  });
  reopened.ChooseColumns();
  EXPECT_EQ(reopened.Model()->Columns(), (QVector<int>{2, 11}));
  // The resize reaches widths_ for element 11 through sectionResized. Closing then writes it
  // together with the chosen columns.
  reopened.View()->setColumnWidth(1, 150);
  reopened.close();
  EXPECT_FALSE(ini->LoadColumnShown(0));
  EXPECT_TRUE(ini->LoadColumnShown(2));
  EXPECT_EQ(ini->LoadColumnWidth(11), 150);
}

TEST_F(CustomerListTest, SortsByTextAndByNumber) {
  window_->View()->sortByColumn(ColumnOf(1), Qt::AscendingOrder);
  // Text order compares case, so "Saburo@…" comes first.
  EXPECT_EQ(Ids(), (QList<int>{4, 1, 2, 10}));  // 'S' sorts before the lower-case letters
  window_->View()->sortByColumn(ColumnOf(0), Qt::DescendingOrder);
  // The ID sorts by value: 10 leads, where text order would put "10" between "1" and "2".
  EXPECT_EQ(Ids(), (QList<int>{10, 4, 2, 1}));
}

TEST_F(CustomerListTest, DeleteAndUndeleteAskFirstAndReachTheFile) {
  window_->ShowCustomer(2);
  // A "No" must leave the list as it was and must have been asked with the second button as the
  // default.
  prompts_.Answer({IDNO});
  window_->DeleteSelected();
  EXPECT_EQ(Ids(), (QList<int>{1, 2, 4, 10}));
  ASSERT_EQ(prompts_.Asked().size(), 1u);
  EXPECT_EQ(prompts_.Asked()[0].type & MB_DEFMASK, unsigned(MB_DEFBUTTON2));

  prompts_.Answer({IDYES});
  window_->DeleteSelected();
  EXPECT_EQ(Ids(), (QList<int>{1, 4, 10}));
  // Field 53 of customer 2's line on disk holds the delete flag after the write.
  EXPECT_EQ(OnDisk().at(2)[53], "Y");

  window_->SetDeletedView(true);
  // The deleted view holds the customer just deleted and the fixture's customer 3.
  EXPECT_EQ(Ids(), (QList<int>{2, 3}));
  window_->ShowCustomer(3);
  prompts_.Answer({IDYES});
  window_->UndeleteSelected();
  EXPECT_EQ(Ids(), (QList<int>{2}));
  EXPECT_EQ(OnDisk().at(3)[53], "");
  window_->SetDeletedView(false);
  EXPECT_EQ(Ids(), (QList<int>{1, 3, 4, 10}));
}

struct SearchCase {
  const char* name;
  int element;
  const char* key;
  bool backward;
  // found lists the IDs in the order they are expected to be returned.
  QList<int> found;  // Find, then Find(next) until nothing more
};

class CustomerListSearch : public CustomerListTest, public ::testing::WithParamInterface<SearchCase> {};

TEST_P(CustomerListSearch, FindsInTableOrderAndNextContinues) {
  const SearchCase& c = GetParam();
  window_->OpenSearch();
  auto* search = window_->findChild<CustomerSearchDialog*>();
  ASSERT_NE(search, nullptr);
  search->SetElement(c.element);
  search->SetKey(QString::fromUtf8(c.key));
  search->SetBackward(c.backward);
  QList<int> found;
  // Find(false) starts the search and each Find(true) continues it, until a negative ID ends it.
  for (int id = search->Find(false); id >= 0; id = search->Find(true)) found << id;
  EXPECT_EQ(found, c.found);
  if (!c.found.isEmpty()) {
    EXPECT_EQ(window_->CurrentCustomer(), c.found.last());
  }
  EXPECT_EQ(prompts_.Asked().size(), 1u);  // the end of the search is told once
}

const SearchCase kSearches[] = {
    {"PrefectureForward", 11, "東京都", false, {1, 3, 4}},
    {"PrefectureBackward", 11, "東京都", true, {4, 3, 1}},
    {"AddressIgnoresCase", 1, "SABURO@example.JP", false, {4}},
    {"NameNotThere", 2, "田中", false, {}},
};
INSTANTIATE_TEST_SUITE_P(Search, CustomerListSearch, ::testing::ValuesIn(kSearches),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CustomerListTest, FoundDeletedCustomerIsShownInTheDeletedView) {
  window_->OpenSearch();
  auto* search = window_->findChild<CustomerSearchDialog*>();
  search->SetElement(1);
  search->SetKey(QStringLiteral("gone@example.jp"));
  // Finding a deleted customer must switch the list to the deleted view and make that customer
  // current.
  EXPECT_EQ(search->Find(false), 3);
  EXPECT_EQ(window_->Model()->GetView(), CustomerListModel::kDeleted);
  EXPECT_EQ(window_->CurrentCustomer(), 3);
}

TEST_F(CustomerListTest, CommandsAskTheHooksAndAlwaysReleaseTheTimer) {
  bool cycle = true;
  std::vector<bool> holds;
  CustomerWindowHooks hooks;
  hooks.cycle_running = [&] { return cycle; };
  hooks.hold_timer = [&](bool hold) { holds.push_back(hold); };
  CustomerListWindow window(nullptr, *session_, hooks);
  window.ImportCsv();
  window.Export();
  window.Backup();
  window.Restore();
  // While the cycle runs, each command refuses with its own caption and never holds the timer.
  EXPECT_EQ(prompts_.Captions(), (QStringList{QStringLiteral("インポート準備に失敗"), QStringLiteral("エクスポート準備に失敗"),
                                              QStringLiteral("バックアップ準備に失敗"), QStringLiteral("復旧準備に失敗")}));
  EXPECT_TRUE(holds.empty());

  // A restore whose file choice is cancelled still gives the timer back.
  cycle = false;
  prompts_.Clear();
  window.Restore();
  EXPECT_EQ(holds, (std::vector<bool>{true, false}));
  EXPECT_TRUE(prompts_.Asked().empty());
  EXPECT_EQ(Ids(), (QList<int>{1, 2, 4, 10}));
}

TEST_F(CustomerListTest, MainWindowOpensTheListAndClosesItBeforeTheEnvironmentGoes) {
  MainWindow main(*session_, prompts_);
  main.AttachEnvironment();
  QAction* open = nullptr;
  for (QAction* menu : main.menuBar()->actions()) {
    if (menu->menu() == nullptr) continue;
    for (QAction* a : menu->menu()->actions()) {
      if (a->text() == QStringLiteral("個人情報一覧(&L)...")) open = a;
    }
  }
  ASSERT_NE(open, nullptr);
  open->trigger();
  QList<CustomerListWindow*> lists = main.findChildren<CustomerListWindow*>();
  ASSERT_EQ(lists.size(), 1);
  EXPECT_TRUE(lists[0]->isVisible());
  EXPECT_EQ(lists[0]->Model()->rowCount(), 4);
  // What a cycle changed shows once it has ended.
  ASSERT_EQ(0, db().DeleteCustomer(4));
  Q_EMIT main.cycleFinished();
  EXPECT_EQ(lists[0]->Model()->rowCount(), 3);
  // The list borrows the environment's customer table: it must not outlive it.
  main.DetachEnvironment();
  EXPECT_TRUE(main.findChildren<CustomerListWindow*>().isEmpty());
}

}  // namespace
