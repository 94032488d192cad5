// The customer form: every check on save reached through the window, with
// its caption, icon and the focus on the offending field; a refused save
// keeps the window and the typing; a good one reaches the customer file.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDate>
#include <QLineEdit>
#include <QTabWidget>

#include "customer_form.h"
#include "customer_window_fixture.h"
#include "storage/system_option.h"

namespace {

// One refusal case: what to type on top of a valid address, and the box and focus the save must
// produce.
struct FormCase {
  const char* name;
  std::vector<std::pair<int, const char*>> typed;  // element -> text (UTF-8)
  const char* caption;
  const char* text_start;
  unsigned icon;
  int focus;  // element whose field must hold the focus
};

class CustomerFormTest : public CustomerWindowTest {
 protected:
  void SetUp() override {
    // Customer 3 is given an extra "Y" and serves the case whose address belongs to a deleted
    // customer.
    Open({JaCustomer(1, "hanako@example.jp", "山田"), JaCustomer(2, "jiro@example.jp", "鈴木"),
          JaCustomer(3, "gone@example.jp", "佐藤", "", "Y")});
    // Extra attributes A and K are numbers, B a date.
    SystemOption* options = session_->GetSystemOption();
    ASSERT_EQ(0, options->SetSODataToMemoryPinPoint(14, ToSjis(QStringLiteral("会員番号"))));
    ASSERT_EQ(0, options->SetSODataToMemoryPinPoint(24, ToSjis(QStringLiteral("来店回数"))));
    ASSERT_EQ(0, options->SetSODataToMemoryPinPoint(34, "1"));
    ASSERT_EQ(0, options->SetSODataToMemoryPinPoint(35, "2"));
    ASSERT_EQ(0, options->SetSODataToMemoryPinPoint(44, "1"));
  }
  // Fails the test rather than crashing when the element's input is not a line edit, such as a
  // date field or a mail flag.
  void Type(CustomerForm& form, int element, const char* text) {
    auto* line = qobject_cast<QLineEdit*>(form.Field(element));
    ASSERT_NE(nullptr, line) << element;
    line->setText(QString::fromUtf8(text));
  }
};

class CustomerFormChecks : public CustomerFormTest, public ::testing::WithParamInterface<FormCase> {};

TEST_P(CustomerFormChecks, RefusalNamesTheCheckFocusesTheFieldAndKeepsTheWindow) {
  const FormCase& c = GetParam();
  CustomerForm form(nullptr, db(), session_->GetEnvManager(), prompts_, -1);
  form.show();
  // The form must be shown and active for focusWidget() to report the focused field.
  QApplication::setActiveWindow(&form);
  // A valid address is typed first so that only the case's own input can fail; cases about the
  // address overwrite it.
  Type(form, 1, "taro@example.jp");
  for (const auto& [element, text] : c.typed) Type(form, element, text);
  // The on-disk snapshot is compared at the end to prove that a refused save writes nothing.
  const auto before = OnDisk();

  form.Save();

  // Exactly one box is expected, because the first failed check stops the save.
  ASSERT_EQ(prompts_.Asked().size(), 1u);
  const AskedBox box = prompts_.Asked().back();
  EXPECT_EQ(box.caption, QString::fromUtf8(c.caption));
  EXPECT_TRUE(box.text.startsWith(QString::fromUtf8(c.text_start))) << box.text.toStdString();
  // Only the icon bits are compared, since the form always adds MB_OK.
  EXPECT_EQ(box.type & MB_ICONMASK, c.icon);
  EXPECT_TRUE(form.isVisible());
  // A result of 0 means the dialog was neither accepted nor rejected, so it stayed open.
  EXPECT_EQ(form.result(), 0);
  EXPECT_EQ(form.focusWidget(), form.Field(c.focus));
  for (const auto& [element, text] : c.typed) {
    EXPECT_EQ(qobject_cast<QLineEdit*>(form.Field(element))->text(), QString::fromUtf8(text));
  }
  EXPECT_EQ(OnDisk(), before);
}

const FormCase kChecks[] = {
    {"MailForm", {{1, "taro@@example"}}, "基本属性(名前等)入力エラー", "メールアドレスの形式が正しくありません", MB_ICONSTOP, 1},
    {"ZipUpperLetters", {{9, "12a"}}, "基本属性(住所等)入力エラー", "郵便番号（上３桁）は半角数字", MB_ICONSTOP, 9},
    {"ZipUpperLength", {{9, "12"}}, "基本属性(住所等)入力エラー", "郵便番号（上３桁）の桁数", MB_ICONSTOP, 9},
    {"ZipLowerLength", {{9, "123"}, {10, "456"}}, "基本属性(住所等)入力エラー", "郵便番号（下４桁）の桁数", MB_ICONSTOP, 10},
    {"ZipLowerAlone", {{10, "4567"}}, "基本属性(住所等)入力エラー", "郵便番号（下４桁）のみの入力はできません", MB_ICONSTOP, 10},
    {"PhoneAreaWithDash", {{15, "03-"}}, "基本属性(住所等)入力エラー", "電話番号は半角数字[0～9]で入力", MB_ICONSTOP, 15},
    {"FaxRestLetters", {{18, "12a4"}}, "基本属性(住所等)入力エラー", "FAX番号は半角数字[0～9]と[-]", MB_ICONSTOP, 18},
    {"MobilePrefix", {{19, "09x"}}, "基本属性(住所等)入力エラー", "携帯番号は半角数字[0～9]で入力", MB_ICONSTOP, 19},
    {"NumberAttributeCharacters", {{28, "1.5"}}, "拡張属性1[A～J]入力エラー", "会員番号は数値型として定義されています", MB_ICONSTOP, 28},
    {"NumberAttributeDigits", {{38, "+1234567890"}}, "拡張属性2[K～T]入力エラー", "来店回数は数値型として定義されています", MB_ICONSTOP, 38},
    {"AddressMissing", {{1, ""}, {2, "太郎"}}, "メールアドレス未入力", "メールアドレスのみ、未入力は不可です", MB_ICONINFORMATION, 1},
    {"AddressOfLiveCustomer", {{1, "JIRO@example.jp"}}, "同じ「メールアドレス」が存在しています", "今編集した個人情報データのメールアドレスは\r\n個人情報ID[2]", MB_ICONSTOP, 1},
    {"AddressOfDeletedCustomer", {{1, "gone@example.jp"}}, "削除済み「個人情報」に同じ「メールアドレス」が存在しています", "今編集した個人情報データのメールアドレスは\r\n削除済みデータである個人情報ID[3]", MB_ICONSTOP, 1},
};
// Each instance is named by the case's name field, so a failure shows which check broke.
INSTANTIATE_TEST_SUITE_P(Save, CustomerFormChecks, ::testing::ValuesIn(kChecks),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CustomerFormTest, NewCustomerIsSavedWithWhatWasTypedAndDates) {
  CustomerForm form(nullptr, db(), session_->GetEnvManager(), prompts_, -1);
  EXPECT_EQ(form.windowTitle(), QStringLiteral("個人情報－新規追加"));
  Type(form, 1, "taro@example.jp");
  Type(form, 2, "山田");
  Type(form, 3, "太郎");
  Type(form, 9, "123");
  Type(form, 10, "45");
  Type(form, 28, "-123456789");
  // Field 8 is a date without time and field 29 a date with time, so their saved texts are
  // "1980/02/29" and "2024/04/01 00:00:00".
  auto* birthday = static_cast<CustomerDateField*>(form.Field(8));
  birthday->SetDate(QDate(1980, 2, 29));
  auto* visit = static_cast<CustomerDateField*>(form.Field(29));
  visit->SetDate(QDate(2024, 4, 1));

  form.Save();

  // Any message box here means a check failed, and the stream prints its text.
  EXPECT_TRUE(prompts_.Asked().empty()) << prompts_.Asked()[0].text.toStdString();
  EXPECT_EQ(form.result(), QDialog::Accepted);
  const int id = form.Saved().id;
  // Three customers exist from SetUp, so a new ID must be above 3.
  ASSERT_GT(id, 3);
  const auto disk = OnDisk();
  ASSERT_EQ(disk.count(id), 1u);
  EXPECT_EQ(FromSjis(disk.at(id)[2]), QStringLiteral("山田"));
  EXPECT_EQ(disk.at(id)[8], "1980/02/29");
  EXPECT_EQ(disk.at(id)[28], "-123456789");
  EXPECT_EQ(disk.at(id)[29], "2024/04/01 00:00:00");
  // Element 21 is expected as "Y" although nothing was set there.
  EXPECT_EQ(disk.at(id)[21], "Y");
}

TEST_F(CustomerFormTest, EditKeepsOwnAddressAndAnUntouchedDateAndMayClearADate) {
  {
    CustomerForm first(nullptr, db(), session_->GetEnvManager(), prompts_, 1);
    static_cast<CustomerDateField*>(first.Field(8))->SetDate(QDate(1990, 1, 2));
    first.Save();
    ASSERT_EQ(first.result(), QDialog::Accepted);
  }
  CustomerForm form(nullptr, db(), session_->GetEnvManager(), prompts_, 1);
  EXPECT_EQ(form.windowTitle(), QStringLiteral("個人情報－編集"));
  auto* birthday = static_cast<CustomerDateField*>(form.Field(8));
  // The date saved by the first form is loaded back, so the field starts ticked.
  EXPECT_TRUE(birthday->HasDate());
  Type(form, 2, "山本");
  form.Save();
  EXPECT_TRUE(prompts_.Asked().empty());
  EXPECT_EQ(FromSjis(OnDisk().at(1)[2]), QStringLiteral("山本"));
  // The untouched birthday is written back unchanged while another field is edited.
  EXPECT_EQ(OnDisk().at(1)[8], "1990/01/02");

  CustomerForm again(nullptr, db(), session_->GetEnvManager(), prompts_, 1);
  // A null date unticks the field, and the save then stores an empty text.
  static_cast<CustomerDateField*>(again.Field(8))->SetDate(QDate());
  again.Save();
  EXPECT_EQ(OnDisk().at(1)[8], "");
}

TEST_F(CustomerFormTest, TextCp932CannotHoldIsRefusedWithTheTypingKept) {
  CustomerForm form(nullptr, db(), session_->GetEnvManager(), prompts_, 1);
  form.show();
  QApplication::setActiveWindow(&form);
  // The emoji has no CP932 form, so the strict conversion refuses it before any check runs.
  Type(form, 6, "株式会社😀");
  form.Save();
  ASSERT_EQ(prompts_.Asked().size(), 1u);
  EXPECT_EQ(form.focusWidget(), form.Field(6));
  EXPECT_EQ(qobject_cast<QLineEdit*>(form.Field(6))->text(), QStringLiteral("株式会社😀"));
  EXPECT_EQ(form.result(), 0);
}

}  // namespace
