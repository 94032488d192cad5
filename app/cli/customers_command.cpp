// kestrel-cli customers: import, export, list, show, add, edit, delete,
// backup and restore the customers of an environment.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli_command.h"
#include "cli/cli_service_support.h"
#include "customers/database_edit.h"
#include "shell/customer_backup_service.h"
#include "shell/customer_export.h"
#include "shell/customer_import_service.h"
#include "shell/customer_save.h"
#include "shell/environment_ini.h"
#include "shell/environment_session.h"
#include "shell/prompts.h"

namespace {

// Printed to stdout by RunCustomersGroup, which exits with EXIT_USAGE when no command is given and
// with EXIT_DONE when help is asked for. The options described here must match what the handlers
// below remove from their arguments.
const char* kUsage =
    "usage: kestrel-cli [-e MARKER] customers COMMAND ...\n"
    "  import FILE --map ELEMENT=COLUMN[,ELEMENT=COLUMN...] [--sep C] [--quote C]\n"
    "         [--skip-first] [--replace --yes] [--encoding auto|sjis|utf8]\n"
    "         ELEMENT is the element's number (1 mail address, 2 family name, ...) or\n"
    "         its name; COLUMN counts from 1. --sep tab for tab-separated files;\n"
    "         --quote '' switches quoting off. The file's encoding (Shift-JIS or\n"
    "         UTF-8, with or without byte-order mark) is decided from its bytes\n"
    "         unless --encoding names it; the decision is printed.\n"
    "  export FILE [--mode 0|1|2] [--encoding sjis|utf8] [--spreadsheet-safe]\n"
    "         0 live customers, 1 deleted ones, 2 all. utf8 writes UTF-8 with a\n"
    "         byte-order mark; --spreadsheet-safe puts ' before a value that starts\n"
    "         with = + - @ TAB or CR, so spreadsheets do not take it as a formula.\n"
    "  list [--deleted] [--format tsv|json]   --deleted lists the deleted ones too\n"
    "  show ID\n"
    "  add --set ELEMENT=VALUE...     prints the new customer ID\n"
    "  edit ID --set ELEMENT=VALUE...\n"
    "  delete ID [--undo]             marks deleted (--undo brings it back)\n"
    "  backup FILE\n"
    "  restore FILE\n";

int Usage(const std::string& message) { return CliUsageError(message); }

// Accepts cp932 and utf-8 as aliases and compares case-sensitively, so "SJIS" is rejected. On an
// unknown name it returns false and leaves *encoding as it was.
bool ImportEncodingOf(const std::string& name, int* encoding) {
  if (name == "auto") *encoding = IMPORT_ENCODING_AUTO;
  else if (name == "sjis" || name == "cp932") *encoding = IMPORT_ENCODING_SJIS;
  else if (name == "utf8" || name == "utf-8") *encoding = IMPORT_ENCODING_UTF8;
  else return false;
  return true;
}

// Every option is removed from args and checked before the environment is opened, so a usage
// mistake or an unreadable file never opens it.
int Import(CliContext& ctx, std::vector<std::string> args) {
  CustomerImportRequest request;
  std::vector<std::string> maps;
  std::string sep, quote, encoding = "auto";
  // maps may hold several groups, and each one is split at commas below, so "--map 1=3 --map 2=1"
  // and "--map 1=3,2=1" give the same assignment.
  CliTakeOptions(&args, "--map", &maps);
  const int has_sep = CliTakeOption(&args, "--sep", &sep);
  const int has_quote = CliTakeOption(&args, "--quote", &quote);
  if (has_sep < 0 || has_quote < 0) {
    return Usage("--sep と --quote には値が必要です");
  }
  // encoding starts as "auto", so an absent --encoding passes the name check and selects
  // detection.
  if (CliTakeOption(&args, "--encoding", &encoding) < 0 || !ImportEncodingOf(encoding, &request.encoding)) {
    return Usage("--encoding には auto、sjis、utf8 のどれかを指定してください");
  }
  request.skip_first = CliTakeFlag(&args, "--skip-first");
  request.replace = CliTakeFlag(&args, "--replace");
  // This runs after every known option has been taken out, so anything still shaped like an option
  // is reported as unknown.
  if (const std::string* bad = CliUnknownOption(args)) return Usage("不明なオプションです：" + *bad);
  if (args.size() != 1) return Usage("インポートするファイルを一つ指定してください");
  if (maps.empty()) return Usage("--map で列の割り当てを指定してください");
  // "tab" and the two-character text \t both become a real tab. Any other value is passed on as
  // given, and an empty one keeps the request's default separators.
  if (!sep.empty()) request.separators = (sep == "tab" || sep == "\\t") ? "\t" : sep;
  // Only the first character of a longer value is used. An empty value stores 0, which turns
  // quoting off.
  if (has_quote == 1) request.quote = quote.empty() ? 0 : quote[0];
  request.path = args[0];
  EncodingGuess guess;
  // The guess is made before opening the environment, and it is also used by the encoding line
  // printed at 103.
  if (!GuessFileEncoding(request.path, &guess)) {
    CliErr("ファイルを読み込めません：" + request.path + "\n");
    return EXIT_FAILED;
  }

  int exit_code = EXIT_FAILED;
  // Import, add, edit, delete and restore pass false here, while export, list, show and backup
  // pass true.
  EnvironmentSession* session = CliOpen(ctx, false, &exit_code);
  if (session == nullptr) return exit_code;
  CDatabaseEdit& db = *session->GetDatabaseEdit();
  for (const std::string& group : maps) {
    size_t start = 0;
    // A trailing comma, as in "1=3,", sets start to the group's size and yields an empty pair,
    // which is rejected as a bad assignment.
    while (start <= group.size()) {
      size_t comma = group.find(',', start);
      // For "1=3,2=1" the first pass takes "1=3", giving element 1 and column 3, so assignment[1]
      // = 2. The second pass takes "2=1", so assignment[2] = 0.
      const std::string pair = group.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      const size_t eq = pair.rfind('=');
      int column = 0;
      // Without an '=' the element is -1. The condition below then fails before substr(eq + 1) is
      // evaluated, so npos + 1 is never used.
      const int element = eq == std::string::npos ? -1 : CliElementOf(pair.substr(0, eq), db);
      if (element < 1 || element == kElementEntryDate || element == kElementUpdateDate ||
          !CliParseInt(pair.substr(eq + 1), &column) || column < 1) {
        return Usage("列の割り当てが正しくありません：" + pair);
      }
      // Columns are stored 0-based. Mapping the same element twice keeps the later column.
      request.assignment[element] = column - 1;
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  // Without an environment ini, generations keeps the request's default value.
  if (session->GetEnvironmentIni() != nullptr) {
    request.generations = session->GetEnvironmentIni()->LoadSaveMax();
  }
  CliOut("文字コード：" + DescribeImportEncoding(request.encoding, guess) + "\n");
  CustomerImportOutcome outcome;
  const int result = ImportCustomers(db, session->GetEnvManager(), request, *ctx.prompts, &outcome);
  // faulty_line_numbers and faulty_lines are parallel lists read by the same index. They are
  // reported to stderr even when the import was cancelled or failed.
  for (size_t i = 0; i < outcome.faulty_line_numbers.size(); ++i) {
    CliErr(std::to_string(outcome.faulty_line_numbers[i]) + "行目を取り込めませんでした：" +
           outcome.faulty_lines[i] + "\n");
  }
  if (result == IMPORT_CANCELLED) return EXIT_CANCELLED;
  if (result != IMPORT_DONE) return EXIT_FAILED;
  CliOut(std::to_string(outcome.imported) + "件の個人情報をインポートしました\n");
  return EXIT_DONE;
}

// The defaults are mode 0 (live customers only) and Shift-JIS output.
int Export(CliContext& ctx, std::vector<std::string> args) {
  std::string mode_text = "0";
  std::string encoding = "sjis";
  if (CliTakeOption(&args, "--mode", &mode_text) < 0) return Usage("--mode には 0、1、2 のどれかを指定してください");
  CustomerExportOptions options;
  if (CliTakeOption(&args, "--encoding", &encoding) < 0 ||
      (encoding != "sjis" && encoding != "cp932" && encoding != "utf8" && encoding != "utf-8")) {
    return Usage("--encoding には sjis、utf8 のどちらかを指定してください");
  }
  // The name has already been checked against four values, so a first letter of 'u' can only mean
  // utf8 or utf-8.
  options.encoding = encoding[0] == 'u' ? EXPORT_ENCODING_UTF8_BOM : EXPORT_ENCODING_SJIS;
  options.spreadsheet_safe = CliTakeFlag(&args, "--spreadsheet-safe");
  int mode = -1;
  // The mode is checked only after --encoding has been validated. An encoding error is therefore
  // reported first even when the mode is also wrong.
  if (!CliParseInt(mode_text, &mode) || mode < 0 || mode > 2) {
    return Usage("--mode には 0、1、2 のどれかを指定してください");
  }
  if (const std::string* bad = CliUnknownOption(args)) return Usage("不明なオプションです：" + *bad);
  if (args.size() != 1) return Usage("書き出すファイルを一つ指定してください");
  int exit_code = EXIT_FAILED;
  EnvironmentSession* session = CliOpen(ctx, true, &exit_code);
  if (session == nullptr) return exit_code;
  const int result = RunCustomerExport(*session->GetDatabaseEdit(), mode, args[0], false,
                                       *ctx.prompts, nullptr, options);
  // A positive result means exported, 0 means cancelled, and a negative result means failed.
  return result > 0 ? EXIT_DONE : result == 0 ? EXIT_CANCELLED : EXIT_FAILED;
}

int List(CliContext& ctx, std::vector<std::string> args) {
  const bool deleted = CliTakeFlag(&args, "--deleted");
  if (const std::string* bad = CliUnknownOption(args)) return Usage("不明なオプションです：" + *bad);
  int exit_code = EXIT_FAILED;
  EnvironmentSession* session = CliOpen(ctx, true, &exit_code);
  if (session == nullptr) return exit_code;
  CDatabaseEdit& db = *session->GetDatabaseEdit();
  std::vector<int> ids;
  // With --deleted every ID is listed, deleted customers included.
  if (deleted) db.GetDBIDALL(ids); else db.GetDBIDWithoutDelete(ids);
  // The order of these elements must match the header names passed at 162, because each row is
  // printed by column position.
  const int elements[] = {kElementID, kElementEMail, kElementNameSei, kElementNameMei,
                          kElementCompany, kElementDMOK, kElementDeleteFlag, kElementUpdateDate};
  std::vector<std::vector<std::string>> rows;
  for (int id : ids) {
    std::vector<std::string> row;
    for (int e : elements) {
      std::string v;
      // The result of this call is not checked here, unlike in Show. A row simply takes whatever v
      // holds afterwards.
      db.GetOneCustomerDataPinPoint(v, e, id);
      row.push_back(v);
    }
    rows.push_back(row);
  }
  CliPrintTable(ctx.format, {"id", "email", "family_name", "given_name", "company", "dm", "deleted", "updated"}, rows);
  return EXIT_DONE;
}

int Show(CliContext& ctx, std::vector<std::string> args) {
  int id = -1;
  if (args.size() != 1 || !CliParseInt(args[0], &id)) return Usage("個人情報IDを一つ指定してください");
  int exit_code = EXIT_FAILED;
  EnvironmentSession* session = CliOpen(ctx, true, &exit_code);
  if (session == nullptr) return exit_code;
  CDatabaseEdit& db = *session->GetDatabaseEdit();
  std::vector<DB_Element_Info> info;
  // The selection passed is a string of kCustomerElementNumber '1' characters.
  db.Get_DBElementInfo(info, std::string(kCustomerElementNumber, '1'));
  std::vector<std::pair<std::string, std::string>> fields;
  for (const DB_Element_Info& i : info) {
    // Elements numbered 23 through 27 and 48 through 52 are left out of the printed record.
    if ((i.element >= 23 && i.element <= 27) || (i.element >= 48 && i.element <= 52)) continue;
    std::string v;
    // The first element that fails stops the command with the database's last error message, and
    // nothing is printed to stdout.
    if (db.GetOneCustomerDataPinPoint(v, i.element, id) < 0) {
      CliErr(std::string(db.GetErrMsg().GetLastMsg()) + "\n");
      return EXIT_FAILED;
    }
    fields.push_back({i.name, v});
  }
  CliPrintRecord(ctx.format, fields);
  return EXIT_DONE;
}

// add and edit: --set ELEMENT=VALUE pairs applied to a new or stored customer.
int AddOrEdit(CliContext& ctx, std::vector<std::string> args, bool add) {
  std::vector<std::string> sets;
  CliTakeOptions(&args, "--set", &sets);
  if (const std::string* bad = CliUnknownOption(args)) return Usage("不明なオプションです：" + *bad);
  int id = -1;
  // add takes no positional argument, while edit needs exactly one integer ID.
  if (add ? !args.empty() : (args.size() != 1 || !CliParseInt(args[0], &id))) {
    return Usage(add ? "add は --set だけを取ります" : "個人情報IDを一つ指定してください");
  }
  int exit_code = EXIT_FAILED;
  EnvironmentSession* session = CliOpen(ctx, false, &exit_code);
  if (session == nullptr) return exit_code;
  CDatabaseEdit& db = *session->GetDatabaseEdit();
  OneCustomer original;
  if (add) {
    // For add, the new customer starts from InitOneCustomer's values. For edit, the stored record
    // is loaded so that original can be handed to SaveCustomer beside the edited copy.
    InitOneCustomer(original);
  } else if (db.GetOneCustomerForEdit(original, id) < 0) {
    CliErr(std::string(db.GetErrMsg().GetLastMsg()) + "\n");
    return EXIT_FAILED;
  }
  OneCustomer edited = original;
  for (const std::string& s : sets) {
    // Only the first '=' splits the text, so the value may contain '='. For example, "--set
    // 20=a=b" sets element 20 to "a=b". Sets are applied in order, so a later one for the same
    // element wins.
    const size_t eq = s.find('=');
    const int element = eq == std::string::npos ? -1 : CliElementOf(s.substr(0, eq), db);
    if (element < 1 || element == kElementEntryDate || element == kElementUpdateDate ||
        !edited.SetElement(element, s.substr(eq + 1))) {
      return Usage("項目の指定が正しくありません：" + s);
    }
  }
  CustomerCheckFailure failure;
  // Passing nullptr as the original tells SaveCustomer that this is a new customer.
  const int result = SaveCustomer(db, session->GetEnvManager(), add ? nullptr : &original, edited, &failure);
  if (result != CUSTOMERSAVE_SAVED) {
    // A failed check is shown through the prompts object as a message box with an OK button and
    // the failure's own icon.
    ctx.prompts->MessageBox(failure.text.c_str(), failure.caption.c_str(), MB_OK | failure.icon);
    return EXIT_FAILED;
  }
  // The ID is read from edited after SaveCustomer returns, so add prints the ID the save gave it.
  if (add) CliOut(std::to_string(edited.id) + "\n");
  return EXIT_DONE;
}

int Delete(CliContext& ctx, std::vector<std::string> args) {
  const bool undo = CliTakeFlag(&args, "--undo");
  int id = -1;
  if (args.size() != 1 || !CliParseInt(args[0], &id)) return Usage("個人情報IDを一つ指定してください");
  int exit_code = EXIT_FAILED;
  EnvironmentSession* session = CliOpen(ctx, false, &exit_code);
  if (session == nullptr) return exit_code;
  CDatabaseEdit& db = *session->GetDatabaseEdit();
  // The lock object stays alive until the function returns, so it covers both the change and the
  // write to file.
  CustomerTableLock lock;
  // The change is made in memory and then written out. If either step fails, SetDBFromFile reloads
  // the file, which drops the in-memory change.
  if ((undo ? db.UnDeleteCustomer(id) : db.DeleteCustomer(id)) < 0 || db.WriteFromMemoryToFile() < 0) {
    CliErr(std::string(db.GetErrMsg().GetLastMsg()) + "\n");
    db.SetDBFromFile();
    return EXIT_FAILED;
  }
  return EXIT_DONE;
}

int BackupOrRestore(CliContext& ctx, std::vector<std::string> args, bool backup) {
  if (const std::string* bad = CliUnknownOption(args)) return Usage("不明なオプションです：" + *bad);
  if (args.size() != 1) return Usage("ファイルを一つ指定してください");
  int exit_code = EXIT_FAILED;
  EnvironmentSession* session = CliOpen(ctx, backup, &exit_code);
  if (session == nullptr) return exit_code;
  if (backup) {
    // Only a return value of exactly 1 from BackupCustomers counts as success.
    return BackupCustomers(*session->GetDatabaseEdit(), args[0], *ctx.prompts) == 1 ? EXIT_DONE : EXIT_FAILED;
  }
  RestoreOutcome outcome;
  const int result = RestoreCustomers(*session->GetDatabaseEdit(), session->GetEnvManager(), args[0],
                                      *ctx.prompts, &outcome);
  if (result != 1) return EXIT_FAILED;
  // The report path is printed only when the restore produced one.
  if (!outcome.report_path.empty()) CliOut(outcome.report_path + "\n");
  return EXIT_DONE;
}

}  // namespace

int RunCustomersGroup(CliContext& ctx, const std::vector<std::string>& all) {
  // Help can be asked for anywhere in the arguments. An empty argument list prints the same text
  // but exits with EXIT_USAGE.
  if (all.empty() || CliWantsHelp(all)) {
    std::fputs(kUsage, stdout);
    return all.empty() ? EXIT_USAGE : EXIT_DONE;
  }
  const std::string command = all[0];
  // Each handler receives the arguments that follow the command name, as its own copy.
  std::vector<std::string> args(all.begin() + 1, all.end());
  if (command == "import") return Import(ctx, args);
  if (command == "export") return Export(ctx, args);
  if (command == "list") return List(ctx, args);
  if (command == "show") return Show(ctx, args);
  if (command == "add") return AddOrEdit(ctx, args, true);
  if (command == "edit") return AddOrEdit(ctx, args, false);
  if (command == "delete") return Delete(ctx, args);
  if (command == "backup") return BackupOrRestore(ctx, args, true);
  if (command == "restore") return BackupOrRestore(ctx, args, false);
  return Usage("customers のコマンドではありません：" + command);
}
