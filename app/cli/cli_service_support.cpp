/*
 * Small helpers that the command groups share. They parse a whole decimal int, resolve a customer
 * element given by number or display name, gather the open session's objects into a MailContext,
 * and open an environment through the context's `open` callback. A null callback reports
 * EXIT_FAILED.
 */
#include "cli/cli_service_support.h"

#include <cstdlib>

#include "customers/database_edit.h"
#include "shell/environment_session.h"

bool CliParseInt(const std::string& text, int* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  // `end` must reach the terminator, so trailing text fails ("12a"). The accepted range stops at
  // -2147483647, so -2147483648 is refused although an int could hold it.
  if (*end != '\0' || v < -2147483647L || v > 2147483647L) return false;
  *value = static_cast<int>(v);
  return true;
}

int CliElementOf(const std::string& text, CDatabaseEdit& db) {
  int n = -1;
  // A number is never looked up by name. It is only range-checked, so "99" gives -1 even if some
  // element were displayed as "99".
  if (CliParseInt(text, &n)) return (n >= 0 && n < kCustomerElementNumber) ? n : -1;
  std::vector<DB_Element_Info> info;
  // Asks for the info of every element with a mask of kCustomerElementNumber '1' characters. A
  // failed query gives -1, as does a name no element carries.
  if (db.Get_DBElementInfo(info, std::string(kCustomerElementNumber, '1')) < 0) return -1;
  for (const DB_Element_Info& i : info) {
    if (i.name == text) return i.element;
  }
  return -1;
}

MailContext CliMailContext(EnvironmentSession& session) {
  MailContext ctx;
  ctx.env = session.GetEnvManager();
  ctx.options = session.GetSystemOption();
  ctx.db = session.GetDatabaseEdit();
  ctx.list = session.GetMailListViewer();
  return ctx;
}

EnvironmentSession* CliOpen(CliContext& ctx, bool read_only, int* exit_code) {
  *exit_code = EXIT_FAILED;
  // *exit_code was set to EXIT_FAILED first, so a missing callback and a callback that returns
  // null without touching it report the same code.
  if (ctx.open == nullptr) return nullptr;
  return ctx.open(ctx, read_only, exit_code);
}
