// SendEngine: one send run delivers one mail to every recipient still
// pending for it, one individually merged message and one SMTP transaction
// (RFC 5321) per customer, and records each outcome.
//
// Sessions: by default each message has a connection of its own and the
// recipients go one by one in list order. SetMessagesPerSession lets one SMTP
// session carry that many transactions; a connection that dies under a
// reused session (dropped, timed out, 421) is replaced by a fresh one, and
// the recipient whose transaction it broke is tried once more on it when the
// server cannot have taken the message yet (the data had not been sent).
// SetSessions runs that many sessions at once, each taking the next
// recipient of the list; SetDomainPerMinute limits the messages per minute
// to each receiving domain (RecipientDispatcher), holding back the
// recipients of a domain that has used its minute while the others go on.
// With several sessions or a pace the history rows may come in another
// order than the list; nothing else changes.
//
// The cycle makes one engine per cycle and calls RunSend for each due mail,
// then SaveSendResult(1). Progress goes to the CommStatusSink; the six
// result-saving failures go to Prompts as message boxes, or as status lines
// when nobody can answer (Prompts::Unattended). All waits go through the
// Clock, so tests run them at zero.
//
// Durability: every handled recipient is appended to the mail's SendJournal
// before the next transaction of its session; checkpoints (every kCheckpointEvery
// recipients, growing with long lists so the cost stays linear, and at every
// end) fold it into the pending list, the history, the customer file and the
// mail-list row. A journal left by a crash is replayed before the run
// touches the mail. A killed process sends again at most the recipients
// that were in flight, one per session.
//
// Outcomes of one recipient:
//   accepted (2xx)              history "C", no longer pending
//   refused permanently (5xx)   history "W" while a retry is allowed, else
//                               "E", not pending and "DM送付可否" := "N"
//   refused temporarily (4xx)   nothing changes; the recipient stays
//                               pending and the mail ends "R"
//   5xx to MAIL FROM            the run ends; the mail ends "E"
//   connection or dialogue failure  the run ends; the mail ends "R" (on a
//                               reused session: a fresh connection first)
//
// Cancel and window-ended are atomic flags set from another thread (the
// cycle's window) and read between steps by every session; RunSend never
// clears them, so one cancel stops the whole cycle. Cancel wins when both
// are set. A failure that ends the run stops every session before its next
// recipient.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/list_unsubscribe.h"
#include "engine/send_journal.h"
#include "storage/err_msg.h"

class EnvManager;
class SystemOption;
class CDatabaseEdit;
class MailListViewer;
class MailWriter;
class ExtractResultDetail;
class HistoryListViewer;
class MailSend;
class CommStatusSink;
class Prompts;
class Clock;
class NamedMutex;

// Defaults of the SMTP time-outs; a configured 0 means these.
constexpr int kDefaultSmtpTimeoutMs = 60000;

class SendEngine {
 public:
  // Minimum number of recipients between two checkpoints.
  static constexpr int kCheckpointEvery = 2000;

  // Pointers are borrowed and must outlive the engine; sink, prompts and
  // clock may be null (nothing shown, no questions, the program's clock).
  SendEngine(EnvManager* env, SystemOption* options, CDatabaseEdit* db, MailListViewer* list,
             CommStatusSink* sink, Prompts* prompts, Clock* clock);
  // Folds an open journal into the files (the run's state is never lost).
  ~SendEngine();
  SendEngine(const SendEngine&) = delete;
  SendEngine& operator=(const SendEngine&) = delete;

  // Pacing and time-outs in milliseconds. Time-outs of 0 or less mean the
  // defaults (a silent server must not hang the cycle); a delay of 0 or
  // less means no wait.
  void SetDelay(int ms) { delay_ = ms > 0 ? ms : 0; }
  void SetTimeouts(int beforeConnectMs, int connectedMs);
  // Transactions per SMTP session (1, the default: a connection per
  // message); sessions at once (1 to kMaxSessions, default 1); messages per
  // minute to one receiving domain (0, the default: no limit). Values out of
  // range are brought into it.
  static constexpr int kMaxSessions = 8;
  void SetMessagesPerSession(int count) { messagesPerSession_ = count > 1 ? count : 1; }
  void SetSessions(int count) { sessions_ = count < 1 ? 1 : count > kMaxSessions ? kMaxSessions : count; }
  void SetDomainPerMinute(int count) { domainPerMinute_ = count > 0 ? count : 0; }
  // The List-Unsubscribe header of every message (list_unsubscribe.h).
  void SetListUnsubscribe(ListUnsubscribeSettings settings) { unsubscribe_ = std::move(settings); }

  // One run for `mailId`:
  //   0   ended normally, nothing to send, or only recipients refused
  //   -1  cancelled, window ended, or the preparation failed
  //   -2 / -3 / -4  reading the pending IDs / writing or re-reading them failed
  //   -5  the normal body is empty (14001)
  //   -10 reading a customer failed (the others were sent)
  //   -11 SMTP failure (connection, dialogue, a refused transaction)
  //   -12 / -13 writing the journal or the pending list / the history or
  //       customers failed
  //   -14 saving the mail-list row failed
  // Every negative end leaves the error flag set, so the row never becomes
  // "C" for a mail that was not sent.
  int RunSend(int mailId);
  // Writes the mail-list row: state "A" with `final` 0; with `final` 1 the
  // end state ("D", "R", "C" or "E"). 0, or -1 after a message.
  int SaveSendResult(int final);
  // Records one refused or accepted recipient in the history (state "C" or
  // "E"); 1 when a failed recipient waits for another attempt, else 0.
  int RecordRecipientResult(int customerId, const std::string& state, const std::string& messageId);
  // 0 may be sent; 1 deleted; 2 no such customer; 3 refuses direct mail.
  int IsExcluded(int customerId);
  // 1 when the customer's address is an ordinary (terminal type 0) address.
  int IsPcAddress(int customerId);

  // Also ends the SMTP call in progress at once (a silent server is not
  // waited for). Thread-safe.
  void Cancel();
  void EndWindow() { windowEnded_.store(1); }
  bool Cancelled() const { return cancel_.load() != 0; }
  bool WindowEnded() const { return windowEnded_.load() != 0; }

  int Total() const { return total_; }
  int Processed() const { return processed_; }
  int Succeeded() const { return succeeded_; }
  int Failed() const { return failed_; }
  int Skipped() const { return skipped_; }
  int ErrorFlag() const { return errorFlag_; }
  int RetryPending() const { return retryPending_; }
  int MailId() const { return mailId_; }
  CErrMsg& GetErrMsg() { return err_; }

 private:
  struct Session;
  class RecipientSource;
  int Prepare();
  int PreFilter(bool html);
  int PrepareBodies(bool html);
  int SendLoop(bool html, bool receipt);
  void SessionLoop(Session& session, RecipientSource& source, bool html, bool receipt);
  int SendOne(int customerId, bool html, bool receipt, Session& session);
  int Transact(Session& session, const std::string& address, const std::function<void(MailSend&)>& fill,
               bool* reusedConnection);
  int RecordResult(int customerId, const std::string& state, const std::string& messageId,
                   SendJournalRecord* record);
  int JournalAppend(const SendJournalRecord& record);
  int Checkpoint(bool reopen);
  void Status(const std::string& text);
  void Wait(int ms);
  void Box(const char* text, int variant);
  bool Stopped() const { return Cancelled() || WindowEnded(); }
  void ReleaseRun();

  EnvManager* env_;
  SystemOption* options_;
  CDatabaseEdit* db_;
  MailListViewer* list_;
  CommStatusSink* sink_;
  Prompts* prompts_;
  Clock* clock_;

  // Guards the run's shared state (files in memory, journal, counters,
  // err_, the status sink) against the other sessions.
  std::mutex runMutex_;
  // A failure ended the run: the other sessions stop too.
  std::atomic<bool> runStopped_{false};
  std::unique_ptr<MailWriter> writer_;
  // The mail's texts, read once per run: subjects and bodies per terminal
  // type (empty body: the normal one is used), and for an HTML mail its two
  // parts.
  std::vector<std::string> subjects_;
  std::vector<std::string> bodies_;
  std::string htmlPlain_;
  std::string htmlText_;
  std::unique_ptr<ExtractResultDetail> pending_;
  std::unique_ptr<HistoryListViewer> history_;
  // The mutex every history operation holds ("HISTORY_LIST_VIEWER_MUTEX").
  std::unique_ptr<NamedMutex> historyMutex_;
  SendJournal journal_;
  std::vector<int> removedSinceCheckpoint_;
  bool customersChanged_ = false;
  int sinceCheckpoint_ = 0;
  int checkpointEvery_ = kCheckpointEvery;

  int mailId_ = -1;
  int total_ = 0;
  int processed_ = 0;
  int succeeded_ = 0;
  int failed_ = 0;
  int skipped_ = 0;
  int historyRowsAtStart_ = -1;
  int errorCustomersAtStart_ = -1;
  int errorFlag_ = 0;
  int retryPending_ = 0;
  // A permanent refusal is waiting for its retry: the next attempt keeps
  // the resend interval (option 66).
  int refusalRetry_ = 0;
  // The run reached the end of its list (a cancel after that is no
  // interruption of this mail).
  bool finished_ = false;
  std::atomic<int> cancel_{0};
  std::atomic<int> windowEnded_{0};
  std::mutex smtpMutex_;               // guards activeSmtp_ for Cancel()
  std::vector<MailSend*> activeSmtp_;  // the clients of the run in progress, one per session
  int delay_ = 0;
  int messagesPerSession_ = 1;
  int sessions_ = 1;
  int domainPerMinute_ = 0;
  ListUnsubscribeSettings unsubscribe_;
  int timeoutBeforeConnect_ = kDefaultSmtpTimeoutMs;
  int timeoutConnected_ = kDefaultSmtpTimeoutMs;
  CErrMsg err_;

  // Values fixed for one run.
  std::string server_;
  std::string localPart_;
  std::string hostName_;
  std::string xSender_;
  std::string sender_;
  std::string senderName_;
  std::string date_;
  int port_ = 25;
};

// The reserved time of a mail that must be tried again: the first
// ten-minute boundary strictly after `now` that is also not earlier than
// `now` + `minIntervalMinutes` (0: no interval).
DateTime NextResendTime(const DateTime& now, int minIntervalMinutes);

// The SMTP reply code of a refusal text made by the transport ("...[550
// ...]"); 0 when it holds none.
int ReplyCodeOfText(const std::string& text);
