// ReceiveEngine: one receive run of a send/receive cycle, and the short POP
// login a manual send makes before it sends.
//
// RunReceive logs in to the environment's POP3 mailbox (RFC 1939, USER/PASS
// or APOP), fetches every message not processed before, classifies it
// (MailAnalyzer) and applies it: returned mails mark the recipient's history
// and schedule a resend or stop mailing the customer, read receipts set the
// open flag, registration and refusal requests are queued in autoreg.dat and
// autoref.dat for the queue windows (queue_windows.h).
//
// Nothing is deleted from the server before its effect is on disk: deletions
// are only marked during the run; before QUIT the histories, the mail list,
// both queues, the customer file and the processed-message set are written,
// and when any of these writes fails the marks are withdrawn (RSET) before
// QUIT. The processed-message set (processed_messages.h) keeps the UIDs (or
// Message-IDs) of the messages already applied, so a lost or stale LAST_UID
// never applies a refusal, registration, bounce or receipt twice; a message
// whose processing failed is not marked and is fetched again next time.
//
// Messages that answer the mail open in the editor are deferred: left on
// the server, not marked, and from then on LAST_UID stops moving.
//
// Threads: the run executes on the cycle's worker thread. Cancel() and the
// cancel flag may be set from any thread; the editing-mail ID is read
// atomically. Status goes to the CommStatusSink, questions to Prompts (an
// unattended Prompts is never asked: the password prompt answers cancel at
// once), waits and "now" to the Clock.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "storage/err_msg.h"

class EnvManager;
class MailPop;
class SystemOption;
class CDatabaseEdit;
class MailListViewer;
class CommStatusSink;
class Prompts;
class Clock;

class ReceiveEngine {
 public:
  // Results of PopBeforeSmtp besides 0 (logged in and out) and -1 (failed).
  enum {
    POP_BEFORE_SMTP_PASSWORD_CANCELLED = 1,  // error 16012
    POP_BEFORE_SMTP_CANCELLED_BEFORE = 2,
    POP_BEFORE_SMTP_CANCELLED_DURING = 3,
  };

  // The objects are borrowed and must outlive the engine; `sink` may be
  // null (no status), `prompts` null means unattended, `clock` null means
  // ProgramClock().
  ReceiveEngine(EnvManager* env, SystemOption* options, CDatabaseEdit* database,
                MailListViewer* mail_list, CommStatusSink* sink, Prompts* prompts,
                Clock* clock);
  ~ReceiveEngine();
  ReceiveEngine(const ReceiveEngine&) = delete;
  ReceiveEngine& operator=(const ReceiveEngine&) = delete;

  // Called with a mail ID before the run reads or writes that mail's
  // history, pending list or row; the send side replays its journal of the
  // mail here. A negative result leaves the message unprocessed (error
  // flag). Unset: nothing is called.
  void SetBeforeTouchMail(std::function<int(int mail_id)> hook);

  // Shares a cancel flag with the caller (one cancel for a whole cycle). The
  // engine never resets it. Without one the engine uses its own flag.
  void SetCancelFlag(std::atomic<int>* cancel);
  // Sets the cancel flag (whichever is in use). Thread-safe.
  void Cancel();
  bool IsCancelled() const;

  // The receive run. `last_uid` is LAST_UID of KestrelT.ini; `editing_mail`
  // (may be null) holds the ID of the mail open in the editor, -1 for none.
  // Time-outs in milliseconds; 0 or less means the default (90000).
  // 0 finished normally, 1 cancelled, -1 failed (GetErrMsg()).
  int RunReceive(const std::string& last_uid, const std::atomic<int>* editing_mail,
                 int dialogue_timeout_ms, int connect_timeout_ms);
  // The UID to store as LAST_UID after the run (also after a failed run).
  std::string LastUid() const;

  // The POP login of a manual send. 0 logged in and out; 1 password prompt
  // cancelled (16012); 2 cancelled before connecting; 3 cancelled during the
  // login; -1 login failed (GetErrMsg()).
  int PopBeforeSmtp(int connect_timeout_ms, int dialogue_timeout_ms);

  // Counts of the last run.
  int MessagesOnServer() const;
  int NewMessages() const;
  int Processed() const;

  // The failure that ended the run (code and text).
  CErrMsg& GetErrMsg();
  bool ErrorFlag() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Where the new messages of a listing begin: 0 when `last_uid` is empty or
// the UIDL listing is incomplete (every message is new), -1 for an empty
// mailbox or when `last_uid` is the last UID, the position after the entry
// with that UID, or 0 when no entry has it.
int FirstNewMessage(const std::string& last_uid, const MailPop& pop);

// The mail ID carried by a Message-ID this program made
// ("<time stamp>.<counter>.<mail ID>[.<suffix>]@<host>", each part digits);
// -1 for any other text, and for a mail ID of more than nine digits.
int MailIdFromMessageId(const std::string& message_id);
