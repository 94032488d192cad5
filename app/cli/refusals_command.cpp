// kestrel-cli refusals import FILE
//
// Applies a list that an unsubscribe page collected: one entry per line,
// either a mail address or an unsubscribe token (as the page received it
// through {TOKEN} of its URL). Every customer with such an address gets
// "DM送付可否" "N", as a received refusal mail does, with one write of the
// customer file. Entries that name no customer (and tokens that do not
// verify) are listed on stderr and do not fail the command. Empty lines and
// lines starting with "#" are skipped.
//
// Exit codes: 0 applied (also with unknown entries), 1 the file or the
// customer file could not be read or written, 2 usage.
#include <string>
#include <vector>

#include "cli/cli_command.h"
#include "engine/auto_registration.h"
#include "engine/list_unsubscribe.h"
#include "shell/environment_ini.h"
#include "shell/environment_session.h"

namespace {

const char* kUsage =
    "usage: kestrel-cli [-e MARKER] refusals import FILE\n"
    "  FILE holds one mail address or unsubscribe token per line (UTF-8 or\n"
    "  Shift-JIS); every customer with such an address is no longer mailed.\n"
    "  Entries that match no customer are listed and skipped.\n";

std::string Trimmed(const std::string& line) {
  const size_t first = line.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return std::string();
  const size_t last = line.find_last_not_of(" \t\r\n");
  return line.substr(first, last - first + 1);
}

std::vector<std::string> Entries(const std::string& text) {
  std::vector<std::string> entries;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string entry = Trimmed(text.substr(pos, end - pos));
    if (!entry.empty() && entry[0] != '#') entries.push_back(entry);
    pos = end + 1;
  }
  return entries;
}

int Import(CliContext& ctx, std::vector<std::string> args) {
  if (const std::string* bad = CliUnknownOption(args)) return CliUsageError("不明なオプションです：" + *bad);
  if (args.size() != 1) return CliUsageError("取り込むファイルを一つ指定してください");
  std::string text, read_error;
  if (CliReadTextFile(args[0], &text, &read_error) != 0) {
    CliErr(read_error + "\n");
    return EXIT_FAILED;
  }
  int code = EXIT_FAILED;
  EnvironmentSession* s = ctx.open(ctx, false, &code);
  if (s == nullptr) return code;

  const std::vector<std::string> entries = Entries(text);
  const std::string key = EnvironmentIni(*s->GetEnvManager()).LoadUnsubscribeKey(false);
  std::vector<std::string> addresses;
  std::vector<std::string> unknown;
  for (const std::string& entry : entries) {
    if (UnsubscribeTokenCustomer(entry) < 0) {
      addresses.push_back(entry);
      continue;
    }
    int customer = -1;
    std::string address;
    if (ResolveUnsubscribeToken({entry}, key, *s->GetDatabaseEdit(), &customer, &address) == 0) {
      addresses.push_back(address);
    } else {
      unknown.push_back(entry);
    }
  }

  AutoRegistration refusals(s->GetEnvManager(), s->GetSystemOption(), s->GetDatabaseEdit(), ctx.prompts, nullptr);
  RefusalOutcome outcome;
  if (!addresses.empty() && refusals.ApplyRefusals(addresses, &outcome) < 0) {
    CliErr(std::string(refusals.GetErrMsg().GetLastMsg()) + "\n");
    CliErr("受信拒否の取り込みに失敗しました。個人情報は変更されていません\n");
    return EXIT_FAILED;
  }
  // `applied` lists the matching addresses in the order given.
  size_t next = 0;
  for (const std::string& address : outcome.addresses) {
    if (next < outcome.applied.size() && outcome.applied[next] == address) {
      ++next;
    } else {
      unknown.push_back(address);
    }
  }
  for (const std::string& entry : unknown) CliErr("該当する個人情報がありません: " + entry + "\n");
  CliOut("受信拒否の取り込み: " + std::to_string(entries.size()) + "件中 " + std::to_string(outcome.applied.size()) +
         "件を配信停止にしました（該当なし " + std::to_string(unknown.size()) + "件）\n");
  return EXIT_DONE;
}

}  // namespace

int RunRefusalsGroup(CliContext& ctx, const std::vector<std::string>& args) {
  if (CliWantsHelp(args) || args.empty()) {
    CliOut(kUsage);
    return args.empty() ? EXIT_USAGE : EXIT_DONE;
  }
  if (args[0] != "import") return CliUsageError("unknown refusals command: " + args[0]);
  return Import(ctx, std::vector<std::string>(args.begin() + 1, args.end()));
}
