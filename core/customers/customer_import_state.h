// The working state of one import (CSV or address book); private to the
// import code of CDatabaseEdit.
#pragma once

#include <string>
#include <vector>

#include "customers/address_set.h"
#include "customers/customer_record.h"
#include "customers/database_edit.h"
#include "storage/sequencer.h"

struct CDatabaseEdit::ImportState {
  std::vector<int> types = std::vector<int>(kCustomerElementNumber, kElementTypeText);
  Sequencer seq;
  bool counterReady = false;
  int counterStart = 0;  // the counter's value when the import began
  int nextId = 0;        // the value the next new customer takes
  AddressSet addresses;
  std::vector<std::string> record = std::vector<std::string>(kCustomerElementNumber);
};
