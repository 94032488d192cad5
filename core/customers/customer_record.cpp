/*
 * Describes the 56 customer elements in one table (display name, data type and registration-mail
 * tags) and converts between each element's stored text and the matching OneCustomer member.
 * GetElement and SetElement route an element number to data, dmOk, otherMailOk, extra, deleteFlag
 * or one of the dates. IsReserved makes them skip the numbers 23-27 and 48-52. The lookup
 * functions index the table by element number after a range check, so its rows must stay in
 * element order.
 */
#include "customers/customer_record.h"

#include <cstdlib>

#include "storage/date_utils.h"

namespace {

// One table row. open and close are both null for an element that registration mail cannot set.
struct ElementRow {
  const char* name;
  int type;
  const char* open;
  const char* close;
};

// The element table: display name, data type and registration-mail tags.
const ElementRow kElements[kCustomerElementNumber] = {
    {"個人情報ID", kElementTypeNumber, nullptr, nullptr},
    {"メールアドレス", kElementTypeText, "<EMAIL>", "</EMAIL>"},
    {"名前(姓)", kElementTypeText, "<NAME_SEI>", "</NAME_SEI>"},
    {"名前(名)", kElementTypeText, "<NAME_MEI>", "</NAME_MEI>"},
    {"かな(せい)", kElementTypeText, "<NAME_KANASEI>", "</NAME_KANASEI>"},
    {"かな(めい)", kElementTypeText, "<NAME_KANAMEI>", "</NAME_KANAMEI>"},
    {"会社名", kElementTypeText, "<COMPANY>", "</COMPANY>"},
    {"部署名", kElementTypeText, "<POST>", "</POST>"},
    {"誕生日", kElementTypeText, "<BIRTHDAY>", "</BIRTHDAY>"},
    {"郵便番号(上3桁)", kElementTypeText, "<ZIPCODE_1>", "</ZIPCODE_1>"},
    {"郵便番号(下4桁)", kElementTypeText, "<ZIPCODE_2>", "</ZIPCODE_2>"},
    {"都道府県", kElementTypeText, "<PREFECTURE>", "</PREFECTURE>"},
    {"市区町村", kElementTypeText, "<ADDRESS_1>", "</ADDRESS_1>"},
    {"番地", kElementTypeText, "<ADDRESS_2>", "</ADDRESS_2>"},
    {"建物名等", kElementTypeText, "<BUILDING>", "</BUILDING>"},
    {"電話番号(市外局番)", kElementTypeText, "<PHONE_1>", "</PHONE_1>"},
    {"電話番号(市内局番以下)", kElementTypeText, "<PHONE_2>", "</PHONE_2>"},
    {"FAX番号(市外局番)", kElementTypeText, "<FAX_1>", "</FAX_1>"},
    {"FAX番号(市内局番以下)", kElementTypeText, "<FAX_2>", "</FAX_2>"},
    {"携帯番号(0*0)", kElementTypeText, "<PORTABLE_1>", "</PORTABLE_1>"},
    {"携帯番号(それ以下)", kElementTypeText, "<PORTABLE_2>", "</PORTABLE_2>"},
    {"DM送付可否", kElementTypeText, "<DMOK>", "</DMOK>"},
    {"DM以外送付可否", kElementTypeText, nullptr, nullptr},
    {"余白1", kElementTypeText, nullptr, nullptr},
    {"余白2", kElementTypeText, nullptr, nullptr},
    {"余白3", kElementTypeText, nullptr, nullptr},
    {"余白4", kElementTypeText, nullptr, nullptr},
    {"余白5", kElementTypeText, nullptr, nullptr},
    {"拡張属性A", kElementTypeText, "<EXTRA_A>", "</EXTRA_A>"},
    {"拡張属性B", kElementTypeText, "<EXTRA_B>", "</EXTRA_B>"},
    {"拡張属性C", kElementTypeText, "<EXTRA_C>", "</EXTRA_C>"},
    {"拡張属性D", kElementTypeText, "<EXTRA_D>", "</EXTRA_D>"},
    {"拡張属性E", kElementTypeText, "<EXTRA_E>", "</EXTRA_E>"},
    {"拡張属性F", kElementTypeText, "<EXTRA_F>", "</EXTRA_F>"},
    {"拡張属性G", kElementTypeText, "<EXTRA_G>", "</EXTRA_G>"},
    {"拡張属性H", kElementTypeText, "<EXTRA_H>", "</EXTRA_H>"},
    {"拡張属性I", kElementTypeText, "<EXTRA_I>", "</EXTRA_I>"},
    {"拡張属性J", kElementTypeText, "<EXTRA_J>", "</EXTRA_J>"},
    {"拡張属性K", kElementTypeText, "<EXTRA_K>", "</EXTRA_K>"},
    {"拡張属性L", kElementTypeText, "<EXTRA_L>", "</EXTRA_L>"},
    {"拡張属性M", kElementTypeText, "<EXTRA_M>", "</EXTRA_M>"},
    {"拡張属性N", kElementTypeText, "<EXTRA_N>", "</EXTRA_N>"},
    {"拡張属性O", kElementTypeText, "<EXTRA_O>", "</EXTRA_O>"},
    {"拡張属性P", kElementTypeText, "<EXTRA_P>", "</EXTRA_P>"},
    {"拡張属性Q", kElementTypeText, "<EXTRA_Q>", "</EXTRA_Q>"},
    {"拡張属性R", kElementTypeText, "<EXTRA_R>", "</EXTRA_R>"},
    {"拡張属性S", kElementTypeText, "<EXTRA_S>", "</EXTRA_S>"},
    {"拡張属性T", kElementTypeText, "<EXTRA_T>", "</EXTRA_T>"},
    {"余白6", kElementTypeText, nullptr, nullptr},
    {"余白7", kElementTypeText, nullptr, nullptr},
    {"余白8", kElementTypeText, nullptr, nullptr},
    {"余白9", kElementTypeText, nullptr, nullptr},
    {"余白10", kElementTypeText, nullptr, nullptr},
    {"削除フラグ", kElementTypeText, nullptr, nullptr},
    {"登録日時", kElementTypeDate, nullptr, nullptr},
    {"更新日時", kElementTypeDate, nullptr, nullptr},
};

// These are the element numbers with no OneCustomer member. SetElement refuses them and GetElement
// gives empty text for them.
bool IsReserved(int element) {
  return (element >= 23 && element <= 27) || (element >= 48 && element <= 52);
}

// The decimal value of an ID text (leading blanks, sign and digits as atoi
// reads them), clamped to the int range so a damaged field cannot overflow.
int ParseId(const std::string& text) {
  // strtoll reads into a long long, so a value beyond int still fits before the clamp. For
  // example, "99999999999" becomes 2147483647, and text with no leading digits gives 0.
  long long v = std::strtoll(text.c_str(), nullptr, 10);
  if (v > 2147483647LL) v = 2147483647LL;
  if (v < -2147483647LL - 1) v = -2147483647LL - 1;
  return static_cast<int>(v);
}

}  // namespace

// Tests the ranges in element order. Anything not matched falls through to the empty string: the
// reserved numbers and those outside 0..55. data is indexed from element 1 and extra from element
// 28, so element 30 reads extra[2].
std::string OneCustomer::GetElement(int element) const {
  if (element == kElementID) return std::to_string(id);
  if (element >= 1 && element <= 20) return data[element - 1];
  if (element == kElementDMOK) return dmOk;
  if (element == kElementOtherMailOK) return otherMailOk;
  if (element >= kElementExtraA && element <= kElementExtraT) return extra[element - kElementExtraA];
  if (element == kElementDeleteFlag) return deleteFlag;
  if (element == kElementEntryDate) return entryDate.ToString();
  if (element == kElementUpdateDate) return updateDate.ToString();
  return std::string();
}

// The range and reserved check comes first, so the final else is reached only by element 55, the
// update date.
int OneCustomer::SetElement(int element, const std::string& text) {
  if (element < 0 || element >= kCustomerElementNumber || IsReserved(element)) return 0;
  if (element == kElementID) {
    id = ParseId(text);
  } else if (element >= 1 && element <= 20) {
    data[element - 1] = text;
  } else if (element == kElementDMOK) {
    dmOk = text;
  } else if (element == kElementOtherMailOK) {
    otherMailOk = text;
  } else if (element >= kElementExtraA && element <= kElementExtraT) {
    extra[element - kElementExtraA] = text;
  } else if (element == kElementDeleteFlag) {
    deleteFlag = text;
  } else if (element == kElementEntryDate) {
    // Text that does not parse leaves a date whose ToString is empty, as the test expects for "not
    // a date".
    entryDate = Convert_DateData2COleDateTime(text.c_str());
  } else {
    updateDate = Convert_DateData2COleDateTime(text.c_str());
  }
  return 1;
}

// updateDate is copied from entryDate rather than read from the clock again, so a new customer's
// two dates are equal.
void InitOneCustomer(OneCustomer& c) {
  c.id = -1;
  for (auto& s : c.data) s.clear();
  c.dmOk = "Y";
  c.otherMailOk = "Y";
  for (auto& s : c.extra) s.clear();
  c.deleteFlag.clear();
  c.entryDate = DateTime::Now();
  c.updateDate = c.entryDate;
}

// An out-of-range number gives null, so callers must check before using the name.
const char* CustomerElementName(int element) {
  if (element < 0 || element >= kCustomerElementNumber) return nullptr;
  return kElements[element].name;
}

// Unlike the name, an out-of-range number reads as text rather than as an error value.
int CustomerElementType(int element) {
  if (element < 0 || element >= kCustomerElementNumber) return kElementTypeText;
  return kElements[element].type;
}

// Each output pointer is optional and is skipped when null. The range test comes before the table
// read, so 56 or -1 never index past kElements. Elements whose row has no opening tag give false
// and leave the outputs untouched: 0, 22, the reserved ones and 53 to 55. closeAlternative is
// reset to null for every element except 11, so a value from an earlier call never carries over.
bool CustomerElementMailTags(int element, const char** open, const char** close,
                             const char** closeAlternative) {
  if (element < 0 || element >= kCustomerElementNumber || kElements[element].open == nullptr) {
    return false;
  }
  if (open != nullptr) *open = kElements[element].open;
  if (close != nullptr) *close = kElements[element].close;
  // The misspelt closing tag has always been accepted for the prefecture,
  // and old registration forms still send it.
  if (closeAlternative != nullptr) {
    *closeAlternative = element == kElementPrefecture ? "</PREFCTURE>" : nullptr;
  }
  return true;
}
