// The subcommands of kestrel-cli.
//
// main.cpp parses the global options (-e MARKER, --yes, --no, --format, ...),
// makes the terminal's Prompts and opens the environment, then hands the rest
// of the command line to one group's Run function. Each group lives in its
// own file (env_command.cpp, options_command.cpp, customers_command.cpp,
// mail_command.cpp, addresslists_command.cpp, engine_commands.cpp, ...) and
// is listed in the table of main.cpp.
//
// Exit codes: 0 done, 1 failed, 2 usage, 3 cancelled, 4 environment in use
// by another process.
#pragma once

#include <string>
#include <vector>

class EnvironmentSession;
class Prompts;

enum CliExit { EXIT_DONE = 0, EXIT_FAILED = 1, EXIT_USAGE = 2, EXIT_CANCELLED = 3, EXIT_IN_USE = 4 };

enum class CliFormat { kText, kTsv, kJson };

struct CliContext {
  std::string marker;            // -e MARKER (or the most recent environment)
  bool yes = false;              // --yes: answer the questions yes
  bool no = false;               // --no: answer the questions no
  CliFormat format = CliFormat::kText;
  Prompts* prompts = nullptr;    // the terminal's prompts
  // Opens the environment named by `marker` (once; later calls return the
  // same session). Read-only commands pass read_only = true and take no
  // lock. Null when it could not be opened; *exit_code then says why
  // (EXIT_FAILED or EXIT_IN_USE).
  EnvironmentSession* (*open)(CliContext& ctx, bool read_only, int* exit_code) = nullptr;
  void* opaque = nullptr;        // owned by main.cpp
};

// One group of subcommands: `args` holds the words after the group's name
// ("list", "--deleted", ...). Returns a CliExit.
using CliGroupRun = int (*)(CliContext& ctx, const std::vector<std::string>& args);

struct CliGroup {
  const char* name;     // "customers"
  const char* summary;  // one line for the usage text (ASCII)
  CliGroupRun run;
};

// Output helpers every group uses: Shift-JIS text converted to the
// terminal's encoding (UTF-8 unless the locale says otherwise).
void CliOut(const std::string& sjis);      // stdout, no line end added
void CliErr(const std::string& sjis);      // stderr, no line end added
