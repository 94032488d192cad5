// The check of the customer database against its generational backups,
// made each time an environment is opened for work.
//
// Every generation database.001 .. database.<save_max> of the DB folder is
// given to CDBRestore: customers it holds whose ID is missing from the
// database are restored unless their address is taken (refused). The
// database is then written and the generations rotated (CFileHistory), so
// database.001 becomes a copy of the checked file.
#pragma once

#include <string>

#include "platform/date_time.h"

class EnvManager;
class CDatabaseEdit;

struct CustomerCheckReport {
  bool pending = false;  // a report is to be shown (information icon)
  std::string text;      // Shift-JIS
  std::string caption;
};

// `save_max` >= 1. `now` names the repair report files. Fills *report when
// anything was restored, refused or failed.
void CheckCustomersAgainstGenerations(EnvManager& env, CDatabaseEdit& db, int save_max,
                                      const DateTime& now, CustomerCheckReport* report);

// The path of generation `n` of database.dat: <root><name>/DB/database.<nnn>.
std::string CustomerGenerationPath(const EnvManager& env, int n);
