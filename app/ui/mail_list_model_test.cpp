// The main window's mail list: which mails each view shows and how their
// fields read, straight from maillist.dat on disk.
#include <gtest/gtest.h>

#include "mail_list_model.h"
#include "mailstore/mailstore_test_support.h"
#include "sjis.h"

namespace {

using mailstore_test::Rows;
using mailstore_test::TestEnvironment;
using mailstore_test::WriteTable;

// Builds one mail-list record in table field order: id, title, a fixed address, state, three date
// fields, the sent, error and open counts, another date, and the flags. Title and address pass
// through ToSjis as the stored data would. The third date field is the one the normal view shows
// as the reserve date.
std::vector<std::string> Row(int id, const char* title, const char* state, const char* flags,
                             const char* all, const char* errors, const char* opens) {
  return {std::to_string(id),    ToSjis(QString::fromUtf8(title)), ToSjis(QStringLiteral("全員")),
          state,                 "2026/04/01 10:00:00",            "2026/04/01 11:00:00",
          "2026/04/02 12:30:00", all,                              errors,
          opens,                 "2026/04/01 09:00:00",            flags};
}

class MailListModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Six mails, one per state. The view cases expect D in drafts; W and R in waiting; C and E in
    // sent; S in no view. Mail 2's second flag 'Y' makes it the HTML mail.
    WriteTable(env_.MailList(), {Row(1, "春の案内", "D", "NN", "0", "0", "0"),
                                 Row(2, "夏のセール", "W", "NY", "0", "0", "0"),
                                 Row(3, "秋の新作", "C", "NN", "200", "3", "50"),
                                 Row(4, "削除した", "S", "NN", "0", "0", "0"),
                                 Row(5, "冬の挨拶", "E", "NN", "10", "10", "0"),
                                 Row(6, "再送", "R", "NN", "4", "1", "1")});
    // SetEnvManager must return 1; otherwise SetUp stops and the test fails.
    ASSERT_EQ(1, viewer_.SetEnvManager(env_.env()));
    // SetMailList refreshes at once, so each test starts with the rows of view 0.
    model_.SetMailList(&viewer_);
  }
  QList<int> Ids() const {
    QList<int> ids;
    // Collects the ids in row order, which is the order Refresh received them.
    for (int r = 0; r < model_.rowCount(); ++r) ids << model_.MailIdAt(r);
    return ids;
  }
  // Uses the default DisplayRole; numeric cells come back as ints and toString turns them into
  // digits.
  QString Cell(int row, int column) const { return model_.data(model_.index(row, column)).toString(); }

  TestEnvironment env_;
  MailListViewer viewer_;
  MailListModel model_;
};

struct ViewCase {
  const char* name;
  int view;
  QList<int> ids;
};

class MailListModelViews : public MailListModelTest, public ::testing::WithParamInterface<ViewCase> {};

TEST_P(MailListModelViews, ShowsTheMailsOfTheViewAndNeverDeletedOnes) {
  model_.SetView(GetParam().view);
  EXPECT_EQ(Ids(), GetParam().ids);
}

// The report view lists the same mails as the all view; only its columns differ.
const ViewCase kViews[] = {
    {"All", 0, {1, 2, 3, 5, 6}},  {"Drafts", 1, {1}},          {"Waiting", 2, {2, 6}},
    {"Sent", 3, {3, 5}},          {"Report", 4, {1, 2, 3, 5, 6}},
};
INSTANTIATE_TEST_SUITE_P(Rows, MailListModelViews, ::testing::ValuesIn(kViews),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MailListModelTest, NormalColumnsShowTitleTypeStateAndDates) {
  model_.SetView(0);
  ASSERT_EQ(model_.columnCount(), 8);
  EXPECT_EQ(Cell(1, 1), QStringLiteral("夏のセール"));
  EXPECT_EQ(Cell(1, 2), QStringLiteral("全員"));
  EXPECT_EQ(Cell(1, 3), QStringLiteral("HTML"));
  EXPECT_EQ(Cell(0, 3), QStringLiteral("テキスト"));
  EXPECT_EQ(Cell(1, 4), QStringLiteral("送信待ち"));
  // In the all view the rows are mails 1, 2, 3, 5 and 6, so row 4 is mail 6 in state R.
  EXPECT_EQ(Cell(4, 4), QStringLiteral("再送信待ち"));
  EXPECT_EQ(Cell(1, 5), QStringLiteral("2026/04/02 12:30:00"));
  EXPECT_EQ(model_.headerData(5, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("送信予約日時"));
}

TEST_F(MailListModelTest, ReportShowsCountsAndOpenRate) {
  model_.SetView(4);
  ASSERT_EQ(model_.columnCount(), 6);
  // Row 2 of the report is mail 3 (200 sent, 3 errors, 50 opens), so its rate is 50 / 200 = 25.0
  // %.
  EXPECT_EQ(Cell(2, 2), QStringLiteral("200"));
  EXPECT_EQ(Cell(2, 3), QStringLiteral("3"));
  EXPECT_EQ(Cell(2, 4), QStringLiteral("50"));
  EXPECT_EQ(Cell(2, 5), QStringLiteral("25.0 %"));
  EXPECT_EQ(Cell(3, 5), QStringLiteral("0.0 %"));  // no opens of 10 sent
  EXPECT_EQ(QString::fromLatin1(model_.Columns()[2].iniKey), QStringLiteral("SENTALLW"));
}

TEST_F(MailListModelTest, RefreshSeesChangesMadeByOthers) {
  model_.SetView(1);
  ASSERT_EQ(Ids(), QList<int>({1}));
  // The change goes through the viewer directly; the model keeps its old copy until Refresh
  // rereads it.
  ASSERT_EQ(1, viewer_.UnDeleteMailList(4));  // a deleted mail comes back as a draft
  model_.Refresh();
  EXPECT_EQ(Ids(), QList<int>({1, 4}));
}

}  // namespace
