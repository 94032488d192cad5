// Saving a customer from the customer form or the command line.
//
// The checks of customer_validation.h run first on what the user entered.
// Then, under the customer table lock, the stored record is read again and
// only the fields the user changed are applied to it, so a change made
// meanwhile by another thread or process (a refusal or a bounce setting
// "DM送付可否" to "N") is kept; the duplicate-address check and the save run
// under the same lock, and the customer file is written at once.
#pragma once

#include "customers/customer_record.h"
#include "shell/customer_validation.h"

class CDatabaseEdit;
class EnvManager;

enum CustomerSaveResult {
  CUSTOMERSAVE_SAVED = 1,     // stored and written
  CUSTOMERSAVE_REFUSED = 0,   // a check failed: show it, keep the form open
  CUSTOMERSAVE_FAILED = -1,   // the database refused: show it, close the form as cancelled
};

// Saves `edited`: a new customer when its ID is -1, else an edit of the
// customer as it was read into `original` when the form opened (null: every
// field counts as changed). On success `edited` holds the stored record
// (its new ID included). On 0 or -1 *failure holds the message, caption,
// icon and field.
int SaveCustomer(CDatabaseEdit& db, EnvManager* env, const OneCustomer* original,
                 OneCustomer& edited, CustomerCheckFailure* failure);
