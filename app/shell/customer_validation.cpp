/*
 * Checks a customer the way the form does. CheckCustomerFields walks the form's pages in order and
 * stops at the first failure, and CheckDuplicateAddress searches the database for the same address
 * held by another customer. ReadExtraAttributes supplies the types CheckCustomerFields needs for
 * attributes A to T. Every failure goes through Fail, which fills the optional
 * CustomerCheckFailure and returns false, so each check ends with `return Fail(...)`.
 */
#include "shell/customer_validation.h"

#include "customers/database_edit.h"
#include "platform/user_prompt.h"
#include "storage/text_checks.h"

namespace {

constexpr const char* kDigits = "0123456789";
constexpr const char* kDigitsDash = "0123456789-";

bool Fail(CustomerCheckFailure* failure, std::string text, const char* caption, unsigned icon,
          int element) {
  // A null failure only loses the message; the result is still false.
  if (failure != nullptr) {
    failure->text = std::move(text);
    failure->caption = caption;
    failure->icon = icon;
    failure->element = element;
  }
  return false;
}

// Element numbers start at 1, so element e is stored at data[e - 1].
const std::string& Field(const OneCustomer& c, int element) { return c.data[element - 1]; }

bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }

// 0 valid, 1 a character other than digits and a leading sign, 2 too many.
int NumberAttributeProblem(const std::string& text) {
  // The caller skips empty text, so text[0] exists. A single character must be a digit, which
  // makes "-" or "+" alone a 1.
  if (text.size() == 1) return IsDigit(text[0]) ? 0 : 1;
  const bool sign = text[0] == '+' || text[0] == '-';
  if (!sign && !IsDigit(text[0])) return 1;
  for (size_t i = 1; i < text.size(); ++i) {
    if (!IsDigit(text[i])) return 1;
  }
  // The limit counts the sign. For example, "-123456789" (10 chars, signed) gives 0, "+1234567890"
  // (11) gives 2, and "1234567890" (10, unsigned) gives 2.
  return text.size() > (sign ? 10u : 9u) ? 2 : 0;
}

struct PhoneFields {
  int area;
  int rest;
  const char* area_text;
  const char* rest_text;
};

// Area codes take digits only, while the rest of a number also takes '-'. So "1234-5678" passes in
// the rest field, and "03-" fails in the area field.
const PhoneFields kPhones[3] = {
    {kElementPhone1, kElementPhone2, "電話番号は半角数字[0～9]で入力してください。",
     "電話番号は半角数字[0～9]と[-]で入力してください。"},
    {kElementFax1, kElementFax2, "FAX番号は半角数字[0～9]で入力してください。",
     "FAX番号は半角数字[0～9]と[-]で入力してください。"},
    {kElementPortable1, kElementPortable2, "携帯番号は半角数字[0～9]で入力してください。",
     "携帯番号は半角数字[0～9]と[-]で入力してください。"},
};

}  // namespace

bool CheckCustomerFields(const OneCustomer& c, const std::vector<ExtraAttributeInfo>& extras,
                         CustomerCheckFailure* failure) {
  // 1. The names page: the form of a given address.
  const std::string& mail = Field(c, kElementEMail);
  if (!mail.empty() && !MailAddressChecker(mail.c_str())) {
    return Fail(failure, "メールアドレスの形式が正しくありません", "基本属性(名前等)入力エラー",
                MB_ICONSTOP, kElementEMail);
  }

  // 2. The address page.
  const char* address_caption = "基本属性(住所等)入力エラー";
  const std::string& zip1 = Field(c, kElementZip1);
  const std::string& zip2 = Field(c, kElementZip2);
  // Digits are checked before length, so "12a" gets the digits message and "12" the length
  // message.
  if (!zip1.empty()) {
    if (!CheckSpecialStringData(zip1.c_str(), kDigits)) {
      return Fail(failure, "郵便番号（上３桁）は半角数字[0～9]で入力してください", address_caption,
                  MB_ICONSTOP, kElementZip1);
    }
    if (zip1.size() != 3) {
      return Fail(failure, "郵便番号（上３桁）の桁数が正しくありません\n確認してください",
                  address_caption, MB_ICONSTOP, kElementZip1);
    }
  }
  if (!zip2.empty()) {
    if (!CheckSpecialStringData(zip2.c_str(), kDigits)) {
      return Fail(failure, "郵便番号（下４桁）は半角数字[0～9]で入力してください", address_caption,
                  MB_ICONSTOP, kElementZip2);
    }
    // The lower part accepts either four or two digits.
    if (zip2.size() != 4 && zip2.size() != 2) {
      return Fail(failure, "郵便番号（下４桁）の桁数が正しくありません\n確認してください",
                  address_caption, MB_ICONSTOP, kElementZip2);
    }
    // A lower part given alone is refused only after its own form and length pass.
    if (zip1.empty()) {
      return Fail(failure, "郵便番号（下４桁）のみの入力はできません", address_caption, MB_ICONSTOP,
                  kElementZip2);
    }
  }
  // Phone comes before FAX, and FAX before mobile; within each, the area field is checked before
  // the rest.
  for (const PhoneFields& p : kPhones) {
    if (!CheckSpecialStringData(Field(c, p.area).c_str(), kDigits)) {
      return Fail(failure, p.area_text, address_caption, MB_ICONSTOP, p.area);
    }
    if (!CheckSpecialStringData(Field(c, p.rest).c_str(), kDigitsDash)) {
      return Fail(failure, p.rest_text, address_caption, MB_ICONSTOP, p.rest);
    }
  }

  // 3. Number attributes of the two extra pages (A-J, K-T). Dates come from
  // a date picker in the form and need no check here.
  for (int i = 0; i < kExtraAttributeNumber && i < static_cast<int>(extras.size()); ++i) {
    // Only non-empty, number-typed attributes are checked. When ReadExtraAttributes failed and
    // extras is empty, none are checked.
    if (extras[i].type != kElementTypeNumber || c.extra[i].empty()) continue;
    const int problem = NumberAttributeProblem(c.extra[i]);
    if (problem == 0) continue;
    // Indexes 0 to 9 are A to J on the first page, and 10 to 19 are K to T on the second. The
    // message starts with the attribute's name, for example 属性M for index 12.
    const char* caption = i < 10 ? "拡張属性1[A～J]入力エラー" : "拡張属性2[K～T]入力エラー";
    std::string text = extras[i].name;
    text += problem == 1 ? "は数値型として定義されています\n入力データを確認してください\n\n数値型に"
                           "は、[0～9]と[-]のみが使用できます"
                         : "は数値型として定義されています\n入力データを確認してください\n\n数値型の"
                           "桁数は、0桁～9桁です";
    return Fail(failure, text, caption, MB_ICONSTOP, kElementExtraA + i);
  }

  // 4. The address is the one required field.
  if (mail.empty()) {
    return Fail(failure, "メールアドレスのみ、未入力は不可です\r\n必ず入力してください",
                "メールアドレス未入力", MB_ICONINFORMATION, kElementEMail);
  }
  return true;
}

bool CheckDuplicateAddress(CDatabaseEdit& db, const OneCustomer& c, CustomerCheckFailure* failure) {
  const std::string& mail = Field(c, kElementEMail);
  // A start of -1 searches from the beginning; each later search starts at the previous hit.
  int start = -1;
  while (true) {
    const int hit = db.SearchCustomerOneElement(kElementEMail, mail, start, SEARCH_FORWARD);
    if (hit < 0) return true;
    // A hit on the customer's own ID is passed over. A new customer has ID -1, so every hit counts
    // for it.
    if (hit != c.id) {
      std::string flag;
      db.GetOneCustomerDataPinPoint(flag, kElementDeleteFlag, hit);
      const std::string n = std::to_string(hit);
      // A deleted holder gets a message pointing to the recovery menu instead of to editing that
      // customer.
      if (flag == "Y") {
        return Fail(failure,
                    "今編集した個人情報データのメールアドレスは\r\n削除済みデータである個人情報ID[" +
                        n +
                        "] に存在しています\r\n\r\nこのソフトでは、同一環境で重複したメールアドレス"
                        "の登録を許可していません\r\n\r\nこのメールアドレスを使用したい場合は、[ﾌｧｲﾙ]"
                        "メニューの[削除ﾃﾞｰﾀ復旧]を使用し\r\n復旧したデータを編集してください",
                    "削除済み「個人情報」に同じ「メールアドレス」が存在しています", MB_ICONSTOP,
                    kElementEMail);
      }
      return Fail(failure,
                  "今編集した個人情報データのメールアドレスは\r\n個人情報ID[" + n +
                      "] に存在しています\r\nこのソフトでは、同一環境で重複したメールアドレスの登録"
                      "を許可していません\r\nこのメールアドレスを使用したい場合は、個人情報ID[" +
                      n + "]を編集してください",
                  "同じ「メールアドレス」が存在しています", MB_ICONSTOP, kElementEMail);
    }
    start = hit;
  }
}

std::vector<ExtraAttributeInfo> ReadExtraAttributes(CDatabaseEdit& db) {
  // One '0' or '1' per element, indexed by element number, with '1' selecting A to T.
  std::string selection(kCustomerElementNumber, '0');
  for (int e = kElementExtraA; e <= kElementExtraT; ++e) selection[e] = '1';
  std::vector<DB_Element_Info> info;
  std::vector<ExtraAttributeInfo> out;
  if (db.Get_DBElementInfo(info, selection) < 0) return out;
  // Entries keep the order Get_DBElementInfo returns, and CheckCustomerFields treats index i as
  // attribute A + i.
  for (const DB_Element_Info& i : info) out.push_back({i.name, i.type});
  return out;
}
