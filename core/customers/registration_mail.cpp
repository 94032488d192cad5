// Customers from registration mail: the body carries the customer's data
// between tags such as <EMAIL> and </EMAIL>.
#include <string>
#include <vector>

#include "customers/customer_record.h"
#include "customers/database_edit.h"
#include "customers/element_rules.h"

int CDatabaseEdit::ConvertEMailToOneCunstomer(const char* body, OneCustomer& customer,
                                              int strict) {
  Lock lock(*this);
  std::vector<DB_Element_Info> info;
  if (Get_DBElementInfo(info, std::string(kCustomerElementNumber, '1')) < 0 ||
      static_cast<int>(info.size()) != kCustomerElementNumber) {
    itsErrMsg.SetErr(10403);
    return -17;
  }

  // A value may be spread over several lines; its line breaks vanish.
  std::string text;
  if (body != nullptr) {
    for (const char* p = body; *p != '\0'; ++p) {
      if (*p != '\r' && *p != '\n') text.push_back(*p);
    }
  }

  InitOneCustomer(customer);
  for (int element = 0; element < kCustomerElementNumber; ++element) {
    const char* open = nullptr;
    const char* close = nullptr;
    const char* closeAlternative = nullptr;
    if (!CustomerElementMailTags(element, &open, &close, &closeAlternative)) continue;
    const bool required = element == kElementEMail;

    // Tags are matched byte for byte; only the first pair counts. '<' is
    // never a trail byte of Shift-JIS, so a plain byte search cannot start
    // inside a double-byte character.
    size_t start = text.find(open);
    if (start == std::string::npos) {
      if (required) {
        itsErrMsg.SetErr(10801);
        return -43;
      }
      continue;
    }
    start += std::char_traits<char>::length(open);
    size_t end = text.find(close, start);
    if (closeAlternative != nullptr) {
      size_t other = text.find(closeAlternative, start);
      if (other < end) end = other;
    }
    if (end == std::string::npos) {
      if (required || strict != 0) {
        itsErrMsg.SetErr(10801);
        return -43;
      }
      continue;
    }

    const std::string value = text.substr(start, end - start);
    // Without an address the customer could never be mailed: an empty
    // address refuses the mail like a missing one.
    if (required && value.empty()) {
      itsErrMsg.SetErr(10801);
      return -43;
    }
    std::string stored;
    if (!ApplyElementRule(element, info[element].type, value, ValueSource::kRegistrationMail,
                          &stored)) {
      if (required || strict != 0) {
        itsErrMsg.SetErr(10801);
        return -43;
      }
      continue;  // the element stays empty
    }
    // The consent flag keeps its default "Y" unless a value was given.
    if (element == kElementDMOK && stored.empty()) continue;
    customer.SetElement(element, stored);
  }
  return 0;
}
