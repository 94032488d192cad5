// The address book and the condition editor on a real environment: a list
// built with conditions of each kind through the editor, extracted on the
// worker with the confirmation and the count, its members shown; rename,
// delete and undelete.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTableWidget>

#include "address_book.h"
#include "condition_editor.h"
#include "customers/database_edit.h"
#include "mail_windows_env.h"
#include "modal_driver.h"
#include "storage/system_option.h"

namespace {

// Fixture on the shared test environment that adds customers 5 and 6, with a helper reading one
// table column as text.
class AddressBookTest : public MailWindowsTest {
 protected:
  void SetUp() override {
    MailWindowsTest::SetUp();
    // Two more PC customers with consent: 5 高橋 and 6 伊藤.
    CDatabaseEdit* db = session_->GetDatabaseEdit();
    for (const auto& c : {std::make_pair("takahashi@example.jp", "高橋"), std::make_pair("ito@example.jp", "伊藤")}) {
      OneCustomer customer;
      db->GetOneCustomerForNew(customer, 1);
      customer.data[0] = c.first;
      customer.data[1] = ToSjis(QString::fromUtf8(c.second));
      ASSERT_EQ(0, db->SetOneCustomerInfo(customer, 1));
    }
  }
  // Texts of one column, top to bottom, for comparing with expected ID lists.
  static QStringList Column(QTableWidget* table, int column) {
    QStringList out;
    for (int r = 0; r < table->rowCount(); ++r) out << table->item(r, column)->text();
    return out;
  }
};

// One condition row as the test enters it: tab index, element, value or range kind, and exclusion.
struct Cond {
  int tab;
  int element;
  bool range;
  const char* values;  // value test: comma-separated; range: "from..to"
  bool exclude;
};

struct ExtractCase {
  const char* name;
  std::vector<Cond> conditions;
  QStringList members;
};

// Expected members follow from two rules: the rows of one tab must all hold, and the tabs combine
// as any. AllOfOneTab: ID 1 to 5 and not 鈴木 gives 1 and 5. AnyOfTheTabs: 山田 in tab 0 or 高橋 in tab
// 2 gives 1 and 5.
const ExtractCase kExtracts[] = {
    {"OneValue", {{0, kElementNameSei, false, "山田", false}}, {"1"}},
    {"TwoValues", {{0, kElementNameSei, false, "山田,伊藤", false}}, {"1", "6"}},
    {"ValuesExcluded", {{0, kElementNameSei, false, "山田", true}}, {"2", "5", "6"}},
    {"Range", {{0, kElementID, true, "2..5", false}}, {"2", "5"}},
    {"OutsideRange", {{0, kElementID, true, "2..5", true}}, {"1", "6"}},
    {"AllOfOneTab", {{0, kElementID, true, "1..5", false}, {0, kElementNameSei, false, "鈴木", true}}, {"1", "5"}},
    {"AnyOfTheTabs", {{0, kElementNameSei, false, "山田", false}, {2, kElementNameSei, false, "高橋", false}}, {"1", "5"}},
};

class AddressBookExtract : public AddressBookTest, public ::testing::WithParamInterface<ExtractCase> {};

TEST_P(AddressBookExtract, NewListExtractsTheMatchingCustomers) {
  AddressBook book(Ctx(), session_->GetEnvironmentIni(), prompts_);
  // WhenModal runs the lambda once the editor opened by NewList is shown, filling it in and
  // accepting it.
  WhenModal<ConditionEditor>([](ConditionEditor* editor) {
    editor->NameEdit()->setText(QStringLiteral("条件のリスト"));
    int used[3] = {0, 0, 0};
    for (const Cond& c : GetParam().conditions) {
      // Each condition takes the next free row of its tab, so two conditions in tab 0 use rows 0
      // and 1.
      const int k = used[c.tab]++;
      editor->SetElement(c.tab, k, c.element);
      ConditionEditor::Row& row = editor->At(c.tab, k);
      row.kind->setCurrentIndex(c.range ? 1 : 0);
      const QString text = QString::fromUtf8(c.values);
      if (c.range) {
        row.from->setText(text.section(QStringLiteral(".."), 0, 0));
        row.to->setText(text.section(QStringLiteral(".."), 1, 1));
      } else {
        // Values are picked from the element's distinct values.
        for (const QString& v : text.split(QLatin1Char(','))) {
          const int index = row.values->findText(v);
          ASSERT_GE(index, 0) << v.toStdString();
          // Emitting activated imitates a user pick; after all picks the combo's text must be the
          // comma-joined values, checked below.
          Q_EMIT row.values->activated(index);
        }
        EXPECT_EQ(row.values->currentText(), text);
      }
      row.exclude->setChecked(c.exclude);
    }
    editor->accept();
  });
  book.NewList();
  ASSERT_TRUE(Column(book.Lists(), 1).contains(QStringLiteral("条件のリスト")));
  ASSERT_GE(book.SelectedList(), 0);

  // The prompt log is cleared so that Asked holds only this extraction's prompts; one Yes answers
  // its confirmation.
  prompts_.Clear();
  prompts_.Answer({IDYES});
  EXPECT_EQ(1, book.Extract());
  EXPECT_EQ(Column(book.Members(), 0), GetParam().members);
  // The confirmation, then the count.
  ASSERT_EQ(prompts_.Asked().size(), 2u);
  // The count message must contain the expected member count, for example 2 for TwoValues.
  EXPECT_TRUE(prompts_.Asked()[1].text.contains(QString::number(GetParam().members.size())))
      << prompts_.Asked()[1].text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Rows, AddressBookExtract, ::testing::ValuesIn(kExtracts),
                         [](const auto& info) { return std::string(info.param.name); });

// everyone_ starts with members 1 and 2; answering No returns 0 and leaves them as they were.
TEST_F(AddressBookTest, ExtractionSaidNoChangesNothing) {
  AddressBook book(Ctx(), session_->GetEnvironmentIni(), prompts_);
  book.SelectList(everyone_);
  const QStringList before = Column(book.Members(), 0);
  ASSERT_EQ(before, (QStringList{"1", "2"}));
  prompts_.Answer({IDNO});
  EXPECT_EQ(0, book.Extract());
  EXPECT_EQ(Column(book.Members(), 0), before);
}

// After option field 14 is set, row index 4 of tab index 1 offers that text with item data 28 and
// no longer lists 拡張属性A.
TEST_F(AddressBookTest, ElementsAreOfferedByTheirDisplayNamesWithDefinedAttributeNames) {
  std::string rank = ToSjis(QStringLiteral("会員ランク"));
  ASSERT_EQ(0, session_->GetSystemOption()->SetSODataToMemoryPinPoint(14, rank));
  ConditionEditor editor(Ctx(), prompts_, QString(), {});
  QComboBox* element = editor.At(1, 4).element;
  QStringList names;
  for (int i = 0; i < element->count(); ++i) names << element->itemText(i);
  EXPECT_TRUE(names.contains(QStringLiteral("会員ランク")));
  EXPECT_FALSE(names.contains(QStringLiteral("拡張属性A")));
  EXPECT_EQ(element->itemData(names.indexOf(QStringLiteral("会員ランク"))).toInt(), 28);
}

struct BadRowCase {
  const char* name;
  bool range;
  const char* message_end;
};

const BadRowCase kBadRows[] = {{"NoValues", false, "値を選ぶか入力してください"},
                               {"NoBounds", true, "範囲の開始か終了を入力してください"}};

class ConditionRefusal : public AddressBookTest, public ::testing::WithParamInterface<BadRowCase> {};

// Tab index 1, row index 2 gets an element but no values or bounds. The single warning names it
// 1-based as 条件2の3行目, and Conditions returns false.
TEST_P(ConditionRefusal, AnIncompleteRowIsNamedAndNotTaken) {
  ConditionEditor editor(Ctx(), prompts_, QStringLiteral("名前"), {});
  editor.SetElement(1, 2, kElementNameSei);
  editor.At(1, 2).kind->setCurrentIndex(GetParam().range ? 1 : 0);
  std::vector<TabCondition> out;
  EXPECT_FALSE(editor.Conditions(&out));
  ASSERT_EQ(prompts_.Asked().size(), 1u);
  EXPECT_TRUE(prompts_.Asked()[0].text.startsWith(QStringLiteral("条件2の3行目")));
  EXPECT_TRUE(prompts_.Asked()[0].text.endsWith(QString::fromUtf8(GetParam().message_end)));
}

INSTANTIATE_TEST_SUITE_P(Rows, ConditionRefusal, ::testing::ValuesIn(kBadRows),
                         [](const auto& info) { return std::string(info.param.name); });

// Conditions read back from an editor opened on stored ones must format identically, for a value
// test in tab 0 and a range in tab 2.
TEST_F(AddressBookTest, StoredConditionsReopenInTheEditor) {
  std::vector<TabCondition> stored(2);
  stored[0].tab = 0;
  stored[0].condition.element = kElementNameSei;
  stored[0].condition.values = {ToSjis(QStringLiteral("山田")), ToSjis(QStringLiteral("高橋"))};
  stored[0].condition.equalFlag = "N";
  stored[1].tab = 2;
  stored[1].condition.element = kElementID;
  stored[1].condition.kind = "R";
  stored[1].condition.rangeFrom = "3";
  stored[1].condition.rangeFlag = "N";
  ConditionEditor editor(Ctx(), prompts_, QStringLiteral("名前"), stored);
  std::vector<TabCondition> back;
  ASSERT_TRUE(editor.Conditions(&back));
  ASSERT_EQ(back.size(), 2u);
  for (size_t i = 0; i < 2; ++i) EXPECT_EQ(FormatCondition(back[i].tab, back[i].condition), FormatCondition(stored[i].tab, stored[i].condition));
}

// Deleting hides the list until ShowDeleted is checked, where column 3 marks it; undeleting brings
// it back into the default view.
TEST_F(AddressBookTest, RenameDeleteAndUndelete) {
  AddressBook book(Ctx(), session_->GetEnvironmentIni(), prompts_);
  book.SelectList(everyone_);
  prompts_.Type({ToSjis(QStringLiteral("お得意様"))});
  book.RenameList();
  EXPECT_TRUE(Column(book.Lists(), 1).contains(QStringLiteral("お得意様")));

  prompts_.Answer({IDYES});
  book.DeleteList(false);
  EXPECT_FALSE(Column(book.Lists(), 0).contains(QString::number(everyone_)));
  book.ShowDeleted()->setChecked(true);
  ASSERT_TRUE(Column(book.Lists(), 0).contains(QString::number(everyone_)));
  EXPECT_TRUE(Column(book.Lists(), 3).contains(QStringLiteral("削除済み")));
  // Selected again because the reload after deletion found the ID missing and kept no selection.
  book.SelectList(everyone_);
  prompts_.Answer({IDYES});
  book.DeleteList(true);
  book.ShowDeleted()->setChecked(false);
  EXPECT_TRUE(Column(book.Lists(), 0).contains(QString::number(everyone_)));
}

}  // namespace
