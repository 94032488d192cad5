// kestrel-cli options: the system options of the environment, by element
// number or name.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "cli/cli_command.h"
#include "platform/terminal.h"
#include "shell/environment_session.h"
#include "storage/env_manager.h"
#include "storage/system_option.h"
#include "storage/system_option_defaults.h"
#include "transport/transport_options.h"

namespace {

const char kUsage[] =
    "使い方:\n"
    "  kestrel-cli [-e MARKER] options get [N...]        オプションを表示します（N は番号または名前。省略時はすべて）\n"
    "  kestrel-cli [-e MARKER] options set N=VALUE...    オプションを変更します\n"
    "\n"
    "  パスワード（5 pop3_password、72 dialup_password、85 SMTP認証のパスワード）はコマンドラインに書かず、\n"
    "  N=- として標準入力から1行で与えます。例: kestrel-cli options set 5=- < password.txt\n"
    "  デスクトップのキーリングが使えるときはキーリングに、使えないときはオプションファイル\n"
    "  （所有者だけが読めます）に保存します。保存先は set の後に表示します。\n"
    "  VALUE に - を指定すると、ほかの項目も標準入力から1行読みます。\n";

// Element 89, which Set refuses to change.
constexpr int kLayoutMark = 89;

// The three elements handled as passwords: masked by Get and only accepted from stdin by Set.
bool IsPassword(int index) {
  return index == kOptPopPassword || index == kOptDialUpPassword || index == kOptSmtpAuthPassword;
}

// The element number of `word` (a number or a name), or -1.
int ElementIndex(const std::string& word) {
  const int count = SystemOptionElementCount();
  // A digits-only word is a number; more than three digits gives -1, so "089" is 89 but "0089" is
  // refused, which also keeps atoi from overflowing.
  if (!word.empty() && word.find_first_not_of("0123456789") == std::string::npos) {
    int n = word.size() <= 3 ? std::atoi(word.c_str()) : -1;
    return n >= 0 && n < count ? n : -1;
  }
  for (int i = 0; i < count; ++i) {
    if (word == GetSystemOptionDefault(i).name) return i;
  }
  return -1;
}

// Why `value` cannot be element `index`; empty when it can.
std::string Refusal(int index, const std::string& value) {
  const SystemOptionDefault& d = GetSystemOptionDefault(index);
  // Flag elements take exactly "Y" or "N", case included.
  if (d.type == SO_TYPE_FLAG && value != "Y" && value != "N") {
    return std::to_string(index) + " (" + d.name + ") は Y または N です";
  }
  // Number elements need one to nine digits, so the value always fits an int; an empty value or a
  // sign is refused.
  if (d.type == SO_TYPE_NUMBER &&
      (value.empty() || value.size() > 9 || value.find_first_not_of("0123456789") != std::string::npos)) {
    return std::to_string(index) + " (" + d.name + ") は数字です";
  }
  for (char c : value) {
    // One options record is one line of the file.
    if (c == '\r' || c == '\n') return std::to_string(index) + " (" + d.name + ") に改行は入れられません";
  }
  return std::string();
}

// Prints the named elements, or all of them when none are named, from a read-only session, in the
// order given.
int Get(CliContext& ctx, const std::vector<std::string>& words) {
  std::vector<int> wanted;
  for (const std::string& w : words) {
    int i = ElementIndex(w);
    if (i < 0) return CliUsageError("不明なオプションの番号または名前です: " + w);
    wanted.push_back(i);
  }
  // With no words every element from 0 up to SystemOptionElementCount() is shown.
  if (wanted.empty()) {
    for (int i = 0; i < SystemOptionElementCount(); ++i) wanted.push_back(i);
  }
  int code = EXIT_FAILED;
  EnvironmentSession* s = ctx.open(ctx, true, &code);
  if (s == nullptr) return code;
  std::vector<std::vector<std::string>> rows;
  for (int i : wanted) {
    std::string value;
    if (s->GetSystemOption()->GetSODataFromMemoryPinPoint(i, value) != 0) {
      CliErr(std::string(s->GetSystemOption()->GetErrMsg().GetLastMsg()) + "\n");
      return EXIT_FAILED;
    }
    // A stored password is not shown; that it is set is enough.
    if (IsPassword(i) && !value.empty()) value = "********";
    rows.push_back({std::to_string(i), GetSystemOptionDefault(i).name, value});
  }
  CliPrintTable(ctx.format, {"number", "name", "value"}, rows);
  return EXIT_DONE;
}

// Validates every change before opening the environment, applies them in memory, then writes the
// options file once.
int Set(CliContext& ctx, const std::vector<std::string>& words) {
  if (words.empty()) return CliUsageError("options set には N=VALUE を指定します");
  std::vector<std::pair<int, std::string>> changes;
  for (const std::string& w : words) {
    size_t eq = w.find('=');
    // A word without '=' is taken whole as the element, with its value read from stdin as if "N=-"
    // had been given.
    int i = ElementIndex(eq == std::string::npos ? w : w.substr(0, eq));
    if (i < 0) return CliUsageError("不明なオプションの番号または名前です: " + w.substr(0, eq));
    if (i == kLayoutMark) return CliUsageError("89 (layout_mark) は環境の形式を表すため変更できません");
    std::string value = eq == std::string::npos ? "-" : w.substr(eq + 1);
    // Password values are refused on the command line, so they can only arrive through the "-"
    // stdin path.
    if (IsPassword(i) && value != "-") {
      return CliUsageError(std::to_string(i) + " (" + GetSystemOptionDefault(i).name +
                           ") はパスワードです。コマンドラインに書かず、" + std::to_string(i) +
                           "=- として標準入力から与えてください");
    }
    if (value == "-") {
      if (StreamIsTerminal(stdin)) CliErr(std::to_string(i) + " (" + GetSystemOptionDefault(i).name + ")> ");
      std::string line;
      // A failed read with an empty line is an error only for ordinary elements; a password then
      // gets the empty value, which erases the stored password.
      if (!ReadInputLine(stdin, IsPassword(i), &line) && line.empty() && !IsPassword(i)) {
        return CliUsageError(std::to_string(i) + " の値が標準入力にありません");
      }
      // Input read from stdin gets the same Shift-JIS conversion main applies to arguments.
      if (!CliArgToSjis(line, &value)) return CliUsageError("Shift-JISで表せない文字を含む値です");
    }
    std::string why = Refusal(i, value);
    if (!why.empty()) return CliUsageError(why);
    changes.emplace_back(i, value);
  }
  int code = EXIT_FAILED;
  EnvironmentSession* s = ctx.open(ctx, false, &code);
  if (s == nullptr) return code;
  SystemOption* options = s->GetSystemOption();
  const EnvManager* env = s->GetEnvManager();
  // The keyring entries are named after the environment's data folder.
  const std::string scope = env != nullptr ? env->GetEnvRoot() + env->GetEnvName() : std::string();
  // Passwords last: a refused ordinary value then leaves the keyring as it was.
  std::stable_partition(changes.begin(), changes.end(),
                        [](const std::pair<int, std::string>& c) { return !IsPassword(c.first); });
  // Collects one line per password change, printed only after the file has been written.
  std::string where;
  for (const auto& c : changes) {
    int kept = 0;
    if (IsPassword(c.first)) {
      // SetPasswordOption returns a negative value on failure, 1 when the keyring holds the
      // password, and otherwise the options file holds it.
      kept = SetPasswordOption(*options, c.first, c.second, scope);
    } else if (options->SetSODataToMemoryPinPoint(c.first, c.second) != 0) {
      kept = -1;
    }
    // Reloading from the file drops every change already applied in memory by this run before
    // failing.
    if (kept < 0) {
      CliErr(std::string(options->GetErrMsg().GetLastMsg()) + "\n");
      options->GetSODataFromFileToMemory();  // nothing half-applied stays in memory
      return EXIT_FAILED;
    }
    if (!IsPassword(c.first)) continue;
    const std::string name = std::to_string(c.first) + " (" + GetSystemOptionDefault(c.first).name + ")";
    if (c.second.empty()) {
      where += name + " のパスワードを消しました\n";
    } else if (kept == 1) {
      where += name + " のパスワードはキーリングに保存しました\n";
    } else {
      where += name + " のパスワードはオプションファイル（所有者だけが読めます）に保存しました\n";
    }
  }
  // Nothing reaches the options file until every change has been applied in memory.
  if (options->WriteSODataFromMemoryToFile() != 0) {
    CliErr(std::string(options->GetErrMsg().GetLastMsg()) + "\n");
    return EXIT_FAILED;
  }
  CliOut(where);
  return EXIT_DONE;
}

}  // namespace

// Entry point for the options group: the first word picks get or set.
int RunOptionsGroup(CliContext& ctx, const std::vector<std::string>& in) {
  std::vector<std::string> args = in;
  if (args.empty() || CliWantsHelp(args)) {
    CliOut(kUsage);
    return args.empty() ? EXIT_USAGE : EXIT_DONE;
  }
  const std::string sub = args[0];
  args.erase(args.begin());
  // Every "--" word, which main passes on, is removed so it is not read as an element name.
  args.erase(std::remove(args.begin(), args.end(), "--"), args.end());
  if (sub == "get") return Get(ctx, args);
  if (sub == "set") return Set(ctx, args);
  return CliUsageError("options の不明なサブコマンドです: " + sub);
}
