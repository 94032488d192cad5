// Customer export: the customers of the open environment as a plain CSV file
// in one fixed layout (44 quoted fields per line, CR LF, no header):
// elements 0-21, the extra attributes 28-47, and the two dates 54 and 55.
// The file is Shift-JIS unless UTF-8 (with a byte-order mark, which the
// spreadsheets look for) is chosen. "Spreadsheet-safe" puts a single quote
// before every value that starts with = + - @ TAB or CR: customers come in
// from registration mails written by anyone, and such a value would be
// taken as a formula by a spreadsheet program.
//
// The customers are copied under the customer table lock in one step (a
// snapshot), then written through a temporary file that replaces the target
// only when it is complete: an export that fails leaves nothing that looks
// like a valid export.
#pragma once

#include <string>
#include <vector>

class CDatabaseEdit;
class ProgressSink;
class UserPrompt;

enum CustomerExportMode {
  EXPORT_LIVE = 0,     // customers that are not deleted
  EXPORT_DELETED = 1,  // deleted customers only
  EXPORT_ALL = 2,      // every customer
};

enum CustomerExportEncoding {
  EXPORT_ENCODING_SJIS = 0,      // Shift-JIS (code page 932), the default
  EXPORT_ENCODING_UTF8_BOM = 1,  // UTF-8 with a byte-order mark
};

struct CustomerExportOptions {
  int encoding = EXPORT_ENCODING_SJIS;
  bool spreadsheet_safe = false;
};

// `value` as written with `spreadsheet_safe`: with a leading single quote
// when it starts with = + - @ TAB or CR.
std::string SpreadsheetSafeValue(const std::string& value);

// The 44 fields of one customer, in file order, per customer of `mode` in the
// order the database gives their IDs. False for an unknown mode.
bool SnapshotCustomers(CDatabaseEdit& db, int mode, std::vector<std::vector<std::string>>* rows);

// Writes the customers of `mode` to `path`. The number of customers written,
// or -1 (nothing at `path` was changed; also when a value cannot be written
// in UTF-8, which only a damaged customer file could hold).
int ExportCustomers(CDatabaseEdit& db, int mode, const std::string& path, ProgressSink* progress,
                    const CustomerExportOptions& options = CustomerExportOptions());

// The export command after the mode was chosen: refused while a send/receive
// cycle runs, the confirmation of the mode (No by default), the file (asked
// for when `path` is empty), the export and its outcome message.
// 1 exported; 0 refused or cancelled; -1 failed (all told to the user).
int RunCustomerExport(CDatabaseEdit& db, int mode, std::string path, bool cycle_running,
                      UserPrompt& prompts, ProgressSink* progress,
                      const CustomerExportOptions& options = CustomerExportOptions());
