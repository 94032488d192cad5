/*
 * Holds the per-element value rules that ApplyElementRule checks against a value and turns into
 * its stored form, plus the byte check of Shift-JIS text. Elements with their own rule are tested
 * first, by number; only the rest fall back to their data type.
 */
#include "customers/element_rules.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "customers/customer_record.h"
#include "storage/date_utils.h"
#include "storage/sjis_char.h"
#include "storage/text_checks.h"

namespace {

bool IsOneOf(int element, std::initializer_list<int> set) {
  for (int e : set) {
    if (e == element) return true;
  }
  return false;
}

// ReFormat_DateData with mode 0 when it takes at least year, month and day.
bool ReformatDate(const std::string& value, std::string* full) {
  // Mode 3 asks for at least year, month and day; anything shorter is refused before it is
  // reformatted.
  if (CheckDateTypeData(value.c_str(), 3) != 1) return false;
  char out[32] = {0};
  ReFormat_DateData(value.c_str(), out, 0);
  *full = out;
  return true;
}

}  // namespace

bool ApplyElementRule(int element, int type, const std::string& value, ValueSource source,
                      std::string* stored) {
  stored->clear();
  // The empty check runs before any rule, so no element can reject an empty value.
  if (value.empty()) return true;
  // A value that holds a NUL byte would be cut when it is written; no rule
  // accepts it.
  if (value.find('\0') != std::string::npos) return false;

  if (element == kElementEMail) {
    if (MailAddressChecker(value.c_str()) != 1) return false;
    *stored = value;
    return true;
  }
  if (element == kElementBirthday) {
    std::string full;
    if (!ReformatDate(value, &full)) return false;
    *stored = full.substr(0, 10);
    return true;
  }
  if (IsOneOf(element, {kElementZip1, kElementZip2, kElementPhone1, kElementFax1, kElementPortable1})) {
    if (CheckSpecialStringData(value.c_str(), "1234567890") != 1) return false;
    *stored = value;
    return true;
  }
  if (IsOneOf(element, {kElementPhone2, kElementFax2, kElementPortable2})) {
    if (CheckSpecialStringData(value.c_str(), "1234567890-") != 1) return false;
    *stored = value;
    return true;
  }
  if (element == kElementDMOK) {
    // The mail path needs exactly one byte; an import accepts any run of Y and N bytes, such as
    // "YY".
    bool ok = source == ValueSource::kRegistrationMail
                  ? value.size() == 1 && (value[0] == 'Y' || value[0] == 'N')
                  : CheckSpecialStringData(value.c_str(), "YN") == 1;
    if (!ok) return false;
    *stored = value;
    return true;
  }
  // From the registration mail, the delete flag has no rule of its own and falls through to its
  // type's rule.
  if (element == kElementDeleteFlag && source == ValueSource::kImportFile) {
    if (CheckSpecialStringData(value.c_str(), "Y") != 1) return false;
    *stored = value;
    return true;
  }
  if (type == kElementTypeNumber) {
    if (CheckNumberData(value.c_str()) != 1) return false;
    char buf[16];
    // Re-printing normalises the number; for example, "007" is read by atoi as 7 and stored as
    // "7".
    std::snprintf(buf, sizeof buf, "%d", std::atoi(value.c_str()));
    *stored = buf;
    return true;
  }
  if (type == kElementTypeDate) {
    // Unlike the birthday, the full reformatted date-time is kept.
    return ReformatDate(value, stored);
  }
  *stored = value;
  return true;
}

bool IsCleanSjisText(const char* text, size_t length) {
  const char* p = text;
  const char* end = text + length;
  while (p < end) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (IsSjisLead(c)) {
      // A lead byte at the end or before an invalid trail fails; a valid pair is skipped whole, so
      // its trail byte is never tested alone.
      if (p + 1 >= end || !IsSjisTrail(static_cast<unsigned char>(p[1]))) return false;
      p += 2;
      continue;
    }
    if ((c < 0x20 && c != '\t') || c == 0x7F || c == 0x80 || c == 0xA0 || c >= 0xFD) return false;
    ++p;
  }
  return true;
}
