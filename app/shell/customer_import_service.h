// Importing customers from a CSV or text file with a column assignment, as
// the import wizard and the command line start it.
//
// The library's import changes the table in memory; this service asks before
// a replace, runs it, writes the customer file, moves the customer counter
// past the highest ID, and after a replace renews every kept generation of
// the customer file (database.001 ...), so that the integrity check of the
// next open does not bring the replaced customers back from them.
#pragma once

#include <string>
#include <vector>

#include "customers/customer_import.h"

class CDatabaseEdit;
class EnvManager;
class UserPrompt;

struct CustomerImportRequest {
  std::string path;               // the file to import (Shift-JIS path)
  // The file's contents already in Shift-JIS; when set, used instead of
  // reading `path`, which then only names the file in messages.
  bool has_text = false;
  std::string text;
  // The file's encoding (ImportEncoding): decided from its bytes, or as the
  // user chose. UTF-8 lines are converted to Shift-JIS one by one; a line
  // with a character Shift-JIS cannot hold is a faulty line.
  int encoding = IMPORT_ENCODING_AUTO;
  std::string separators = ",";   // field separators
  char quote = '"';               // quote character; 0 switches quoting off
  bool skip_first = false;        // the first line names the columns
  std::vector<int> assignment = std::vector<int>(56, -1);  // element -> 0-based column
  bool replace = false;           // replace all customers instead of adding
  int generations = 1;            // generations of the customer file kept (SAVE_MAX)
  // When set, the number of lines imported so far, written by the importing
  // thread after each line (a window polls it for its progress bar).
  int* running_count = nullptr;
};

struct CustomerImportOutcome {
  int imported = 0;
  std::vector<int> faulty_line_numbers;  // 1-based lines of the file given
  std::vector<std::string> faulty_lines;
  // The decision on the file's encoding (undecided for text given whole).
  EncodingGuess guess;
};

enum CustomerImportResult {
  IMPORT_DONE = 1,
  IMPORT_CANCELLED = 0,
  IMPORT_FAILED = -1,  // told to the user; the customer file is as it was
};

// Runs the import. A replace asks first (No by default). Failures are told
// through `prompts` with the library's text.
int ImportCustomers(CDatabaseEdit& db, EnvManager* env, const CustomerImportRequest& request,
                    UserPrompt& prompts, CustomerImportOutcome* outcome);

// Makes every one of `generations` kept copies of the customer file equal to
// the file as it is now.
void RenewCustomerGenerations(EnvManager* env, int generations);

// Sets the customer counter to the highest customer ID plus one.
void SyncCustomerCounter(CDatabaseEdit& db, EnvManager* env);
