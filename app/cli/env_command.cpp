// kestrel-cli env: create, open, check and list environments.
#include "cli/cli_command.h"
#include "customers/database_edit.h"
#include "mailstore/mail_list_viewer.h"
#include "platform/terminal.h"
#include "shell/environment_creator.h"
#include "shell/environment_session.h"
#include "shell/program_ini.h"
#include "storage/env_manager.h"
#include "storage/system_option.h"

namespace {

// Printed to stdout by RunEnvGroup, which exits with EXIT_USAGE on empty arguments and with
// EXIT_DONE when help is asked for.
const char kUsage[] =
    "使い方:\n"
    "  kestrel-cli env create LOCATION NAME   LOCATION/NAME に環境を作り、環境ファイルのパスを表示して開きます\n"
    "  kestrel-cli [-e MARKER] env open       環境を開きます（整合性の確認と修復、バージョンアップを含む）\n"
    "  kestrel-cli [-e MARKER] env check      環境を開き、その概要を表示します\n"
    "  kestrel-cli env list                   最近使った環境を表示します\n";

int Create(CliContext& ctx, std::vector<std::string> args) {
  if (const std::string* bad = CliUnknownOption(args)) return CliUsageError("不明なオプションです: " + *bad);
  if (args.size() != 2) return CliUsageError("env create には LOCATION と NAME を指定します");
  // The location is made absolute before the creator sees it.
  const std::string location = AbsolutePath(args[0]);
  const std::string& name = args[1];
  EnvironmentCreator creator(*ctx.prompts);
  std::string marker;
  int r = creator.Confirm(name, location, &marker);
  // A result of 1 means created, a negative result means the user cancelled, and any other value
  // means failure.
  if (r != 1) return r < 0 ? EXIT_CANCELLED : EXIT_FAILED;
  // The new marker path goes to stdout before the environment is opened, so it is printed even if
  // opening then fails.
  CliOut(marker + "\n");
  // Open it as the desktop does after creating, so it is checked once and
  // becomes the most recent environment.
  ctx.marker = marker;
  int code = EXIT_FAILED;
  // When opening fails, the exit code chosen by the open call is returned.
  return ctx.open(ctx, false, &code) != nullptr ? EXIT_DONE : code;
}

int OpenOrCheck(CliContext& ctx, bool check) {
  int code = EXIT_FAILED;
  EnvironmentSession* s = ctx.open(ctx, false, &code);
  if (s == nullptr) return code;
  if (!check) {
    CliErr("環境を開きました: " + s->MarkerPath() + "\n");
    return EXIT_DONE;
  }
  EnvManager* env = s->GetEnvManager();
  std::string mark;
  // System option 89 is shown as format_mark.
  s->GetSystemOption()->GetSODataFromMemoryPinPoint(89, mark);
  std::vector<int> mails;
  s->GetMailListViewer()->GetMailIDArrayWithoutDelete(mails);
  std::vector<int> deleted;
  s->GetDatabaseEdit()->GetDeleteCustomerList(deleted);
  CliPrintRecord(ctx.format, {
                                 {"marker", s->MarkerPath()},
                                 {"name", env->GetEnvName()},
                                 {"data_folder", env->GetEnvRoot() + env->GetEnvName() + "/"},
                                 {"created", env->GetEnvEntrydate()},
                                 {"format_mark", mark},
                                 {"customers", std::to_string(s->GetDatabaseEdit()->GetDBCountWithoutDelete())},
                                 {"deleted_customers", std::to_string(deleted.size())},
                                 {"mails", std::to_string(mails.size())},
                             });
  return EXIT_DONE;
}

int List(CliContext& ctx) {
  ProgramIni ini;
  ini.LoadRecentList();
  std::vector<std::vector<std::string>> rows;
  for (const std::string& m : ini.RecentList()) {
    // Empty entries are skipped, and position counts only the printed rows. For example, entries
    // "a", "", "b" are printed at positions 0 and 1.
    if (!m.empty()) rows.push_back({std::to_string(rows.size()), m});
  }
  CliPrintTable(ctx.format, {"position", "marker"}, rows);
  return EXIT_DONE;
}

}  // namespace

int RunEnvGroup(CliContext& ctx, const std::vector<std::string>& in) {
  std::vector<std::string> args = in;
  if (args.empty() || CliWantsHelp(args)) {
    CliOut(kUsage);
    return args.empty() ? EXIT_USAGE : EXIT_DONE;
  }
  const std::string sub = args[0];
  args.erase(args.begin());
  // create checks its own arguments, and every other subcommand must have none.
  if (sub == "create") return Create(ctx, args);
  // Options and extra arguments are checked before the subcommand name. "env bogus x" is therefore
  // reported as an extra argument rather than as an unknown subcommand.
  if (const std::string* bad = CliUnknownOption(args)) return CliUsageError("不明なオプションです: " + *bad);
  if (!args.empty()) return CliUsageError("余分な引数があります: " + args[0]);
  if (sub == "open") return OpenOrCheck(ctx, false);
  if (sub == "check") return OpenOrCheck(ctx, true);
  if (sub == "list") return List(ctx);
  return CliUsageError("env の不明なサブコマンドです: " + sub);
}
