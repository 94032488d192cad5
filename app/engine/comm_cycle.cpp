/*
 * Runs one communication cycle (dial, receive or POP login, send every due mail, hang up) and
 * picks which mail is due next. StartCycle and RunCycle both claim the cycle by moving commState_
 * from idle, then call Work, which walks the steps in order and puts commState_ back to idle at
 * the end. Work publishes its send engine and receiver through send_ and receiver_ under
 * engineMutex_, so Cancel and EndWindow on another thread can reach them. IniCycleSettings rereads
 * the ini on every call.
 */
#include "engine/comm_cycle.h"

#include "customers/database_edit.h"
#include "engine/comm_status_sink.h"
#include "engine/dial_up_control.h"
#include "engine/send_engine.h"
#include "engine/send_journal.h"
#include "mailstore/mail_list_viewer.h"
#include "shell/clock.h"
#include "shell/environment_ini.h"
#include "shell/prompts.h"
#include "storage/system_option.h"

namespace {

// Stands in for a POP time-out that is 0 or negative, in milliseconds.
constexpr int kDefaultPopTimeoutMs = 90000;

// Any value of 0 or below falls back: OrDefault(0, 90000) gives 90000, and OrDefault(30000, 90000)
// gives 30000.
int OrDefault(int value, int fallback) { return value > 0 ? value : fallback; }

// With null options the result is empty, so comparing it with "Y" is false.
std::string Option(SystemOption* options, int index) {
  std::string v;
  if (options != nullptr) options->GetSODataFromMemoryPinPoint(index, v);
  return v;
}

}  // namespace

// Scans the candidates from the back and replaces on an equal time (<=), so the front-most of
// equal times is kept. In the first cycle test, with 6 skipped and 5 not yet due, 4 (09:00) beats
// 3 (10:00). Once 4 is in skip, 3 is returned, and after that -1.
int NextDueMail(MailListViewer* list, const DateTime& now, const std::set<int>& skip) {
  if (list == nullptr) return -2;
  std::vector<MailSendListData> candidates;
  list->GetMailListForMailSend(candidates, "VWAI");
  int best = -1;
  DateTime bestTime;
  // From the last to the first: an equal time nearer the front replaces.
  for (auto it = candidates.rbegin(); it != candidates.rend(); ++it) {
    if (skip.count(it->mailId) != 0) continue;
    // A candidate with an invalid reserved time is never due; the bound is inclusive, so a time
    // equal to now is due.
    if (!it->reserveDate.IsValid() || it->reserveDate > now) continue;
    if (best < 0 || it->reserveDate <= bestTime) {
      best = it->mailId;
      bestTime = it->reserveDate;
    }
  }
  return best;
}

// Applies the same filter as NextDueMail but counts the matches instead of picking one.
int CountDueMails(MailListViewer* list, const DateTime& now, const std::set<int>& skip) {
  if (list == nullptr) return -1;
  std::vector<MailSendListData> candidates;
  list->GetMailListForMailSend(candidates, "VWAI");
  int count = 0;
  for (const MailSendListData& c : candidates) {
    if (skip.count(c.mailId) == 0 && c.reserveDate.IsValid() && c.reserveDate <= now) ++count;
  }
  return count;
}

CommCycle::CommCycle(CycleContext context) : ctx_(std::move(context)) {}

// Cancels first so a running worker ends its current step quickly, then joins so the thread no
// longer uses this object when it is destroyed.
CommCycle::~CommCycle() {
  Cancel();
  Join();
}

void CommCycle::Join() {
  // A thread that was never started, or was already joined, is not joinable, so a second call does
  // nothing.
  if (worker_.joinable()) worker_.join();
}

int CommCycle::StartCycle(int commState) {
  int idle = COMM_IDLE;
  // The compare-exchange succeeds only from COMM_IDLE, so only one cycle runs at a time. The state
  // stays claimed until Work's end.
  if (!commState_.compare_exchange_strong(idle, commState)) return 0;
  // The previous worker may still be finishing after it set the state to idle. Assigning a new
  // std::thread over a joinable one would terminate the program.
  Join();
  worker_ = std::thread([this, commState] { Work(commState); });
  return 1;
}

int CommCycle::RunCycle(int commState) {
  int idle = COMM_IDLE;
  // Same claim as StartCycle, but Work runs on the caller's thread and its result is returned.
  if (!commState_.compare_exchange_strong(idle, commState)) return -2;
  return Work(commState);
}

void CommCycle::Cancel() {
  cancel_.store(1);
  // The lock keeps Work from clearing or destroying the engines while they are being cancelled.
  std::lock_guard<std::mutex> lock(engineMutex_);
  if (send_ != nullptr) send_->Cancel();
  if (receiver_ != nullptr) receiver_->Cancel();
}

void CommCycle::EndWindow() {
  windowEnded_.store(1);
  std::lock_guard<std::mutex> lock(engineMutex_);
  // Only during the send loop does the window end go to the send engine alone; that lets the
  // engine stop between mails.
  if (phase_.load() == PHASE_SENDING && send_ != nullptr) {
    send_->EndWindow();
  } else {
    // Outside the send loop the end of the window stops the cycle like a
    // cancel.
    cancel_.store(1);
    if (send_ != nullptr) send_->Cancel();
    if (receiver_ != nullptr) receiver_->Cancel();
  }
}

void CommCycle::Status(const std::string& text) {
  if (ctx_.sink != nullptr) ctx_.sink->StatusText(text);
}

void CommCycle::SetPhase(int phase) {
  phase_.store(phase);
  if (ctx_.sink != nullptr) ctx_.sink->Phase(phase);
}

// Uses the context's clock when one is given, otherwise the program clock, and passes the cancel
// flag to Sleep.
void CommCycle::Wait(int ms) { (ctx_.clock != nullptr ? *ctx_.clock : ProgramClock()).Sleep(ms, &cancel_); }

// Without an editingMails callback the set is empty, so every mail may be picked.
std::set<int> CommCycle::Editing() const {
  std::set<int> ids;
  if (ctx_.editingMails) {
    for (int id : ctx_.editingMails()) ids.insert(id);
  }
  return ids;
}

// Returns 0 only when dialing, receiving or logging in, and every send ended normally; any other
// outcome makes it -1.
int CommCycle::Work(int commState) {
  // Both flags and the summary are reset here, so a Cancel issued before Work starts does not
  // carry into this cycle.
  cancel_.store(0);
  windowEnded_.store(0);
  summary_ = CycleSummary();
  Clock& clock = ctx_.clock != nullptr ? *ctx_.clock : ProgramClock();
  // Automatic cycles never ask: nobody is there to answer.
  bool unattended = commState == COMM_AUTOMATIC || ctx_.prompts == nullptr || ctx_.prompts->Unattended();
  Prompts* prompts = unattended ? nullptr : ctx_.prompts;
  CycleSettings defaults;
  CycleSettings& settings = ctx_.settings != nullptr ? *ctx_.settings : defaults;

  // The send engine is a local object. This is why send_ must be cleared under the lock at the
  // end, before the engine is destroyed.
  SendEngine send(ctx_.env, ctx_.options, ctx_.db, ctx_.list, ctx_.sink, prompts, ctx_.clock);
  {
    std::lock_guard<std::mutex> lock(engineMutex_);
    send_ = &send;
  }
  DialUpControl dial(ctx_.options, ctx_.remote, ctx_.sink, prompts, ctx_.clock, &cancel_);
  int result = 0;

  if (ctx_.sink != nullptr) {
    ctx_.sink->CycleStart();
    ctx_.sink->MailId(-1);
  }
  CErrMsg journalErr;
  // A journal left by an interrupted send is folded in before any mail is read. A failure is only
  // shown as status and the cycle goes on.
  if (ReplayAllSendJournals(ctx_.env, ctx_.options, ctx_.db, ctx_.list, &journalErr) < 0) {
    Status(journalErr.GetLastMsg());
  }

  if (commState == COMM_AUTOMATIC) {
    SetPhase(PHASE_AUTO_DIAL);
    dial.SetMode(DIAL_AUTOMATIC);
  } else {
    SetPhase(PHASE_MANUAL_DIAL);
    dial.SetMode(DIAL_MANUAL);
  }
  int dialed = dial.Dial();
  summary_.dialResult = dialed;
  // Only these dial results go on to receive and send. In the tests, -6 (line already up) still
  // receives, while 2 (failed), -5 (outside the window) and -2 (no keyring password) end the cycle
  // with -1.
  bool transfer = dialed == 0 || dialed == -3 || dialed == -4 || dialed == -6;
  if (!transfer) result = -1;

  if (transfer) {
    bool sendAllowed = false;
    if (cancel_.load() != 0) {
      Status("キャンセルしました");
      Wait(500);
    } else {
      std::unique_ptr<CycleReceiver> receiver;
      if (ctx_.makeReceiver) receiver = ctx_.makeReceiver(&cancel_, unattended);
      {
        std::lock_guard<std::mutex> lock(engineMutex_);
        receiver_ = receiver.get();
      }
      // Read before the cancel check is done with, so both time-outs are fixed for the whole
      // receive step.
      int popBefore = OrDefault(settings.PopTimeoutBeforeConnect(), kDefaultPopTimeoutMs);
      int popConnected = OrDefault(settings.PopTimeoutConnected(), kDefaultPopTimeoutMs);
      std::set<int> editing = Editing();
      // Only the lowest editing id reaches the receiver, through the atomic; -1 means none is
      // open.
      editingMail_.store(editing.empty() ? -1 : *editing.begin());
      int received = -1;
      // A send-only cycle does the POP login instead of a receive run. Each call passes the two
      // time-outs in the order its interface declares.
      if (commState == COMM_SEND) {
        SetPhase(PHASE_POP_BEFORE_SMTP);
        // Without a makeReceiver the result is -1, which blocks sending.
        received = receiver != nullptr ? receiver->PopBeforeSmtp(popBefore, popConnected) : -1;
      } else {
        SetPhase(PHASE_RECEIVING);
        if (receiver != nullptr) {
          received = receiver->RunReceive(settings.LastUid(), &editingMail_, popConnected, popBefore);
          // The receiver's UID is saved after every run, whatever RunReceive returned, so the next
          // cycle starts from it.
          settings.SetLastUid(receiver->LastUid());
          receiver->AfterReceive(unattended);
        }
      }
      {
        std::lock_guard<std::mutex> lock(engineMutex_);
        // Cleared before the unique_ptr goes out of scope at the end of this block, so Cancel
        // never reaches a destroyed receiver.
        receiver_ = nullptr;
      }
      summary_.receiveResult = received;
      if (received != 0) result = -1;
      // Sending happens only when the receive or login returned 0.
      sendAllowed = received == 0;
    }

    if (sendAllowed) {
      if (cancel_.load() != 0) {
        Status("キャンセルしました");
        Wait(500);
      } else if (commState != COMM_RECEIVE) {
        SetPhase(PHASE_SENDING);
        send.SetTimeouts(settings.SmtpTimeoutBeforeConnect(), settings.SmtpTimeoutConnected());
        send.SetDelay(settings.SendMailDelay());
        send.SetListUnsubscribe(settings.ListUnsubscribe());
        // A mail runs once per cycle; mails open in an editor never.
        std::set<int> skip = Editing();
        // The loop ends on cancel, on the end of the window, when no mail is due, or on the first
        // failed send. The clock is reread each time, so mails that become due mid-cycle are
        // picked up.
        for (;;) {
          if (cancel_.load() != 0 || send.WindowEnded()) break;
          int mail = NextDueMail(ctx_.list, clock.Now(), skip);
          if (mail < 0) break;
          // The mail is added to skip before it runs. A run that leaves the mail still due, for
          // example "R" with a new time, cannot be picked again in this cycle.
          skip.insert(mail);
          summary_.mailsRun.push_back(mail);
          if (ctx_.sink != nullptr) {
            ctx_.sink->Total(0);
            ctx_.sink->Processed(0);
            ctx_.sink->MailId(mail);
          }
          int sent = send.RunSend(mail);
          summary_.lastSendResult = sent;
          // A run that succeeded but whose result could not be saved counts as a failure (-14).
          if (send.SaveSendResult(1) != 0 && sent == 0) sent = -14;
          if (sent != 0) {
            result = -1;
            break;
          }
        }
        if (cancel_.load() != 0) {
          Status("キャンセルしました");
          Wait(500);
        }
      }
    }
  }

  // Only a line this cycle dialed itself is hung up; a line that was already active (-6) stays up.
  if (dialed == 0) {
    if (commState == COMM_AUTOMATIC) {
      // Automatic cycles hang up only when option 74 is "Y". A 0 from HangUp is treated as failure
      // here.
      if (Option(ctx_.options, 74) == "Y") {
        SetPhase(PHASE_AUTO_DIAL);
        if (dial.HangUp() == 0) {
          Status(
              "ダイアルアップの切断に失敗しました\r\n手動で切断をしないと、課金が続く場合があります\r\n"
              "確認の上、必要な場合は手動で切断をしてください");
        }
      }
    } else {
      SetPhase(PHASE_MANUAL_DIAL);
      // With no one to ask, the answer defaults to yes, so unattended manual cycles hang up.
      int answer = IDYES;
      if (prompts != nullptr) {
        answer = prompts->MessageBox("ダイアルアップ接続を切断しますか？", "ダイアルアップ切断確認",
                                     MB_YESNO | MB_ICONINFORMATION);
      }
      if (answer == IDYES && dial.HangUp() == 0) {
        if (prompts != nullptr) {
          prompts->MessageBox("ダイアルアップの切断に失敗しました", "ダイアルアップ切断失敗",
                              MB_OK | MB_ICONWARNING);
        } else {
          Status("ダイアルアップの切断に失敗しました");
        }
      }
    }
  }

  summary_.cancelled = cancel_.load() != 0;
  {
    std::lock_guard<std::mutex> lock(engineMutex_);
    send_ = nullptr;
  }
  SetPhase(PHASE_IDLE);
  if (ctx_.sink != nullptr) ctx_.sink->CycleEnd();
  // Set back to idle before onCycleEnd runs, so GetCommState reads 0 inside the callback.
  commState_.store(COMM_IDLE);
  if (ctx_.onCycleEnd) ctx_.onCycleEnd();
  return result;
}

// Loads both time-outs of the protocol and returns one of them. A null ini gives 0, which Work
// turns into 90000 for POP.
int IniCycleSettings::Timeout(int protocol, bool before_connect) {
  if (ini_ == nullptr) return 0;
  int before = 0;
  int connected = 0;
  ini_->LoadTimeouts(static_cast<EnvironmentIni::Protocol>(protocol), &before, &connected);
  return before_connect ? before : connected;
}

int IniCycleSettings::PopTimeoutBeforeConnect() { return Timeout(EnvironmentIni::POP, true); }
int IniCycleSettings::PopTimeoutConnected() { return Timeout(EnvironmentIni::POP, false); }
int IniCycleSettings::SmtpTimeoutBeforeConnect() { return Timeout(EnvironmentIni::SMTP, true); }
int IniCycleSettings::SmtpTimeoutConnected() { return Timeout(EnvironmentIni::SMTP, false); }
int IniCycleSettings::SendMailDelay() { return ini_ != nullptr ? ini_->LoadSendDelay() : 0; }
ListUnsubscribeSettings IniCycleSettings::ListUnsubscribe() {
  ListUnsubscribeSettings s;
  // While the setting is off, the key is never loaded. The test shows no key exists until the
  // first enabled cycle.
  if (ini_ == nullptr || !ini_->LoadListUnsubscribe()) return s;
  s.enabled = true;
  s.url_template = ini_->LoadListUnsubscribeUrl();
  s.key = ini_->LoadUnsubscribeKey(true);
  return s;
}

std::string IniCycleSettings::LastUid() { return ini_ != nullptr ? ini_->LoadLastUid() : std::string(); }

void IniCycleSettings::SetLastUid(const std::string& uid) {
  if (ini_ != nullptr) ini_->SaveLastUid(uid);
}
