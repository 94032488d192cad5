// CommCycle: one send/receive cycle and the choice of the mails that are due.
//
// A cycle, automatic or manual, runs on one worker thread (StartCycle) or on
// the caller's thread (RunCycle, for the command line): optional dial-up,
// the receive run or the POP login before sending, the registration and
// refusal queues, then every due mail once, then the hang-up. Progress goes
// to a CommStatusSink; questions to Prompts (automatic cycles and unattended
// prompts never ask); time through a Clock.
//
// One cancel flag serves the whole cycle: Cancel() stops the step in
// progress and every later one. EndWindow() (the dial-up time window closed)
// stops sending with the mail left "R" for the next window; together with a
// cancel, cancel wins.
//
// A mail runs at most once per cycle, and mails open in an editor are never
// picked. A journal left by an interrupted send run is folded in before the
// cycle reads any mail.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/list_unsubscribe.h"
#include "platform/date_time.h"

class EnvManager;
class SystemOption;
class CDatabaseEdit;
class MailListViewer;
class CommStatusSink;
class Prompts;
class Clock;
class RemoteAccess;
class SendEngine;
class DialUpControl;

enum CommState {
  COMM_IDLE = 0,
  COMM_SEND_RECEIVE = 1,
  COMM_RECEIVE = 2,
  COMM_SEND = 3,
  COMM_AUTOMATIC = 4,
};

// The settings of KestrelT.ini a cycle reads (time-outs and pacing in
// milliseconds; 0 means the default) and LAST_UID.
class CycleSettings {
 public:
  virtual ~CycleSettings() = default;
  virtual int PopTimeoutBeforeConnect() { return 0; }
  virtual int PopTimeoutConnected() { return 0; }
  virtual int SmtpTimeoutBeforeConnect() { return 0; }
  virtual int SmtpTimeoutConnected() { return 0; }
  virtual int SendMailDelay() { return 0; }
  // The List-Unsubscribe header of the send runs (off by default).
  virtual ListUnsubscribeSettings ListUnsubscribe() { return ListUnsubscribeSettings(); }
  virtual std::string LastUid() { return std::string(); }
  virtual void SetLastUid(const std::string& uid) { (void)uid; }
};

class EnvironmentIni;
// CycleSettings read from the environment's KestrelT.ini each time they are
// needed (the user may change them between cycles); with a null ini every
// setting is its default.
class IniCycleSettings : public CycleSettings {
 public:
  explicit IniCycleSettings(EnvironmentIni* ini) : ini_(ini) {}
  int PopTimeoutBeforeConnect() override;
  int PopTimeoutConnected() override;
  int SmtpTimeoutBeforeConnect() override;
  int SmtpTimeoutConnected() override;
  int SendMailDelay() override;
  ListUnsubscribeSettings ListUnsubscribe() override;
  std::string LastUid() override;
  void SetLastUid(const std::string& uid) override;

 private:
  int Timeout(int protocol, bool before_connect);
  EnvironmentIni* ini_;
};

// The receive side as a cycle uses it; one object per cycle.
class CycleReceiver {
 public:
  virtual ~CycleReceiver() = default;
  // The receive run: 0 done, 1 cancelled, -1 failed.
  virtual int RunReceive(const std::string& lastUid, const std::atomic<int>* editingMail,
                         int dialogueTimeoutMs, int connectTimeoutMs) = 0;
  virtual std::string LastUid() = 0;
  // The POP login of a manual send: 0 done, other values failed or cancelled.
  virtual int PopBeforeSmtp(int connectTimeoutMs, int dialogueTimeoutMs) = 0;
  // The registration and refusal queues after a receive (never blocks when
  // `unattended`).
  virtual void AfterReceive(bool unattended) = 0;
  // Called from another thread when the cycle is cancelled: a socket call in
  // progress ends at once instead of at its time-out.
  virtual void Cancel() {}
};

struct CycleContext {
  EnvManager* env = nullptr;
  SystemOption* options = nullptr;
  CDatabaseEdit* db = nullptr;
  MailListViewer* list = nullptr;
  CommStatusSink* sink = nullptr;
  Prompts* prompts = nullptr;          // null: nobody can answer
  Clock* clock = nullptr;              // null: the program's clock
  CycleSettings* settings = nullptr;   // null: defaults
  RemoteAccess* remote = nullptr;      // null: no dial-up back end
  // Makes the receive side of a cycle; it must use `cancel` as its cancel
  // flag. Null: cycles do not receive (the receive step fails).
  std::function<std::unique_ptr<CycleReceiver>(std::atomic<int>* cancel, bool unattended)>
      makeReceiver;
  // The IDs of the mails open in an editor (may be unset).
  std::function<std::vector<int>()> editingMails;
  // Called on the worker when a cycle ends.
  std::function<void()> onCycleEnd;
};

// The due mail to send next: among the "V", "W", "A", "I" candidates whose
// reserved time is not later than `now` and that are not in `skip`, the one
// with the earliest reserved time (the one nearer the front among equals).
// -1 none, -2 no mail list.
int NextDueMail(MailListViewer* list, const DateTime& now, const std::set<int>& skip);
// The number of such mails; -1 without a mail list.
int CountDueMails(MailListViewer* list, const DateTime& now, const std::set<int>& skip);

// What a cycle did, for the command line.
struct CycleSummary {
  int dialResult = -3;
  int receiveResult = 0;  // or the POP login's
  std::vector<int> mailsRun;
  int lastSendResult = 0;
  bool cancelled = false;
};

class CommCycle {
 public:
  explicit CommCycle(CycleContext context);
  // Cancels a running cycle and waits for its worker.
  ~CommCycle();
  CommCycle(const CommCycle&) = delete;
  CommCycle& operator=(const CommCycle&) = delete;

  // Starts a cycle on a worker thread: 1 started, 0 refused (one runs).
  int StartCycle(int commState);
  // Runs a cycle on this thread; 0 when every step ended normally, -1
  // otherwise. Refused (-2) while another cycle runs.
  int RunCycle(int commState);
  // Waits for the worker.
  void Join();

  void Cancel();
  void EndWindow();
  // 0 idle, else the CommState of the running cycle. Thread-safe.
  int GetCommState() const { return commState_.load(); }
  int GetPhase() const { return phase_.load(); }
  CycleSummary Summary() const { return summary_; }

 private:
  int Work(int commState);
  void Status(const std::string& text);
  void SetPhase(int phase);
  void Wait(int ms);
  std::set<int> Editing() const;

  CycleContext ctx_;
  std::thread worker_;
  std::atomic<int> commState_{COMM_IDLE};
  std::atomic<int> phase_{10};
  std::atomic<int> cancel_{0};
  std::atomic<int> windowEnded_{0};
  std::atomic<int> editingMail_{-1};
  // The engines of the running cycle, for Cancel and EndWindow.
  std::mutex engineMutex_;
  SendEngine* send_ = nullptr;
  CycleReceiver* receiver_ = nullptr;  // while the receive step runs
  CycleSummary summary_;
};
