// kestrel-cli receive | queue show|register|discard
//
// receive   one receive run: new mail is fetched and applied, LAST_UID is
//           stored, then the queued refusals are applied and printed; the
//           registrations stay queued for `queue`. SIGINT or SIGTERM cancels
//           the run (what was applied so far is kept).
// queue     the queued registration requests: show them, register rows as
//           customers (asks before writing over an existing customer), or
//           discard rows (asks; --yes answers every question yes).
//
// Status goes to stderr, results to stdout.
#include <signal.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include "cli/cli_command.h"
#include "cli/cli_service_support.h"
#include "engine/auto_registration.h"
#include "engine/comm_status_sink.h"
#include "engine/receive_engine.h"
#include "engine/send_journal.h"
#include "shell/environment_ini.h"
#include "shell/environment_session.h"
#include "shell/prompts.h"

namespace {

const char* kReceiveUsage = "usage: kestrel-cli [-e MARKER] receive\n";

const char* kQueueUsage =
    "usage: kestrel-cli [-e MARKER] queue COMMAND ...\n"
    "  show [--format tsv|json]     the queued registration requests, numbered from 1\n"
    "  register N...|--all          registers the rows as customers (asks before\n"
    "                               writing over a customer with the same address)\n"
    "  discard N...|--all           discards the rows (asks; --yes)\n";

std::atomic<int> g_cancel{0};

void OnSignal(int) { g_cancel.store(1); }

class ReceiveSink : public CommStatusSink {
 public:
  void StatusText(const std::string& text) override { CliErr(text + "\n"); }
  void Category(int category) override { ++counts[category]; }
  std::map<int, int> counts;
};

int Receive(CliContext& ctx, const std::vector<std::string>& args) {
  if (CliWantsHelp(args)) {
    CliOut(kReceiveUsage);
    return EXIT_DONE;
  }
  if (!args.empty()) return CliUsageError("receive takes no arguments");
  int code = EXIT_FAILED;
  EnvironmentSession* s = ctx.open(ctx, false, &code);
  if (s == nullptr) return code;
  EnvManager* env = s->GetEnvManager();
  SystemOption* options = s->GetSystemOption();
  CDatabaseEdit* db = s->GetDatabaseEdit();
  MailListViewer* list = s->GetMailListViewer();
  EnvironmentIni* ini = s->GetEnvironmentIni();

  struct sigaction action = {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  struct sigaction old_int, old_term;
  sigaction(SIGINT, &action, &old_int);
  sigaction(SIGTERM, &action, &old_term);

  ReceiveSink sink;
  ReceiveEngine engine(env, options, db, list, &sink, ctx.prompts, nullptr);
  engine.SetCancelFlag(&g_cancel);
  engine.SetBeforeTouchMail([env, options, db, list](int mail_id) {
    CErrMsg err;
    return ReplaySendJournal(env, options, db, list, mail_id, &err) < 0 ? -1 : 0;
  });
  // A signal only sets the flag; this watcher makes the engine end a socket
  // call in progress at once instead of at its time-out.
  std::atomic<bool> done{false};
  std::thread watcher([&] {
    while (!done.load()) {
      if (g_cancel.load() != 0) {
        engine.Cancel();
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });

  int before = 0, connected = 0;
  if (ini != nullptr) ini->LoadTimeouts(EnvironmentIni::POP, &before, &connected);
  const std::string last_uid = ini != nullptr ? ini->LoadLastUid() : std::string();
  int result = engine.RunReceive(last_uid, nullptr, connected, before);
  done.store(true);
  watcher.join();
  if (ini != nullptr) ini->SaveLastUid(engine.LastUid());

  CliOut("受信: " + std::to_string(engine.NewMessages()) + "通 (自動登録 " + std::to_string(sink.counts[1]) +
         "通, 自動受信拒否 " + std::to_string(sink.counts[2]) + "通, エラーメール " +
         std::to_string(sink.counts[3]) + "通, 開封通知 " + std::to_string(sink.counts[4]) + "通, 無関係 " +
         std::to_string(sink.counts[0]) + "通)\n");

  // Refusals are applied after every receive, whatever its result: what
  // earlier runs queued must not wait for a successful one.
  AutoRegistration queues(env, options, db, ctx.prompts, nullptr);
  RefusalOutcome outcome;
  if (queues.ApplyRefusalQueue(&outcome) < 0) {
    CliErr(std::string(queues.GetErrMsg().GetLastMsg()) + "\n");
    result = -1;
  } else if (!outcome.addresses.empty()) {
    CliOut("下記のメールアドレスは、受信拒否メールを受信した為、以後、DMを送ることはできません\n");
    CliOut(outcome.text + "\n");
  }
  std::vector<std::vector<std::string>> rows;
  int waiting = queues.LoadRegistrations(&rows);
  if (waiting > 0)
    CliOut("未処理の自動登録メールが" + std::to_string(waiting) + "件あります (kestrel-cli queue show)\n");

  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGTERM, &old_term, nullptr);
  if (result == 1) return EXIT_CANCELLED;
  return result == 0 ? EXIT_DONE : EXIT_FAILED;
}

// Row numbers (1-based) or --all into 0-based indices of `count` rows.
int Selection(std::vector<std::string> args, int count, std::vector<int>* rows) {
  if (CliTakeFlag(&args, "--all")) {
    if (!args.empty()) return CliUsageError("--all takes no row numbers");
    for (int i = 0; i < count; ++i) rows->push_back(i);
    return EXIT_DONE;
  }
  if (args.empty()) return CliUsageError("name the rows (numbers from `queue show`) or --all");
  for (const std::string& a : args) {
    int n = 0;
    if (!CliParseInt(a, &n) || n < 1 || n > count) return CliUsageError("no such row: " + a);
    rows->push_back(n - 1);
  }
  return EXIT_DONE;
}

int Queue(CliContext& ctx, std::vector<std::string> args) {
  if (CliWantsHelp(args) || args.empty()) {
    CliOut(kQueueUsage);
    return args.empty() ? EXIT_USAGE : EXIT_DONE;
  }
  const std::string command = args[0];
  args.erase(args.begin());
  if (command != "show" && command != "register" && command != "discard")
    return CliUsageError("unknown queue command: " + command);
  if (command == "show" && !args.empty()) return CliUsageError("show takes no arguments");

  int code = EXIT_FAILED;
  EnvironmentSession* s = ctx.open(ctx, command == "show", &code);
  if (s == nullptr) return code;
  AutoRegistration queues(s->GetEnvManager(), s->GetSystemOption(), s->GetDatabaseEdit(), ctx.prompts,
                          nullptr);
  std::vector<std::vector<std::string>> queued;
  if (queues.LoadRegistrations(&queued) < 0) {
    CliErr(std::string(queues.GetErrMsg().GetLastMsg()) + "\n");
    return EXIT_FAILED;
  }

  if (command == "show") {
    std::vector<std::vector<std::string>> rows;
    for (size_t i = 0; i < queued.size(); ++i) {
      const auto& q = queued[i];
      rows.push_back({std::to_string(i + 1), q[1], q[2], q[3], q[6], q[21]});
    }
    CliPrintTable(ctx.format, {"row", "email", "family_name", "given_name", "company", "dm"}, rows);
    return EXIT_DONE;
  }

  std::vector<int> rows;
  int usage = Selection(args, static_cast<int>(queued.size()), &rows);
  if (usage != EXIT_DONE) return usage;
  int done;
  if (command == "register") {
    Prompts* prompts = ctx.prompts;
    done = queues.Register(rows, [prompts](const RegistrationConflict& c) {
      // The conflict window's choice, as a question.
      const std::string text = c.heading + "\r\n" + c.explanation + "\r\n\r\n既存の個人情報に上書きしますか？";
      return prompts != nullptr &&
             prompts->MessageBox(text.c_str(), "同じメールアドレスが個人情報に存在します",
                                 MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
    });
  } else {
    done = queues.Discard(rows);
  }
  if (done < 0) {
    CliErr(std::string(queues.GetErrMsg().GetLastMsg()) + "\n");
    return EXIT_FAILED;
  }
  CliOut(std::to_string(done) + "\n");
  return EXIT_DONE;
}

}  // namespace

int RunReceiveGroup(CliContext& ctx, const std::vector<std::string>& args) { return Receive(ctx, args); }

int RunQueueGroup(CliContext& ctx, const std::vector<std::string>& args) { return Queue(ctx, args); }
