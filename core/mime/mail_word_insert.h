// MailWordInsert: merge fields ("<%名前(姓)%>" and the like) in the subject
// and body of a mail, replaced by one customer's values.
//
// itsMailInsertDefinition is the one table of merge fields; the mail editor
// builds its menu from it, so it is part of the library's interface. A row's
// index is the customer element it stands for; the table ends with a row of
// two null pointers.
#pragma once

#include <string>
#include <utility>

#include "customers/customer_record.h"

struct WORD_INSERT_STRUCT {
  const char* menuString;    // name in menus; empty where the element has no menu entry
  const char* insertString;  // the field as written in mail text; empty where not mergeable
};

class MailWordInsert {
 public:
  MailWordInsert() = default;
  explicit MailWordInsert(const char* originMail);
  ~MailWordInsert() = default;

  static const WORD_INSERT_STRUCT itsMailInsertDefinition[];

  // Stores a copy of the template merged by the two-argument
  // GetMailWordInsert; null stores the empty text.
  void SetOriginMail(const char* text);
  // The template as a string (the callers hold the texts of the mail and of
  // the EML decoder as strings); read up to its first NUL like the text form.
  void SetOriginMail(const std::string& text) { SetOriginMail(text.c_str()); }

  // The stored template merged with `customer`.
  std::string GetMailWordInsert(OneCustomer customer, int html);
  // `text` merged with `customer`: every known merge field is replaced by the
  // customer's value, unknown ones stay as they are. With `html` nonzero the
  // fields stand HTML-escaped in `text` ("&lt;%会社名%&gt;") and the values
  // are escaped on insertion. A merge that comes out empty gives " ".
  std::string GetMailWordInsert(OneCustomer customer, const char* text, int html);
  std::string GetMailWordInsert(OneCustomer customer, const std::string& text, int html) {
    return GetMailWordInsert(std::move(customer), text.c_str(), html);
  }

  // ID of the first row whose menuString is a prefix of `text`; -1 for a
  // null or empty text.
  static int GetIDFromMenuString(const char* text);
  // ID of the first row whose non-empty insertString (escaped in HTML mode)
  // starts `text`; -1 for a null or empty text or no match.
  static int GetIDFromInsertString(const char* text, int html);

 private:
  static std::string HtmlAmpEcnode(const char* text);
  static std::string ValueOf(const OneCustomer& customer, int id);

  std::string originMail_;
};
