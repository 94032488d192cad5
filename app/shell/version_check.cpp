/*
 * Reads the system-option fields and steps the format mark at index kFormatMark from "89" to "Y1"
 * to "Y2", storing the fields after each step. The last step also upgrades the mail list.
 */
#include "shell/version_check.h"

#include <string>
#include <vector>

#include "mailstore/mail_list_viewer.h"
#include "storage/system_option.h"

namespace {
constexpr int kFormatMark = 89;

// Both the in-memory set and the file write must return 0; either failure gives -1.
int Store(SystemOption* options, const std::vector<std::string>& fields) {
  if (options->SetSODataFromAllDataToMemory(fields) != 0) return -1;
  return options->WriteSODataFromMemoryToFile() == 0 ? 0 : -1;
}
}  // namespace

int CheckEnvironmentVersion(SystemOption* options, MailListViewer* mails) {
  if (options == nullptr || mails == nullptr) return -1;
  std::vector<std::string> fields;
  if (options->GetSODataFromMemoryToAllData(fields) != 0 || fields.size() <= kFormatMark) return -1;
  if (fields[kFormatMark] == "89") {
    for (int i = 82; i <= 88; ++i) fields[i].clear();
    fields[kFormatMark] = "Y1";
    if (Store(options, fields) != 0) return -1;
  }
  if (fields[kFormatMark] != "Y1") return 0;
  mails->Update4AddHtmlMailAbility();
  if (mails->WriteAllMailListToFileCompel() != 1) return -1;
  fields[kFormatMark] = "Y2";
  return Store(options, fields) == 0 ? 1 : -1;
}
