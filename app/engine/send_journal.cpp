/*
 * Keeps an append-only journal per mail of the recipients a send run has handled, and later folds
 * it back into the mail's stored files. Begin writes a header line and starts a helper thread.
 * Append writes and flushes one TAB-separated record line per recipient, and every kSyncGroup
 * records it wakes the helper to force the file to disk. Close, Discard and the destructor stop
 * the helper before the file is closed. Read parses a journal and stops at the first incomplete or
 * unparseable line. ReplaySendJournal applies the records to the history, pending list, customer
 * file and mail-list row, then deletes the journal; ReplayAllSendJournals and the recovery step
 * run it for each mail folder.
 */
#include "engine/send_journal.h"

#include <errno.h>

#include <cstdlib>

#include "customers/database_edit.h"
#include "mailstore/extract_result_detail.h"
#include "mailstore/history_list_viewer.h"
#include "mailstore/mail_list_viewer.h"
#include "platform/file_system.h"
#include "storage/date_utils.h"
#include "storage/env_manager.h"
#include "shell/environment_session.h"
#include "shell/prompts.h"

namespace {

// Splits on each TAB and keeps empty fields: "a\t\tb" gives "a", "" and "b", and an empty line
// gives one empty field. ParseRecord's count of eight therefore holds only for a line with exactly
// seven TABs.
std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t tab = line.find('\t', start);
    if (tab == std::string::npos) {
      out.push_back(line.substr(start));
      return out;
    }
    out.push_back(line.substr(start, tab - start));
    start = tab + 1;
  }
}

// A decimal integer that fills the whole text.
bool ParseInt(const std::string& text, int* value) {
  // Text longer than ten characters is refused before strtol, so a ten-digit value with a sign,
  // which is eleven characters, never parses.
  if (text.empty() || text.size() > 10) return false;
  char* end = nullptr;
  // errno is cleared so that an ERANGE left over from an earlier call is not read as overflow
  // here.
  errno = 0;
  long v = strtol(text.c_str(), &end, 10);
  // end must land on the terminator, so "12x" fails; strtol still skips leading whitespace, so "
  // 12" passes.
  if (errno != 0 || end == nullptr || *end != '\0' || v < -2147483647L || v > 2147483647L) return false;
  *value = static_cast<int>(v);
  return true;
}

bool ParseRecord(const std::vector<std::string>& f, SendJournalRecord* r) {
  // Needs exactly the eight fields FormatRecord writes, with the tag "R" first; FormatRecord cuts
  // the Message-ID at any TAB so that a record cannot gain a ninth field.
  if (f.size() != 8 || f[0] != "R") return false;
  // dmOff and removed accept any integer, not only the 0 or 1 that FormatRecord writes; replay
  // tests them only as true or false.
  if (!ParseInt(f[1], &r->customerId) || !ParseInt(f[3], &r->retryNum) ||
      !ParseInt(f[4], &r->dmOff) || !ParseInt(f[5], &r->removed)) {
    return false;
  }
  if (f[2] != "C" && f[2] != "E" && f[2] != "W" && f[2] != "-") return false;
  r->state = f[2];
  r->date = Convert_DateData2COleDateTime(f[6].c_str());
  r->messageId = f[7];
  return true;
}

// Nothing is inserted between root and environment name: mail 7 gives <root><name>/MAIL/7.
std::string MailFolder(EnvManager* env, int mailId) {
  return env->GetEnvRoot() + env->GetEnvName() + "/MAIL/" + std::to_string(mailId);
}

}  // namespace

// Close stops the helper thread before closing the stream, so the thread never syncs a closed
// file.
SendJournal::~SendJournal() { Close(); }

std::string SendJournal::PathFor(EnvManager* env, int mailId) {
  // Mail 7 gives <mail folder>/sendjournal7.dat; ReplayAllSendJournals looks for this same name.
  return MailFolder(env, mailId) + "/sendjournal" + std::to_string(mailId) + ".dat";
}

int SendJournal::Begin(EnvManager* env, int mailId, const SendJournalBase& base) {
  // Joins any helper of an earlier journal first: assigning to syncer_ while it is still joinable
  // would terminate the process.
  Close();
  path_ = PathFor(env, mailId);
  // "wb": a fresh journal; an older one was folded in before this point.
  file_ = Fs().Open(path_.c_str(), "wb");
  if (file_ == nullptr) return -1;
  // Fields are written in the order Read parses them; an unknown count is written as -1 and reads
  // back as -1.
  std::string header = "H\t" + std::to_string(base.historyRowsAtStart) + "\t" +
                       std::to_string(base.errorCustomersAtStart) + "\t" +
                       std::to_string(base.processedBefore) + "\t" +
                       std::to_string(base.failedBefore) + "\n";
  // A short write or failed flush closes the file before any helper exists; the partly written
  // file stays on disk.
  if (Fs().Write(file_, header.data(), header.size()) != header.size() || fflush(file_) != 0) {
    Close();
    return -1;
  }
  // The first group request comes after kSyncGroup appends counted from here.
  unsynced_ = 0;
  StartSyncer();
  return 0;
}

void SendJournal::StartSyncer() {
  // No helper thread is running here, because Close joined it, so the flags are reset without the
  // lock; a failure from an earlier journal is not carried over.
  syncRequested_ = syncStop_ = syncFailed_ = false;
  syncer_ = std::thread([this] { SyncerLoop(); });
}

void SendJournal::StopSyncer() {
  // No helper (never started, or Begin failed) means there is nothing to stop, so repeated Close
  // calls just return.
  if (!syncer_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(syncMutex_);
    // The stop flag is set under the mutex so the waiting predicate cannot miss it between its
    // check and going to sleep.
    syncStop_ = true;
  }
  syncWake_.notify_one();
  // join waits for any sync in progress to end before the caller closes the stream.
  syncer_.join();
}

void SendJournal::SyncerLoop() {
  std::unique_lock<std::mutex> lock(syncMutex_);
  for (;;) {
    syncWake_.wait(lock, [this] { return syncRequested_ || syncStop_; });
    // Stop takes precedence over a pending request: a group requested just before stop gets no
    // forced write from this thread.
    if (syncStop_) return;
    // The flag is a bool, so several requests made during one sync merge into a single next sync.
    syncRequested_ = false;
    // The mutex is released for the sync so that Append, which takes it to request a group, never
    // waits on the disk.
    lock.unlock();
    // The stream's own lock keeps this apart from the appends.
    bool ok = Fs().Sync(file_) == 0;
    lock.lock();
    // A failure is only recorded here; Append reports it at its next group request.
    if (!ok) syncFailed_ = true;
  }
}

std::string SendJournal::FormatRecord(const SendJournalRecord& r) {
  std::string date = r.date.ToString();
  // Message-IDs we generate never hold a TAB or a line end; anything else is
  // cut off so that one record stays one line.
  std::string id = r.messageId.substr(0, r.messageId.find_first_of("\t\r\n"));
  // Flags are written as 0 or 1 whatever nonzero value they hold; customer 12, state C, retry 0,
  // DM unchanged, removed gives "R\t12\tC\t0\t0\t1\t<date>\t<id>\n".
  return "R\t" + std::to_string(r.customerId) + "\t" + r.state + "\t" + std::to_string(r.retryNum) +
         "\t" + std::to_string(r.dmOff ? 1 : 0) + "\t" + std::to_string(r.removed ? 1 : 0) + "\t" +
         date + "\t" + id + "\n";
}

int SendJournal::Append(const SendJournalRecord& record) {
  // Without Begin, or after Close, nothing is written and the caller gets -1.
  if (file_ == nullptr) return -1;
  std::string line = FormatRecord(record);
  // One write of the whole line and a flush: the kernel has the record
  // before the next transaction starts, so a killed process loses nothing.
  if (Fs().Write(file_, line.data(), line.size()) != line.size() || fflush(file_) != 0) return -1;
  // With kSyncGroup 64, appends 64, 128 and so on request a group; the counter is reset before the
  // lock, so counting restarts even when this request reports a failure.
  if (++unsynced_ >= kSyncGroup) {
    unsynced_ = 0;
    std::lock_guard<std::mutex> lock(syncMutex_);
    // An earlier failed forced write turns this call into -1, even though this record was written
    // and flushed.
    if (syncFailed_) return -1;
    syncRequested_ = true;
    syncWake_.notify_one();
  }
  return 0;
}

int SendJournal::Sync() {
  // No open journal counts as success.
  if (file_ == nullptr) return 0;
  if (Fs().Sync(file_) != 0) return -1;
  // Counting for the next helper group restarts after this forced write.
  unsynced_ = 0;
  return 0;
}

void SendJournal::Close() {
  StopSyncer();
  if (file_ != nullptr) {
    Fs().Close(file_);
    file_ = nullptr;
  }
}

int SendJournal::Discard() {
  Close();
  // Nothing to remove (no journal begun, or the file already gone) counts as success.
  if (path_.empty() || !FileExists(path_.c_str())) return 0;
  return Fs().Remove(path_.c_str()) == 0 ? 0 : -1;
}

int SendJournal::Read(const std::string& path, SendJournalBase* base,
                      std::vector<SendJournalRecord>* records) {
  // Outputs are reset first, so a missing file yields no records and an unknown base.
  records->clear();
  *base = SendJournalBase();
  if (!FileExists(path.c_str())) return 0;
  std::string text;
  if (ReadWholeFile(path.c_str(), &text) != 0) return -1;
  size_t pos = 0;
  bool first = true;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) break;  // cut short by a crash
    std::vector<std::string> f = SplitTabs(text.substr(pos, end - pos));
    pos = end + 1;
    // Only the first line may be a header; an H line later fails ParseRecord and ends the reading.
    if (first) {
      first = false;
      // A first line that is not an H line with five fields is parsed as a record, so a journal
      // without a header still yields its records. An H line with bad numbers is skipped and
      // leaves the base unknown.
      if (f.size() == 5 && f[0] == "H") {
        SendJournalBase b;
        if (ParseInt(f[1], &b.historyRowsAtStart) && ParseInt(f[2], &b.errorCustomersAtStart) &&
            ParseInt(f[3], &b.processedBefore) && ParseInt(f[4], &b.failedBefore)) {
          *base = b;
        }
        continue;
      }
    }
    SendJournalRecord r;
    if (!ParseRecord(f, &r)) break;  // garbage after a power loss: stop here
    records->push_back(r);
  }
  // Returns 1 even with no records, for example a header alone, so the caller still applies the
  // base and removes the file.
  return 1;
}

int ReplaySendJournal(EnvManager* env, SystemOption* options, CDatabaseEdit* db,
                      MailListViewer* list, int mailId, CErrMsg* err) {
  // err itself is written to on every failure, so it must not be null.
  if (env == nullptr || db == nullptr || list == nullptr) {
    err->SetErr(13999);
    return -1;
  }
  const std::string path = SendJournal::PathFor(env, mailId);
  SendJournalBase base;
  std::vector<SendJournalRecord> records;
  int read = SendJournal::Read(path, &base, &records);
  if (read == 0) return 0;
  if (read < 0) {
    err->SetErrS(13999, "送信ジャーナルを読み込めませんでした\r\n[%s]", path.c_str());
    return -1;
  }

  HistoryListViewer history;
  history.SetEnvManager(env);
  if (options != nullptr) history.SetSystemOption(options);
  history.SetDatabaseEdit(db);
  history.SetMailListViewer(list);
  history.SetMailID(mailId, 1);
  int loaded = history.GetHDataFromFileToMemory();
  // Load codes -21 and -22 are let through and replay continues with what the viewer holds; any
  // other negative code aborts and keeps the journal.
  if (loaded < 0 && loaded != -21 && loaded != -22) {
    CErrMsg::Copy(*err, history.GetErrMsg());
    return -1;
  }

  std::vector<int> removed;
  bool customersChanged = false;
  int failed = 0;
  // Records apply in file order, so a later record for the same customer overwrites the values of
  // an earlier one.
  for (const SendJournalRecord& r : records) {
    if (r.Failed()) ++failed;
    // A "-" record adds no history row but still takes part in the removed and dmOff handling
    // below.
    if (r.state != "-") {
      // A customer without a row gets a new one with openFlag N; an existing row has four fields
      // set to absolute values, so replaying the same journal again ends with the same history.
      if (history.DBID2RowNumber(r.customerId) < 0) {
        HistorySet h;
        h.customerId = r.customerId;
        h.state = r.state;
        h.retryNum = r.retryNum;
        h.openFlag = "N";
        h.messageId = r.messageId;
        h.lastSendDate = r.date;
        if (history.SetHDataFromStructToMemory(h) != 0) {
          CErrMsg::Copy(*err, history.GetErrMsg());
          return -1;
        }
      } else {
        history.TransferState(r.customerId, r.state, 1);
        history.TransferRetryNum(r.customerId, r.retryNum, 1);
        history.TransferMessageID(r.customerId, r.messageId, 1);
        history.TransferLastSendDate(r.customerId, r.date, 1);
      }
    }
    if (r.removed) removed.push_back(r.customerId);
    if (r.dmOff) {
      CustomerTableLock lock;
      OneCustomer c;
      // Writes only when the flag is not already N, so a repeated replay leaves customersChanged
      // false.
      if (db->GetOneCustomerForEdit(c, r.customerId) == 0 && c.dmOk != "N") {
        c.dmOk = "N";
        if (db->SetOneCustomerInfo(c, 0) == 0) customersChanged = true;
      }
    }
  }

  // The pending list is read and rewritten only when some record marks a removal.
  if (!removed.empty()) {
    ExtractResultDetail pending;
    pending.SetEnvManager(env);
    pending.SetMailListViewer(list);
    pending.SetDatabaseEdit(db);
    if (pending.SetTypeAndID(ERTYPE_MAIL, mailId) == 0) {
      int got = pending.GetDBIDListFromFileToMemory();
      // Codes -31 and -32 skip the pending list without failing; any other nonzero code aborts.
      if (got == 0) {
        pending.RemoveDBIDs(removed);
        if (pending.WriteAllOnMemoryDBIDToFile() != 0) {
          CErrMsg::Copy(*err, pending.GetErrMsg());
          return -1;
        }
      } else if (got != -31 && got != -32) {
        CErrMsg::Copy(*err, pending.GetErrMsg());
        return -1;
      }
    }
  }
  if (!records.empty() && history.WriteHDataFromMemoryToFileCompel() != 0) {
    CErrMsg::Copy(*err, history.GetErrMsg());
    return -1;
  }
  if (customersChanged && db->WriteFromMemoryToFile() != 0) {
    CErrMsg::Copy(*err, db->GetErrMsg());
    return -1;
  }
  MailViewData row;
  if (list->GetOneMailViewData(mailId, row) == 1) {
    bool changed = false;
    if (base.historyRowsAtStart >= 0) {
      // 100 rows at start, 20 processed before the journal and 35 records give sentAll 155.
      // Likewise 3 error customers, 1 failed before and 2 E or W records give sentError 6.
      row.sentAll = base.historyRowsAtStart + base.processedBefore + static_cast<int>(records.size());
      changed = true;
    }
    if (base.errorCustomersAtStart >= 0) {
      row.sentError = base.errorCustomersAtStart + base.failedBefore + failed;
      changed = true;
    }
    if (changed && (list->CorrectMailListFromMailViewData(row) != 1 || list->WriteAllMailListToFile() != 1)) {
      CErrMsg::Copy(*err, list->GetErrMsg());
      return -1;
    }
  }
  // The journal is deleted only after every file above was saved; an earlier -1 keeps it, and the
  // next replay sets the same absolute values again.
  if (Fs().Remove(path.c_str()) != 0) {
    err->SetErrS(13999, "送信ジャーナルを削除できませんでした\r\n[%s]", path.c_str());
    return -1;
  }
  return 1;
}

int ReplayAllSendJournals(EnvManager* env, SystemOption* options, CDatabaseEdit* db,
                          MailListViewer* list, CErrMsg* err) {
  if (env == nullptr) return 0;
  std::vector<DirEntry> entries;
  std::string mailDir = env->GetEnvRoot() + env->GetEnvName() + "/MAIL";
  // A MAIL folder that cannot be listed counts as nothing to replay.
  if (Fs().List(mailDir.c_str(), &entries) != 0) return 0;
  int replayed = 0;
  for (const DirEntry& e : entries) {
    // Only names of one to nine digits are taken as mail IDs, so atoi stays in int range: "7" and
    // "0123" (ID 123) pass, while "7a" and "1234567890" are skipped.
    if (!e.isDirectory || e.name.empty() || e.name.find_first_not_of("0123456789") != std::string::npos ||
        e.name.size() > 9) {
      continue;
    }
    int id = atoi(e.name.c_str());
    if (!FileExists(SendJournal::PathFor(env, id).c_str())) continue;
    int r = ReplaySendJournal(env, options, db, list, id, err);
    // The first failure ends the walk, so later folders wait for the next recovery; err holds the
    // reason.
    if (r < 0) return -1;
    replayed += r;
  }
  return replayed;
}

void InstallSendJournalRecovery(EnvironmentSession& session) {
  // A failed replay only shows a warning with err's last message, and the session goes on.
  session.SetRecoveryStep([](EnvironmentSession& s) {
    CErrMsg err;
    if (ReplayAllSendJournals(s.GetEnvManager(), s.GetSystemOption(), s.GetDatabaseEdit(),
                              s.GetMailListViewer(), &err) < 0) {
      std::string text = "中断された送信の記録を反映できませんでした\r\n次の送受信の前にもう一度反映します\r\n" +
                         std::string(err.GetLastMsg());
      s.GetPrompts().MessageBox(text.c_str(), "送信記録の反映", MB_ICONWARNING);
    }
  });
}
