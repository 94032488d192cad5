// The environment version check made at each open for work: field 89 of
// the system options holds the format mark of the environment.
//   "89": fields 82 .. 88 emptied, mark "Y1" (stored);
//   "Y1": the mail list is upgraded for HTML mail, mark "Y2" (stored);
// so an "89" environment is upgraded twice in one check.
#pragma once

class SystemOption;
class MailListViewer;

// 1 upgraded; 0 nothing to do; -1 missing objects or a failed store.
int CheckEnvironmentVersion(SystemOption* options, MailListViewer* mails);
