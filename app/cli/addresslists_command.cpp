// kestrel-cli addresslists: list, show and create address lists, set their
// conditions and run their extraction.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli_command.h"
#include "cli/cli_service_support.h"
#include "mailstore/extract_list_viewer.h"
#include "mailstore/extract_result_detail.h"
#include "shell/address_list_service.h"
#include "shell/environment_session.h"
#include "shell/prompts.h"

namespace {

// Printed on stdout by RunAddressListsGroup: with exit 2 when no words follow the group name, with
// exit 0 when "--help" or "-h" appears before any "--".
const char* kUsage =
    "usage: kestrel-cli [-e MARKER] addresslists COMMAND ...\n"
    "  list [--format tsv|json]\n"
    "  show ID [--format tsv|json]       the list, its conditions and its members\n"
    "  new NAME [--condition SPEC]...    prints the new list ID\n"
    "  conditions ID [--condition SPEC]...  shows the conditions, or replaces them\n"
    "  extract ID                        selects the members (asks; --yes)\n"
    "SPEC: \"TAB:ELEMENT:E:VALUE[,VALUE]\" (the field contains one of the values) or\n"
    "      \"TAB:ELEMENT:R:FROM:TO\" (range; FROM..TO when a bound holds a colon).\n"
    "      TAB is 0-2 (conditions of a tab must all hold; tabs are added together);\n"
    "      ELEMENT is the element's number or name; !E and !R negate.\n";

int Usage(const std::string& message) { return CliUsageError(message); }

// Takes every --condition value out of *args and parses each one against the session's database
// edit. The first spec that fails to parse ends everything with a usage error carrying the
// parser's message. *given says whether any spec was given, which lets "conditions ID" choose
// between showing and replacing. Returns EXIT_DONE (0) so that the caller's `if (int rc = ...)`
// goes on.
int Conditions(EnvironmentSession& session, std::vector<std::string>* args,
               std::vector<TabCondition>* out, bool* given) {
  std::vector<std::string> specs;
  CliTakeOptions(args, "--condition", &specs);
  *given = !specs.empty();
  for (const std::string& spec : specs) {
    TabCondition t;
    std::string error;
    if (!ParseCondition(spec, *session.GetDatabaseEdit(), &t, &error)) return Usage(error);
    out->push_back(t);
  }
  return EXIT_DONE;
}

// One row per list from ExtractListViewer: the id, the name, and lastUpdate printed under the
// "created" column.
int List(CliContext& ctx, EnvironmentSession& session) {
  ExtractListViewer catalogue;
  catalogue.SetEnvManager(session.GetEnvManager());
  std::vector<ExtractViewData*> lists;
  catalogue.GetExtractList(lists);
  std::vector<std::vector<std::string>> rows;
  for (const ExtractViewData* l : lists) {
    rows.push_back({std::to_string(l->extractId), l->extractName, l->lastUpdate.ToString()});
  }
  CliPrintTable(ctx.format, {"id", "name", "created"}, rows);
  return EXIT_DONE;
}

// Only an unknown list ID fails. When the conditions or the members cannot be read, the record
// simply shows no condition fields and zero members.
int Show(CliContext& ctx, EnvironmentSession& session, int id) {
  MailContext mc = CliMailContext(session);
  ExtractListViewer catalogue;
  catalogue.SetEnvManager(mc.env);
  std::string name, date;
  if (catalogue.GetExtractName(id, name) != 0) {
    CliErr(std::string(catalogue.GetErrMsg().GetLastMsg()) + "\n");
    return EXIT_FAILED;
  }
  catalogue.GetExtractLaseUpdate(id, date);
  std::vector<TabCondition> conditions;
  std::string error;
  ReadConditions(mc, ECTYPE_EXTRACT, id, &conditions, &error);
  std::vector<std::pair<std::string, std::string>> fields = {
      {"id", std::to_string(id)}, {"name", name}, {"created", date}};
  // Each condition adds its own "condition" field, so the key repeats in the record, and in JSON
  // the same key appears more than once.
  for (const TabCondition& t : conditions) fields.push_back({"condition", FormatCondition(t.tab, t.condition)});
  ExtractResultDetail members;
  members.SetEnvManager(mc.env);
  members.SetMailListViewer(mc.list);
  members.SetExtractListViewer(&catalogue);
  members.SetDatabaseEdit(mc.db);
  std::vector<int> ids;
  // Members are loaded in two steps, and the IDs are read only when both steps return 0. Otherwise
  // ids stays empty: "members" is "0" and "member_ids" is "".
  if (members.SetTypeAndID(ERTYPE_EXTRACT, id) == 0 && members.GetDBIDListFromFileToMemory() == 0) {
    members.GetDBIDToCListInt(ids, 0);
  }
  std::string joined;
  // For example, ids {3, 7, 12} give "3,7,12", and "members" becomes "3".
  for (size_t i = 0; i < ids.size(); ++i) joined += (i ? "," : "") + std::to_string(ids[i]);
  fields.push_back({"members", std::to_string(ids.size())});
  fields.push_back({"member_ids", joined});
  CliPrintRecord(ctx.format, fields);
  return EXIT_DONE;
}

}  // namespace

int RunAddressListsGroup(CliContext& ctx, const std::vector<std::string>& all) {
  if (all.empty() || CliWantsHelp(all)) {
    std::fputs(kUsage, stdout);
    return all.empty() ? EXIT_USAGE : EXIT_DONE;
  }
  const std::string command = all[0];
  std::vector<std::string> args(all.begin() + 1, all.end());
  // list and show open the environment read-only and take no lock. new, conditions and extract
  // open it for writing.
  const bool writes = command == "new" || command == "conditions" || command == "extract";
  if (!writes && command != "list" && command != "show") {
    return Usage("addresslists のコマンドではありません：" + command);
  }
  int exit_code = EXIT_FAILED;
  EnvironmentSession* session = CliOpen(ctx, !writes, &exit_code);
  // CliOpen has already set exit_code, to EXIT_FAILED or EXIT_IN_USE.
  if (session == nullptr) return exit_code;
  MailContext mc = CliMailContext(*session);

  std::vector<TabCondition> conditions;
  bool given = false;
  // --condition is taken out before the unknown-option check so it is not reported as unknown.
  // Every command parses it, but only new and conditions use the result.
  if (int rc = Conditions(*session, &args, &conditions, &given)) return rc;
  if (const std::string* bad = CliUnknownOption(args)) return Usage("不明なオプションです：" + *bad);
  if (command == "list") return args.empty() ? List(ctx, *session) : Usage("list は引数を取りません");
  if (command == "new") {
    if (args.size() != 1) return Usage("宛先名称を一つ指定してください");
    std::string error;
    // A negative ID means creation failed, and error holds the reason.
    const int id = CreateAddressList(mc, args[0], conditions, &error);
    if (id < 0) {
      CliErr(error + "\n");
      return EXIT_FAILED;
    }
    CliOut(std::to_string(id) + "\n");
    return EXIT_DONE;
  }
  int id = -1;
  if (args.size() != 1 || !CliParseInt(args[0], &id)) return Usage("宛先IDを一つ指定してください");
  if (command == "show") return Show(ctx, *session, id);
  if (command == "conditions") {
    std::string error;
    // With --condition the stored conditions are replaced. Without it they are printed as a
    // one-column table.
    if (given) {
      if (ReplaceAddressListConditions(mc, id, conditions, &error) != 0) {
        CliErr(error + "\n");
        return EXIT_FAILED;
      }
      return EXIT_DONE;
    }
    std::vector<TabCondition> read;
    if (ReadConditions(mc, ECTYPE_EXTRACT, id, &read, &error) != 0) {
      CliErr(error + "\n");
      return EXIT_FAILED;
    }
    std::vector<std::vector<std::string>> rows;
    for (const TabCondition& t : read) rows.push_back({FormatCondition(t.tab, t.condition)});
    CliPrintTable(ctx.format, {"condition"}, rows);
    return EXIT_DONE;
  }
  int count = 0;
  // Only extract is left at this point. RunExtraction may ask through the terminal's prompts: 1
  // means done and the count is printed, 0 means declined (exit 3), and anything else means
  // failed.
  const int result = RunExtraction(mc, ECTYPE_EXTRACT, id, *ctx.prompts, &count);
  if (result == 1) CliOut(std::to_string(count) + "\n");
  return result == 1 ? EXIT_DONE : result == 0 ? EXIT_CANCELLED : EXIT_FAILED;
}
