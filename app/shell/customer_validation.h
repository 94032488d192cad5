// The checks of a customer entered or edited by the user, in the order the
// customer form runs them when OK is pressed.
//
// Each failure names the message, its caption and icon and the offending
// field (a customer element number), so the window can move the focus there and the
// command line can name the field. Texts are Shift-JIS.
#pragma once

#include <string>
#include <vector>

#include "customers/customer_record.h"

class CDatabaseEdit;

struct CustomerCheckFailure {
  std::string text;
  std::string caption;
  unsigned icon = 0;  // MB_ICONSTOP or MB_ICONINFORMATION
  int element = -1;   // the offending customer element
};

// The element types of the extra attributes A..T (kElementTypeText, ...),
// from the database's element descriptions; 20 entries, with their names.
struct ExtraAttributeInfo {
  std::string name;
  int type = 0;
};

// Runs checks 1 to 4 (mail address form, postal code, telephone numbers,
// number attributes, address present) on `c`. True when all pass; otherwise
// false with *failure set to the first one.
bool CheckCustomerFields(const OneCustomer& c, const std::vector<ExtraAttributeInfo>& extras,
                         CustomerCheckFailure* failure);

// Check 5: another customer (not `c.id`) with the same address. True when
// the address is free; otherwise false with the message for a live or a
// deleted holder. The caller holds the customer table lock when the check
// and the save must be one step.
bool CheckDuplicateAddress(CDatabaseEdit& db, const OneCustomer& c, CustomerCheckFailure* failure);

// The descriptions of attributes A..T from the database (their names and
// types as the options define them); empty on failure.
std::vector<ExtraAttributeInfo> ReadExtraAttributes(CDatabaseEdit& db);
