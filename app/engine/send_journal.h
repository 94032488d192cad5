// SendJournal: the per-mail journal of a send run, MAIL/<id>/sendjournal<id>.dat.
//
// A send run changes four files for every recipient: the mail's pending
// recipient list, its history, the customer file (when a customer stops
// receiving direct mail) and the mail-list row. Rewriting them whole after
// each recipient costs the square of the list. Instead the run appends one
// small record per handled recipient here, before the next SMTP transaction,
// and folds the journal into those files at checkpoints (every few thousand
// recipients and at every end of the run), each with an atomic save, after
// which the journal is removed.
//
// Guarantees: a record is handed to the kernel (flushed) before the next
// transaction of its session starts, so a killed process re-sends at most
// the recipients that were in flight (one per session); records are forced to disk in groups (kSyncGroup) by a
// helper thread, so the sending never waits for the disk and after a power
// loss at most the recipients since the last completed group are sent again.
// A journal left behind by a crash is replayed (ReplaySendJournal) before any
// run touches the mail again; replay sets absolute values and is therefore
// safe to repeat when it is itself interrupted.
//
// File format (private to this class, plain ASCII, one line per entry, LF):
//   H <history rows at start> <error customers at start> <processed before> <failed before>
//   R <customer ID> <state> <retry count> <DM off 0/1> <removed 0/1> <date> <Message-ID>
// fields separated by TAB; <state> is "C", "E" or "W" (the history state
// written), or "-" for a recipient removed without a history row. A line
// without its line end (a write cut short) and every line after it is
// ignored.
//
// Not thread-safe: one send run owns the journal of its mail; its sessions
// append under the run's lock.
#pragma once

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/date_time.h"
#include "storage/err_msg.h"

class EnvManager;
class SystemOption;
class CDatabaseEdit;
class MailListViewer;

// The mail-list counters at the start of the journal.
struct SendJournalBase {
  int historyRowsAtStart = -1;  // -1: unknown, the row's sent count is left alone
  int errorCustomersAtStart = -1;
  int processedBefore = 0;  // recipients handled by this run before the journal began
  int failedBefore = 0;
};

// One handled recipient.
struct SendJournalRecord {
  int customerId = 0;
  std::string state;  // "C", "E", "W", or "-" (no history row)
  int retryNum = 0;   // the history's retry count after this recipient
  int dmOff = 0;      // 1: the customer's "DM送付可否" became "N"
  int removed = 0;    // 1: no longer pending
  DateTime date;
  std::string messageId;

  bool Failed() const { return state == "E" || state == "W"; }
};

class SendJournal {
 public:
  // Records per forced write to disk.
  static constexpr int kSyncGroup = 64;

  SendJournal() = default;
  ~SendJournal();
  SendJournal(const SendJournal&) = delete;
  SendJournal& operator=(const SendJournal&) = delete;

  static std::string PathFor(EnvManager* env, int mailId);

  // Starts a fresh journal for the mail with its header (an old journal must
  // have been replayed first). 0, or -1 when the file cannot be written.
  int Begin(EnvManager* env, int mailId, const SendJournalBase& base);
  // Appends one record and flushes it to the kernel; every kSyncGroup
  // records the helper thread forces them to disk. 0, or -1 (the run must
  // stop: the record is lost, or an earlier forced write failed).
  int Append(const SendJournalRecord& record);
  // Forces everything appended so far to disk, on this thread. 0 or -1.
  int Sync();
  // Closes the file and removes it (after a checkpoint folded it in). 0, or
  // -1 when it could not be removed.
  int Discard();
  bool IsOpen() const { return file_ != nullptr; }

  // Reads a journal: 1 with header and records, 0 when there is none, -1
  // when the file exists but cannot be read. A damaged header reads as an
  // unknown base.
  static int Read(const std::string& path, SendJournalBase* base,
                  std::vector<SendJournalRecord>* records);
  static std::string FormatRecord(const SendJournalRecord& record);

 private:
  void Close();
  void StartSyncer();
  void StopSyncer();
  void SyncerLoop();

  FILE* file_ = nullptr;
  std::string path_;
  int unsynced_ = 0;
  // The helper thread that forces groups of records to disk.
  std::thread syncer_;
  std::mutex syncMutex_;
  std::condition_variable syncWake_;
  bool syncRequested_ = false;
  bool syncStop_ = false;
  bool syncFailed_ = false;
};

// Folds a journal left behind for `mailId` into the history, the pending
// list, the customer file and the mail-list row (each saved atomically) and
// removes it. 1 replayed, 0 no journal, -1 failed (reason in `err`; the
// journal stays for the next attempt).
int ReplaySendJournal(EnvManager* env, SystemOption* options, CDatabaseEdit* db,
                      MailListViewer* list, int mailId, CErrMsg* err);
// The same for every mail folder that holds a journal; the number replayed,
// or -1 at the first failure.
int ReplayAllSendJournals(EnvManager* env, SystemOption* options, CDatabaseEdit* db,
                          MailListViewer* list, CErrMsg* err);

class EnvironmentSession;
// Makes every exclusive open of `session` replay the send journals that a
// crash left behind, so the history, the pending lists, the customers and the
// mail list agree before the user or a cycle looks at them. A failed replay
// is told through the session's prompts; its journal stays for the next
// cycle, which replays it again before the mail is touched.
void InstallSendJournalRecovery(EnvironmentSession& session);
