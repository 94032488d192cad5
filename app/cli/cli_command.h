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
#include <utility>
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

// The group table (cli_groups.cpp): every group's Run function, one line
// each; ends with a row whose name is null.
extern const CliGroup kCliGroups[];

// Output helpers every group uses: Shift-JIS text converted to the
// terminal's encoding (UTF-8 unless the locale says otherwise).
void CliOut(const std::string& sjis);      // stdout, no line end added
void CliErr(const std::string& sjis);      // stderr, no line end added

// The words of the command line arrive in the terminal's encoding; main
// converts them to Shift-JIS before a group sees them. False when a word
// cannot be held in Shift-JIS.
bool CliArgToSjis(const std::string& terminal_text, std::string* sjis);

// Reads a text file named on the command line (a body, a CSV file, ...):
// UTF-8 (with or without a byte-order mark) or CP932, told apart by whether
// the bytes are valid UTF-8, and gives Shift-JIS. 0; -1 the file cannot be
// read (*error says so, Shift-JIS); -2 UTF-8 text holding a character that
// Shift-JIS cannot hold (*error names it). Line ends are kept as they are.
int CliReadTextFile(const std::string& sjis_path, std::string* sjis, std::string* error);

// Option parsing helpers for the groups. Each takes the option out of
// *args, so what remains are the positional words.
//   CliTakeFlag(&args, "--deleted")      true when present (all removed)
//   CliTakeOption(&args, "--mode", &v)   "--mode V" or "--mode=V": 1 found,
//                                        0 absent, -1 given without a value
//   CliTakeOptions(&args, "--body-file") every value, in order
// Words after "--" are positional and never taken.
bool CliTakeFlag(std::vector<std::string>* args, const char* name);
int CliTakeOption(std::vector<std::string>* args, const char* name, std::string* value);
int CliTakeOptions(std::vector<std::string>* args, const char* name,
                   std::vector<std::string>* values);
// True when args holds "--help" or "-h" (before any "--").
bool CliWantsHelp(const std::vector<std::string>& args);
// The first word left that starts with "-" (an option nobody took), or null.
const std::string* CliUnknownOption(const std::vector<std::string>& args);
// Prints a usage error ("kestrel-cli: ..." and the hint to --help) on stderr
// and gives EXIT_USAGE.
int CliUsageError(const std::string& sjis_message);

// A table of results in the chosen format: text (a header line and
// tab-separated rows), tsv (the same, tabs and line breaks inside a field
// turned into blanks) or json (an array of objects keyed by `columns`).
// Columns and cells are Shift-JIS; keys should be ASCII.
void CliPrintTable(CliFormat format, const std::vector<std::string>& columns,
                   const std::vector<std::vector<std::string>>& rows);
// One record as key/value pairs: text "key: value" lines, tsv "key\tvalue"
// lines, json one object.
void CliPrintRecord(CliFormat format, const std::vector<std::pair<std::string, std::string>>& fields);
// A JSON string literal of Shift-JIS text (quotes included), still
// Shift-JIS: escapes quote, backslash and control bytes and never touches a
// trail byte of a double-byte character.
std::string CliJsonQuote(const std::string& sjis);
