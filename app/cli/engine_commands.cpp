// kestrel-cli send | cycle | tick --at "<date time>" | run
//
// send   a manual send (POP login before sending, then every due mail)
// cycle  a manual send and receive
// tick   one timer tick at the given local time: an automatic cycle with
//        the dial-up rules when a ten-minute slot starts and a mail is due
//        (for tests and cron); "now" is that time for the whole command
// run    the timer loop until SIGTERM or SIGINT; the first signal cancels
//        the running cycle and the program exits once it has ended and
//        everything is saved (a second signal does the same at once);
//        --at "<date time>" starts its clock at that time (for tests)
//
// Progress goes to stderr. Automatic cycles and `run` never ask anything.
#include <signal.h>
#include <time.h>

#include <atomic>
#include <memory>

#include "cli/cli_command.h"
#include "engine/comm_cycle.h"
#include "engine/comm_status_sink.h"
#include "engine/cycle_receiver.h"
#include "engine/network_timer.h"
#include "engine/remote_access.h"
#include "shell/clock.h"
#include "shell/environment_ini.h"
#include "shell/environment_session.h"
#include "shell/prompts.h"
#include "storage/date_utils.h"

namespace {

class StderrSink : public CommStatusSink {
 public:
  void StatusText(const std::string& text) override { CliErr(text + "\n"); }
};

// The wall clock moved to start at a given time (tick --at).
class ShiftedClock : public Clock {
 public:
  explicit ShiftedClock(const DateTime& at) : at_(at), start_(time(nullptr)) {}
  DateTime Now() override { return at_.AddSeconds(static_cast<long long>(time(nullptr) - start_)); }
  bool Sleep(int ms, const std::atomic<int>* cancel) override { return system_.Sleep(ms, cancel); }

 private:
  DateTime at_;
  time_t start_;
  SystemClock system_;
};

std::atomic<int> g_signals{0};

void OnSignal(int) { g_signals.fetch_add(1); }

// Everything one engine command needs, made from the open environment.
struct EngineSetup {
  StderrSink sink;
  std::unique_ptr<IniCycleSettings> settings;
  NmcliRemoteAccess remote;
  std::unique_ptr<CommCycle> cycle;
};

void MakeCycle(EnvironmentSession* s, Prompts* prompts, Clock* clock, EngineSetup* setup) {
  setup->settings = std::make_unique<IniCycleSettings>(s->GetEnvironmentIni());
  CycleContext ctx;
  ctx.env = s->GetEnvManager();
  ctx.options = s->GetSystemOption();
  ctx.db = s->GetDatabaseEdit();
  ctx.list = s->GetMailListViewer();
  ctx.sink = &setup->sink;
  ctx.prompts = prompts;
  ctx.clock = clock;
  ctx.settings = setup->settings.get();
  ctx.remote = &setup->remote;
  CycleContext base = ctx;
  ctx.makeReceiver = [base](std::atomic<int>* cancel, bool unattended) {
    return MakeEngineReceiver(base, nullptr, cancel, unattended);
  };
  setup->cycle = std::make_unique<CommCycle>(ctx);
  CommCycle* cycle = setup->cycle.get();
  s->SetCycleMonitor([cycle] { return cycle->GetCommState(); });
}

int ExitOf(const CycleSummary& summary, int result) {
  if (summary.cancelled) return EXIT_CANCELLED;
  return result == 0 ? EXIT_DONE : EXIT_FAILED;
}

int Manual(CliContext& ctx, int commState) {
  int code = EXIT_FAILED;
  EnvironmentSession* s = ctx.open(ctx, false, &code);
  if (s == nullptr) return code;
  if (commState == COMM_SEND && NextDueMail(s->GetMailListViewer(), ProgramClock().Now(), {}) < 0) {
    CliErr("送信すべきメールが有りません\n");
    return EXIT_DONE;
  }
  EngineSetup setup;
  MakeCycle(s, ctx.prompts, nullptr, &setup);
  int result = setup.cycle->RunCycle(commState);
  CycleSummary summary = setup.cycle->Summary();
  s->SetCycleMonitor(nullptr);
  return ExitOf(summary, result);
}

// Reads `--at "<date time>"`: 1 with *at set, 0 when absent (only allowed
// when `optional`), -1 after a usage message.
int ParseAt(const std::vector<std::string>& args, bool optional, const char* usage, DateTime* at) {
  if (args.empty() && optional) return 0;
  if (args.size() != 2 || args[0] != "--at") {
    CliErr(usage);
    return -1;
  }
  *at = Convert_DateData2COleDateTime(args[1].c_str());
  if (!at->IsValid()) {
    CliErr("日時が正しくありません: " + args[1] + "\n");
    return -1;
  }
  return 1;
}

// Installs a clock that starts at `at` for the program and the library.
class ClockOverride {
 public:
  explicit ClockOverride(const DateTime& at) : clock_(at) {
    SetProgramClock(&clock_);
    DateTime::SetClockForTesting([this] { return clock_.Now(); });
  }
  ~ClockOverride() {
    DateTime::SetClockForTesting(nullptr);
    SetProgramClock(nullptr);
  }
  Clock* clock() { return &clock_; }

 private:
  ShiftedClock clock_;
};

int Tick(CliContext& ctx, const std::vector<std::string>& args) {
  DateTime at;
  if (ParseAt(args, false, "使い方: kestrel-cli tick --at \"YYYY/MM/DD hh:mm:ss\"\n", &at) < 0) return EXIT_USAGE;
  int code = EXIT_FAILED;
  EnvironmentSession* s = ctx.open(ctx, false, &code);
  if (s == nullptr) return code;
  ClockOverride clock(at);
  EngineSetup setup;
  MakeCycle(s, nullptr, clock.clock(), &setup);
  int result = 0;
  NetworkTimer::Hooks hooks;
  MailListViewer* list = s->GetMailListViewer();
  hooks.countDue = [list](const DateTime& now) { return CountDueMails(list, now, {}); };
  hooks.cycleRunning = [&setup] { return setup.cycle->GetCommState() != COMM_IDLE; };
  hooks.startCycle = [&setup, &result] { result = setup.cycle->RunCycle(COMM_AUTOMATIC); };
  NetworkTimer timer(s->GetSystemOption(), hooks);
  int started = timer.Tick(at);
  if (started == 0) CliErr("この時刻に開始する送受信はありません\n");
  CycleSummary summary = setup.cycle->Summary();
  s->SetCycleMonitor(nullptr);
  return started ? ExitOf(summary, result) : EXIT_DONE;
}

int Run(CliContext& ctx, const std::vector<std::string>& args) {
  DateTime at;
  int shifted = ParseAt(args, true, "使い方: kestrel-cli run [--at \"YYYY/MM/DD hh:mm:ss\"]\n", &at);
  if (shifted < 0) return EXIT_USAGE;
  std::unique_ptr<ClockOverride> clock;
  if (shifted == 1) clock = std::make_unique<ClockOverride>(at);
  int code = EXIT_FAILED;
  EnvironmentSession* s = ctx.open(ctx, false, &code);
  if (s == nullptr) return code;
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);

  EngineSetup setup;
  // Nobody answers a service: no prompts at all.
  MakeCycle(s, nullptr, nullptr, &setup);
  CommCycle* cycle = setup.cycle.get();
  MailListViewer* list = s->GetMailListViewer();
  NetworkTimer::Hooks hooks;
  hooks.countDue = [list](const DateTime& now) { return CountDueMails(list, now, {}); };
  hooks.cycleRunning = [cycle] { return cycle->GetCommState() != COMM_IDLE; };
  hooks.startCycle = [cycle] { cycle->StartCycle(COMM_AUTOMATIC); };
  hooks.endWindow = [cycle] { cycle->EndWindow(); };
  NetworkTimer timer(s->GetSystemOption(), hooks);
  CliErr("送受信タイマーを起動しました\n");

  bool cancelled = false;
  for (;;) {
    if (g_signals.load() > 0) {
      if (!cancelled) {
        cycle->Cancel();
        cancelled = true;
      }
      if (cycle->GetCommState() == COMM_IDLE || g_signals.load() > 1) break;
    } else {
      DateTime now = ProgramClock().Now();
      timer.WatchTick(now);
      timer.Tick(now);
    }
    ProgramClock().Sleep(1000, &g_signals);
  }
  cycle->Cancel();
  cycle->Join();
  s->SetCycleMonitor(nullptr);
  setup.cycle.reset();
  // The session's close saves a changed customer database.
  s->Close(false);
  CliErr("送受信タイマーを停止しました\n");
  return EXIT_DONE;
}

}  // namespace

int RunSendGroup(CliContext& ctx, const std::vector<std::string>& args) {
  (void)args;
  return Manual(ctx, COMM_SEND);
}

int RunCycleGroup(CliContext& ctx, const std::vector<std::string>& args) {
  (void)args;
  return Manual(ctx, COMM_SEND_RECEIVE);
}

int RunTickGroup(CliContext& ctx, const std::vector<std::string>& args) { return Tick(ctx, args); }

int RunRunGroup(CliContext& ctx, const std::vector<std::string>& args) { return Run(ctx, args); }
