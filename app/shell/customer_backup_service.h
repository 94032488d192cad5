// Backing the customer database up to a file of the user's choice and
// restoring customers from such a file, as the menu commands and the command
// line start them.
//
// A restore adds every backup customer whose ID is no longer present and
// whose address no other customer uses (with its own ID, dates and flags),
// writes the customer file at once, moves the customer counter past the
// highest ID, and leaves a report beside the backup file.
#pragma once

#include <string>

class CDatabaseEdit;
class EnvManager;
class UserPrompt;

// Writes the customer table to `path` (asked for when empty). 1 written, 0
// cancelled, -1 failed; the outcome is told through `prompts`.
int BackupCustomers(CDatabaseEdit& db, std::string path, UserPrompt& prompts);

struct RestoreOutcome {
  int result = 0;            // CDBRestore::ActionRestore's result
  std::string report_path;   // the report written (empty when none)
};

// Restores from `path` (asked for when empty). 1 done (also when nothing
// was to restore), 0 cancelled, -1 failed; the outcome is told through
// `prompts`.
int RestoreCustomers(CDatabaseEdit& db, EnvManager* env, std::string path, UserPrompt& prompts,
                     RestoreOutcome* outcome);

// The report file name of a restore: backup name, extension, environment
// name and the time as "%Y%m%d%H%M%S", joined by "_", with ".txt".
std::string RestoreReportName(const std::string& backup_name, const std::string& backup_ext,
                              const std::string& env_name, const std::string& time_text);
