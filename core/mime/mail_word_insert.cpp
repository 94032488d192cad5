/*
 * Replaces merge fields in a mail template with one customer's values, using the static table
 * below both to recognise fields and to map them to customer element IDs. GetMailWordInsert scans
 * for the "<%" marker (or "&lt;%" in HTML mode) and asks GetIDFromInsertString which row starts
 * there. It then splices in ValueOf's result, escaped for HTML when asked. The template stored by
 * SetOriginMail goes through the same scan as a text passed in directly.
 */
#include "mime/mail_word_insert.h"

#include <cstring>

// Rows run in element-ID order, so inserting or moving a row shifts the ID of every later field.
// Rows with an empty insertString are skipped by the field lookup and so never merge.
const WORD_INSERT_STRUCT MailWordInsert::itsMailInsertDefinition[] = {
    {"個人情報ID", "<%個人情報ID%>"},
    {"メールアドレス", "<%メールアドレス%>"},
    {"名前(姓)", "<%名前(姓)%>"},
    {"名前(名)", "<%名前(名)%>"},
    {"かな(せい)", "<%かな(せい)%>"},
    {"かな(めい)", "<%かな(めい)%>"},
    {"会社名", "<%会社名%>"},
    {"部署名", "<%部署名%>"},
    {"誕生日", "<%生年月日%>"},
    {"郵便番号(上3桁)", "<%郵便番号(上3桁)%>"},
    {"郵便番号(下4桁)", "<%郵便番号(下4桁)%>"},
    {"都道府県", "<%都道府県%>"},
    {"市区町村", "<%市区町村%>"},
    {"番地", "<%番地%>"},
    {"建物名等", "<%建物名等%>"},
    {"電話番号(市外局番)", "<%電話番号(市外局番)%>"},
    {"電話番号(市内局番以下)", "<%電話番号(市内局番以下)%>"},
    {"FAX番号(市外局番)", "<%FAX番号(市外局番)%>"},
    {"FAX番号(市内局番以下)", "<%FAX番号(市内局番以下)%>"},
    {"携帯番号(0*0)", "<%携帯番号(0*0)%>"},
    // The field text says それ以外 where the menu says それ以下; mails
    // written with this field exist, so both stay as they are.
    {"携帯番号(それ以下)", "<%携帯番号(それ以外)%>"},
    {"DM送付可否", ""},
    {"DM以外送付可否", ""},
    {"余白1", ""},
    {"余白2", ""},
    {"余白3", ""},
    {"余白4", ""},
    {"余白5", ""},
    {"", "<%拡張属性A%>"},
    {"", "<%拡張属性B%>"},
    {"", "<%拡張属性C%>"},
    {"", "<%拡張属性D%>"},
    {"", "<%拡張属性E%>"},
    {"", "<%拡張属性F%>"},
    {"", "<%拡張属性G%>"},
    {"", "<%拡張属性H%>"},
    {"", "<%拡張属性I%>"},
    {"", "<%拡張属性J%>"},
    {"", "<%拡張属性K%>"},
    {"", "<%拡張属性L%>"},
    {"", "<%拡張属性M%>"},
    {"", "<%拡張属性N%>"},
    {"", "<%拡張属性O%>"},
    {"", "<%拡張属性P%>"},
    {"", "<%拡張属性Q%>"},
    {"", "<%拡張属性R%>"},
    {"", "<%拡張属性S%>"},
    {"", "<%拡張属性T%>"},
    {"余白6", ""},
    {"余白7", ""},
    {"余白8", ""},
    {"余白9", ""},
    {"余白10", ""},
    {"削除フラグ", ""},
    {"登録日時", "<%登録日時%>"},
    {"更新日時", "<%更新日時%>"},
    {nullptr, nullptr},
};

MailWordInsert::MailWordInsert(const char* originMail) { SetOriginMail(originMail); }

void MailWordInsert::SetOriginMail(const char* text) { originMail_ = text != nullptr ? text : ""; }

std::string MailWordInsert::GetMailWordInsert(OneCustomer customer, int html) {
  return GetMailWordInsert(std::move(customer), originMail_.c_str(), html);
}

// Spaces become &nbsp; as well, so "A&B <本社>" comes out as "A&amp;B&nbsp;&lt;本社&gt;"; a null text
// gives an empty string.
std::string MailWordInsert::HtmlAmpEcnode(const char* text) {
  std::string out;
  if (text == nullptr) return out;
  for (const char* p = text; *p != '\0'; ++p) {
    switch (*p) {
      case ' ': out += "&nbsp;"; break;
      case '"': out += "&quot;"; break;
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out.push_back(*p);
    }
  }
  return out;
}

std::string MailWordInsert::ValueOf(const OneCustomer& customer, int id) {
  std::string value = customer.GetElement(id);
  // The birthday is stored as a date-time; only its date part is merged.
  if (id == kElementBirthday && value.size() > 10) value.resize(10);
  return value;
}

// Rows are tried in table order and the first whose menu name is a prefix of text wins, so text
// may carry anything after the name.
int MailWordInsert::GetIDFromMenuString(const char* text) {
  if (text == nullptr || text[0] == '\0') return -1;
  for (int id = 0; itsMailInsertDefinition[id].menuString != nullptr; ++id) {
    const char* menu = itsMailInsertDefinition[id].menuString;
    if (std::strncmp(text, menu, std::strlen(menu)) == 0) return id;
  }
  return -1;
}

int MailWordInsert::GetIDFromInsertString(const char* text, int html) {
  if (text == nullptr || text[0] == '\0') return -1;
  for (int id = 0; itsMailInsertDefinition[id].insertString != nullptr; ++id) {
    const char* field = itsMailInsertDefinition[id].insertString;
    if (field[0] == '\0') continue;
    // In HTML mode the field is escaped before comparing, so only "&lt;%会社名%&gt;" matches and a
    // plain "<%会社名%>" does not.
    std::string wanted = html ? HtmlAmpEcnode(field) : std::string(field);
    if (std::strncmp(text, wanted.c_str(), wanted.size()) == 0) return id;
  }
  return -1;
}

std::string MailWordInsert::GetMailWordInsert(OneCustomer customer, const char* text, int html) {
  std::string result;
  if (text == nullptr || text[0] == '\0') return result;
  const char* marker = html ? "&lt;%" : "<%";
  const size_t markerLength = std::strlen(marker);
  const char* p = text;
  // Text before each marker is copied unchanged. An unknown field keeps its marker and the scan
  // resumes just past it, so "<%<%会社名%>" still merges the second field.
  while (const char* found = std::strstr(p, marker)) {
    result.append(p, found);
    int id = GetIDFromInsertString(found, html);
    if (id < 0) {
      result.append(marker);
      p = found + markerLength;
      continue;
    }
    std::string value = ValueOf(customer, id);
    result += html ? HtmlAmpEcnode(value.c_str()) : value;
    // In HTML the field's "<" and ">" stand as "&lt;" and "&gt;": 6 bytes more.
    p = found + std::strlen(itsMailInsertDefinition[id].insertString) + (html ? 6 : 0);
  }
  result.append(p);
  // Only a non-empty template reaches here, so an empty text returns "" while a text that merges
  // to nothing returns " ".
  if (result.empty()) result = " ";
  return result;
}
