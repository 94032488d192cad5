/*
 * Tests the field checks, the duplicate-address check and SaveCustomer. CustomerFieldTest starts
 * from a customer with only a valid address and sets one field per case, so that field is the one
 * that can fail. CustomerSaveTest saves against a fixture file of three customers and reads the
 * written file back with ReadTable to see what reached disk.
 */
#include "shell/customer_validation.h"

#include <gtest/gtest.h>

#include "shell/customer_save.h"
#include "shell/services_test_support.h"

namespace {

using namespace services_test;

// Twenty attributes named 属性A to 属性T. Only A (index 0) and M (index 12) are number-typed, so both
// extra pages get a number check.
std::vector<ExtraAttributeInfo> Extras() {
  std::vector<ExtraAttributeInfo> e(kExtraAttributeNumber);
  for (int i = 0; i < kExtraAttributeNumber; ++i) e[i] = {std::string("属性") + char('A' + i), 0};
  e[0].type = kElementTypeNumber;   // A
  e[12].type = kElementTypeNumber;  // M
  return e;
}

struct FieldCase {
  const char* name;
  int element;
  std::string value;
  const char* text;     // null: passes
  const char* caption;
  int failing_element;
};

const char* kAddr = "基本属性(住所等)入力エラー";

// The passing cases mark the accepted edges: a two-digit lower postal code, a dash in the rest of
// a number, a signed nine-digit number and any text in a text-typed attribute.
const FieldCase kFieldCases[] = {
    {"BadAddress", kElementEMail, "a@@b", "メールアドレスの形式が正しくありません",
     "基本属性(名前等)入力エラー", kElementEMail},
    {"EmptyAddress", kElementEMail, "", "メールアドレスのみ、未入力は不可です\r\n必ず入力してください",
     "メールアドレス未入力", kElementEMail},
    {"ZipUpperLetters", kElementZip1, "12a", "郵便番号（上３桁）は半角数字[0～9]で入力してください", kAddr,
     kElementZip1},
    {"ZipUpperTwoDigits", kElementZip1, "12", "郵便番号（上３桁）の桁数が正しくありません\n確認してください",
     kAddr, kElementZip1},
    {"ZipLowerThreeDigits", kElementZip2, "456",
     "郵便番号（下４桁）の桁数が正しくありません\n確認してください", kAddr, kElementZip2},
    {"ZipLowerTwoDigits", kElementZip2, "45", nullptr, nullptr, -1},
    {"PhoneAreaWithDash", kElementPhone1, "03-", "電話番号は半角数字[0～9]で入力してください。", kAddr,
     kElementPhone1},
    {"PhoneRestWithDash", kElementPhone2, "1234-5678", nullptr, nullptr, -1},
    {"FaxRestLetters", kElementFax2, "12x", "FAX番号は半角数字[0～9]と[-]で入力してください。", kAddr,
     kElementFax2},
    {"MobileArea", kElementPortable1, "o9o", "携帯番号は半角数字[0～9]で入力してください。", kAddr,
     kElementPortable1},
    {"NumberNineDigitsSigned", kElementExtraA, "-123456789", nullptr, nullptr, -1},
    {"NumberTooLong", kElementExtraA, "+1234567890",
     "属性Aは数値型として定義されています\n入力データを確認してください\n\n数値型の桁数は、0桁～9桁です",
     "拡張属性1[A～J]入力エラー", kElementExtraA},
    {"NumberWithPoint", kElementExtraA + 12, "1.5",
     "属性Mは数値型として定義されています\n入力データを確認してください\n\n数値型には、[0～9]と[-]のみが使用できます",
     "拡張属性2[K～T]入力エラー", kElementExtraA + 12},
    {"TextAttributeFree", kElementExtraA + 1, "1.5", nullptr, nullptr, -1},
};

class CustomerFieldTest : public testing::TestWithParam<FieldCase> {};

TEST_P(CustomerFieldTest, FirstFailureNamesItsField) {
  const FieldCase& c = GetParam();
  OneCustomer customer;
  customer.SetElement(kElementEMail, "taro@example.jp");
  // A lower postal code needs an upper one; without it the lower-only rule would fail first.
  if (c.element == kElementZip2) customer.SetElement(kElementZip1, "123");
  // EmptyAddress overwrites the base address with empty text, which reaches the last check.
  customer.SetElement(c.element, c.value);
  CustomerCheckFailure failure;
  const bool ok = CheckCustomerFields(customer, Extras(), &failure);
  if (c.text == nullptr) {
    EXPECT_TRUE(ok) << failure.text;
    return;
  }
  ASSERT_FALSE(ok);
  EXPECT_EQ(c.text, failure.text);
  EXPECT_EQ(c.caption, failure.caption);
  EXPECT_EQ(c.failing_element, failure.element);
}

INSTANTIATE_TEST_SUITE_P(Fields, CustomerFieldTest, testing::ValuesIn(kFieldCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CustomerFieldOrder, AddressPageComesBeforeExtrasAndMissingAddress) {
  OneCustomer customer;  // no address, a bad lower zip without an upper one, a bad number
  // Step 1: the lower code given without an upper one fails on the address page, before the bad
  // number.
  customer.SetElement(kElementZip2, "4567");
  customer.SetElement(kElementExtraA, "x");
  CustomerCheckFailure failure;
  ASSERT_FALSE(CheckCustomerFields(customer, Extras(), &failure));
  EXPECT_EQ("郵便番号（下４桁）のみの入力はできません", failure.text);
  // Step 2: with the postal code cleared, attribute A's "x" is the next failure.
  customer.SetElement(kElementZip2, "");
  ASSERT_FALSE(CheckCustomerFields(customer, Extras(), &failure));
  EXPECT_EQ(kElementExtraA, failure.element);
  // Step 3: only the missing address is left, and it is reported with the information icon rather
  // than the stop icon.
  customer.SetElement(kElementExtraA, "");
  ASSERT_FALSE(CheckCustomerFields(customer, Extras(), &failure));
  EXPECT_EQ("メールアドレス未入力", failure.caption);
  EXPECT_EQ(unsigned(MB_ICONINFORMATION), failure.icon);
}

class CustomerSaveTest : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    // Customer 3 is the deleted holder that the DeletedHolder case expects.
    WriteCustomers({Customer(1, "taro@example.jp", "山田"), Customer(2, "hana@example.jp", "花子"),
                    Customer(3, "gone@example.jp", "", "Y", "Y")});
    Open();
  }
  OneCustomer Read(int id) {
    OneCustomer c;
    // GetOneCustomerForEdit returns 0 when the customer was read.
    EXPECT_EQ(0, db_->GetOneCustomerForEdit(c, id));
    return c;
  }
};

struct DuplicateCase {
  const char* name;
  int id;                  // the customer edited (-1 new)
  const char* address;
  const char* caption;     // null: saved
  const char* names_id;    // the ID the message names
};

// OwnAddressKept only changes the letter case of customer 1's own address. LiveHolder is a new
// customer taking customer 2's address in other case. DeletedHolder moves customer 1 onto deleted
// customer 3's address.
const DuplicateCase kDuplicateCases[] = {
    {"OwnAddressKept", 1, "TARO@example.jp", nullptr, nullptr},
    {"LiveHolder", -1, "Hana@Example.jp", "同じ「メールアドレス」が存在しています", "個人情報ID[2]"},
    {"DeletedHolder", 1, "gone@example.jp", "削除済み「個人情報」に同じ「メールアドレス」が存在しています",
     "削除済みデータである個人情報ID[3]"},
};

class CustomerDuplicateTest : public CustomerSaveTest,
                              public testing::WithParamInterface<DuplicateCase> {};

TEST_P(CustomerDuplicateTest, RefusesAnAddressOfAnotherCustomer) {
  const DuplicateCase& c = GetParam();
  OneCustomer edited;
  // A new customer starts from InitOneCustomer and is saved with no original, so every field
  // counts as changed.
  if (c.id < 0) InitOneCustomer(edited); else edited = Read(c.id);
  const OneCustomer original = edited;
  edited.SetElement(kElementEMail, c.address);
  CustomerCheckFailure failure;
  const int result = SaveCustomer(*db_, &env_, c.id < 0 ? nullptr : &original, edited, &failure);
  if (c.caption == nullptr) {
    EXPECT_EQ(CUSTOMERSAVE_SAVED, result) << failure.text;
    return;
  }
  EXPECT_EQ(CUSTOMERSAVE_REFUSED, result);
  EXPECT_EQ(c.caption, failure.caption);
  EXPECT_NE(std::string::npos, failure.text.find(c.names_id)) << failure.text;
  // A refused save leaves the file at its three rows.
  EXPECT_EQ(3, static_cast<int>(ReadTable(Database()).size()));
}

INSTANTIATE_TEST_SUITE_P(Addresses, CustomerDuplicateTest, testing::ValuesIn(kDuplicateCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CustomerSaveTest, KeepsAConsentWithdrawnWhileTheFormWasOpen) {
  OneCustomer original = Read(1);
  OneCustomer edited = original;
  edited.SetElement(kElementNameSei, "山本");
  // Meanwhile a bounce sets the customer's consent to "N".
  OneCustomer meanwhile = Read(1);
  meanwhile.dmOk = "N";
  // Stored with flag 0 as the concurrent change, between reading `original` and the save below.
  ASSERT_EQ(0, db_->SetOneCustomerInfo(meanwhile, 0));

  CustomerCheckFailure failure;
  ASSERT_EQ(CUSTOMERSAVE_SAVED, SaveCustomer(*db_, &env_, &original, edited, &failure));
  // Written at once, with the user's change and the refusal both kept.
  Rows rows = ReadTable(Database());
  ASSERT_EQ(3u, rows.size());
  // Row 0 is customer 1: the name comes from the form and the consent from the concurrent change.
  EXPECT_EQ("山本", rows[0][kElementNameSei]);
  EXPECT_EQ("N", rows[0][kElementDMOK]);
}

TEST_F(CustomerSaveTest, NewCustomerGetsAnIdAboveEveryOneAndIsWritten) {
  OneCustomer c;
  InitOneCustomer(c);
  c.SetElement(kElementEMail, "new@example.jp");
  CustomerCheckFailure failure;
  ASSERT_EQ(CUSTOMERSAVE_SAVED, SaveCustomer(*db_, &env_, nullptr, c, &failure));
  // 4 is one above the highest ID, 3, which belongs to a deleted customer, so deleted IDs are not
  // handed out again.
  EXPECT_EQ(4, c.id);
  Rows rows = ReadTable(Database());
  ASSERT_EQ(4u, rows.size());
  EXPECT_EQ("new@example.jp", rows[3][kElementEMail]);
}

TEST_F(CustomerSaveTest, CheckFailureWritesNothing) {
  OneCustomer original = Read(2);
  OneCustomer edited = original;
  // A single digit fails the three-digit rule of the upper postal code.
  edited.SetElement(kElementZip1, "1");
  CustomerCheckFailure failure;
  EXPECT_EQ(CUSTOMERSAVE_REFUSED, SaveCustomer(*db_, &env_, &original, edited, &failure));
  EXPECT_EQ(kElementZip1, failure.element);
  // Row 1 is customer 2, whose stored upper code stays empty.
  EXPECT_EQ("", ReadTable(Database())[1][kElementZip1]);
}

}  // namespace
