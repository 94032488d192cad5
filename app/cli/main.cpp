// kestrel-cli: Lorwen's headless command line for terminals, cron and
// systemd.
//
//   kestrel-cli [-e MARKER] [--yes|--no] [--format=tsv|json|text] GROUP SUBCOMMAND ...
//
// The global options may stand anywhere before a "--"; everything else is
// handed to the group. Exit codes: 0 done, 1 failed, 2 usage, 3 cancelled,
// 4 environment in use by another process.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cli/cli_command.h"
#include "cli/terminal_prompts.h"
#include "lorwen_version.h"
#include "platform/terminal.h"
#include "engine/send_journal.h"
#include "shell/environment_session.h"
#include "shell/program_ini.h"
#include "shell/progress_sink.h"

namespace {

// Progress lines on stderr, only when a person watches it.
class TerminalProgress : public ProgressSink {
 public:
  // Prints each non-empty line once, suppressing repeats of the same text; an empty text resets
  // last_, so the same line after a blank is printed again.
  void SetLine(int line, const std::string& text) override {
    (void)line;
    if (!text.empty() && text != last_) CliErr(text + "\n");
    last_ = text;
  }
  // The range used by SetValue; a high not above low disables percentage output.
  void SetRange(int64_t low, int64_t high) override { low_ = low, high_ = high; }
  void SetValue(int64_t value) override {
    if (high_ <= low_) return;
    // Scales the value into 0-100; for low 0, high 200 and value 50 the result is 25.
    int percent = static_cast<int>((value - low_) * 100 / (high_ - low_));
    // Prints only when the tens digit changes, so from 25 after 0 it prints, but 29 after 25 does
    // not.
    if (percent / 10 != shown_ / 10) {
      shown_ = percent;
      CliErr("  " + std::to_string(percent) + "%\n");
    }
  }

 private:
  // Last text passed to SetLine, used to drop repeats.
  std::string last_;
  int64_t low_ = 0, high_ = 0;
  // Last printed percentage, compared by tens.
  int shown_ = 0;
};

// Objects that live for one program run; ctx.opaque points at it so OpenEnvironment can reach the
// shared session.
struct MainState {
  std::unique_ptr<ProgramIni> program_ini;
  std::unique_ptr<TerminalPrompts> prompts;
  std::unique_ptr<EnvironmentSession> session;
  std::unique_ptr<TerminalProgress> progress;
};

// The context's open callback: checks the marker and returns the shared session, reopening it only
// when needed; on failure it sets exit_code and returns nullptr.
EnvironmentSession* OpenEnvironment(CliContext& ctx, bool read_only, int* exit_code) {
  MainState& state = *static_cast<MainState*>(ctx.opaque);
  int dummy;
  // Lets callers pass a null exit_code without every assignment below having to test for it.
  if (exit_code == nullptr) exit_code = &dummy;
  EnvironmentSession& session = *state.session;
  if (ctx.marker.empty()) {
    CliErr("環境が指定されていません。-e で環境ファイル（.env）を指定するか、env create で環境を作成してください\n");
    *exit_code = EXIT_FAILED;
    return nullptr;
  }
  const std::string marker = AbsolutePath(ctx.marker);
  // Reuses the open session when the marker is the same and either read-only access is wanted or
  // the session is already writable; a read-only session asked for write access is reopened
  // exclusively.
  if (session.IsOpen() && session.MarkerPath() == marker && (read_only || !session.IsReadOnly())) {
    return &session;
  }
  int r = session.Open(marker, state.progress.get(),
                       read_only ? EnvironmentSession::OPEN_READ_ONLY : EnvironmentSession::OPEN_EXCLUSIVE);
  if (r == 1) return &session;
  *exit_code = r == EnvironmentSession::OPEN_IN_USE ? EXIT_IN_USE : EXIT_FAILED;
  return nullptr;
}

void PrintUsage() {
  std::string text =
      "使い方: kestrel-cli [-e 環境ファイル] [--yes|--no] [--format=text|tsv|json] グループ サブコマンド ...\n"
      "\n"
      "  -e MARKER       環境ファイル（.env）。省略時は最近使った環境\n"
      "  --yes / --no    質問にすべて「はい」/「いいえ」で答える\n"
      "                  （端末がなく指定もないときは既定の答えを選び、そのことを表示します）\n"
      "  --format=F      結果の形式: text（既定）、tsv、json\n"
      "  --help          この説明（グループの後に置くとそのグループの説明）\n"
      "  --version       版を表示\n"
      "\nグループ:\n";
  for (const CliGroup* g = kCliGroups; g->name != nullptr; ++g) {
    std::string name = g->name;
    // Pads or cuts each group name to 14 characters so the summaries line up in one column.
    name.resize(14, ' ');
    text += "  " + name + g->summary + "\n";
  }
  text +=
      "\n終了コード: 0 完了、1 失敗、2 使い方の誤り、3 取り消し、4 環境が他のプログラムで使用中\n";
  CliOut(text);
}

}  // namespace

// Parses global options, picks the group, builds the shared state and runs the group, then closes
// the session and turns a failed close into a failed command.
int main(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    std::string sjis;
    // Every argument is converted to Shift-JIS first; one that cannot be converted stops the
    // program with a usage error before any option is read.
    if (!CliArgToSjis(argv[i], &sjis)) {
      return CliUsageError("Shift-JISで表せない文字を含む引数があります");
    }
    args.push_back(sjis);
  }

  CliContext ctx;
  bool help = false;
  std::string group_name;
  std::vector<std::string> rest;
  {
    // Global options anywhere before "--"; the first other word names the
    // group; --help before the group is the program's, after it the
    // group's.
    bool options_end = false;
    for (size_t i = 0; i < args.size(); ++i) {
      const std::string& a = args[i];
      if (options_end) {
        rest.push_back(a);
        continue;
      }
      if (a == "--") {
        options_end = true;
        // "--" is passed on to the group as well, so group code sees where options end.
        rest.push_back(a);
      } else if (a == "--version") {
        CliOut(std::string("kestrel-cli ") + LORWEN_VERSION_STRING + "\n");
        return EXIT_DONE;
      } else if (a == "--yes") {
        ctx.yes = true;
      } else if (a == "--no") {
        ctx.no = true;
      } else if (a == "-e" || a == "--env" || a == "--format") {
        if (i + 1 >= args.size()) return CliUsageError(a + " の値がありません");
        std::string v = args[++i];
        if (a == "--format") {
          rest.push_back("--format=" + v);
        } else {
          ctx.marker = v;
        }
      } else if (a.compare(0, 3, "-e=") == 0) {
        ctx.marker = a.substr(3);
      } else if (a.compare(0, 6, "--env=") == 0) {
        ctx.marker = a.substr(6);
      } else if (a.compare(0, 9, "--format=") == 0) {
        rest.push_back(a);
      } else if ((a == "--help" || a == "-h") && group_name.empty()) {
        help = true;
      } else if (group_name.empty() && !a.empty() && a[0] != '-') {
        group_name = a;
      } else {
        rest.push_back(a);
      }
    }
    // --format is global; the last one given wins.
    std::string format;
    if (CliTakeOption(&rest, "--format", &format) != 0) {
      if (format == "text") {
        ctx.format = CliFormat::kText;
      } else if (format == "tsv") {
        ctx.format = CliFormat::kTsv;
      } else if (format == "json") {
        ctx.format = CliFormat::kJson;
      } else {
        return CliUsageError("--format は text、tsv、json のいずれかです");
      }
    }
  }
  if (ctx.yes && ctx.no) return CliUsageError("--yes と --no は同時に指定できません");
  if (group_name.empty()) {
    PrintUsage();
    return help ? EXIT_DONE : EXIT_USAGE;
  }
  const CliGroup* group = nullptr;
  for (const CliGroup* g = kCliGroups; g->name != nullptr; ++g) {
    // Scans the whole table without stopping, so with duplicate names the last entry wins.
    if (group_name == g->name) group = g;
  }
  if (group == nullptr) return CliUsageError("不明なグループです: " + group_name);
  // A --help given before the group still reaches the group, as its first argument.
  if (help) rest.insert(rest.begin(), "--help");

  MainState state;
  state.program_ini.reset(new ProgramIni());
  state.program_ini->LoadRecentList();
  // Without -e the most recently used environment is chosen; if that is empty too, OpenEnvironment
  // reports the missing environment.
  if (ctx.marker.empty()) ctx.marker = state.program_ini->MostRecent();
  // Questions are asked only when both stdin and stderr are terminals; otherwise TerminalPrompts
  // gets interactive false.
  const bool interactive = StreamIsTerminal(stdin) && StreamIsTerminal(stderr);
  state.prompts.reset(new TerminalPrompts(
      ctx.yes ? TerminalPrompts::ALWAYS_YES : ctx.no ? TerminalPrompts::ALWAYS_NO : TerminalPrompts::ASK, stdin,
      interactive));
  SetUserPrompt(state.prompts.get());
  // Progress stays null when stderr is not a terminal, and OpenEnvironment passes that null on to
  // the session.
  if (StreamIsTerminal(stderr)) state.progress.reset(new TerminalProgress());
  state.session.reset(new EnvironmentSession(*state.prompts, *state.program_ini));
  InstallSendJournalRecovery(*state.session);
  ctx.prompts = state.prompts.get();
  ctx.open = &OpenEnvironment;
  ctx.opaque = &state;

  int code = group->run(ctx, rest);
  // The close steps: a dirty customer database is written; when that fails
  // the command has not done its work.
  if (state.session->IsOpen() && state.session->Close(false) != 1 && code == EXIT_DONE) code = EXIT_FAILED;
  // Destroys the session while the prompts and program ini it was built with are still alive and
  // before the global prompt is cleared.
  state.session.reset();
  SetUserPrompt(nullptr);
  return code;
}
