// Small helpers shared by the customers, mail and addresslists commands.
#pragma once

#include <string>
#include <vector>

#include "cli/cli_command.h"
#include "shell/mail_recipients.h"

class CDatabaseEdit;
class EnvironmentSession;

// A whole decimal number; false for anything else.
bool CliParseInt(const std::string& text, int* value);
// The customer element named by its number (0-55) or its display name; -1
// when none is.
int CliElementOf(const std::string& text, CDatabaseEdit& db);
// The objects of the open environment as the mail services take them.
MailContext CliMailContext(EnvironmentSession& session);
// Opens the environment for a group; null with *exit_code set.
EnvironmentSession* CliOpen(CliContext& ctx, bool read_only, int* exit_code);
