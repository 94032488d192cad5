// Loading a customer file (database.dat or a backup of it) into a record
// table, refusing anything that is not a complete table of customer lines.
#pragma once

#include "customers/customer_record.h"
#include "storage/base_record_structer.h"

enum CustomerFileResult {
  kCustomerFileOk = 0,
  kCustomerFileMissing = -1,   // no such file
  kCustomerFileEmpty = -2,     // no customer line at all
  kCustomerFileDamaged = -3,   // a line without 56 fields, or not valid CSV
  kCustomerFileUnreadable = -4,  // exists but cannot be opened or read
};

// Replaces the content of `table` by the customers of `path`. Every line
// must hold exactly 56 fields; blank lines are skipped. A line that breaks
// the CSV format, a line with another field count, and a file that ends
// inside a quoted field (a truncated last line, which the reader would drop
// silently) all refuse the file as a whole. After any failure the table is
// empty (no columns); the file itself is only read, and a damaged or
// unreadable one is marked as refused in `table`
// (BaseRecordStructer::IsRefusedFile), so saves of `table` never write over
// it.
CustomerFileResult LoadCustomerFile(const char* path, BaseRecordStructer& table);

// Fills `c` from row `row` of a customer table: element 8 and the dates cut
// to 19 characters, elements 21, 22 and 53 to their first character (never
// splitting a double-byte character).
void ReadCustomerRow(const BaseRecordStructer& table, int row, OneCustomer& c);

// The customer ID of row `row` (the decimal value of element 0, clamped to
// the int range).
int CustomerIdOfRow(const BaseRecordStructer& table, int row);
