/*
 * Records the effects of one mail-receive run in a journal file before changing any store, so that
 * a run stopped midway can be completed later. ToRows turns a ReceiveEffects into rows, each
 * tagged with its kind, and FromRows reads them back. Apply changes the stores in a fixed order:
 * histories, pending lists, customer refusal flags, mail-list rows, the two queues, and last the
 * processed-message set. CommitReceiveEffects writes the journal, applies it and deletes the file.
 * RecoverReceiveJournal replays a journal left behind, so the stages must give the same result
 * when run a second time.
 */
#include "engine/receive_journal.h"

#include <cstdlib>
#include <map>
#include <unordered_set>

#include "customers/database_edit.h"
#include "engine/processed_messages.h"
#include "engine/queue_file.h"
#include "engine/refusal_queue.h"
#include "engine/registration_queue.h"
#include "mailstore/extract_result_detail.h"
#include "mailstore/history_list_viewer.h"
#include "mailstore/mail_list_viewer.h"
#include "platform/file_system.h"
#include "storage/date_utils.h"
#include "storage/env_manager.h"

namespace {

// Row kinds of the journal; field 0 of every row.
constexpr char kAccount[] = "A";
constexpr char kKey[] = "K";
constexpr char kPresent[] = "Q";
constexpr char kHistory[] = "H";
constexpr char kPending[] = "P";
constexpr char kRefused[] = "N";
constexpr char kRow[] = "M";
constexpr char kRegistration[] = "G";
constexpr char kRefusalBase[] = "B";
constexpr char kRefusal[] = "R";
// Kind + the widest row (a registration of 56 fields).
constexpr int kJournalFields = 1 + RegistrationQueue::kFields;

// Our own failures of the commit, with texts of their own (the library's
// objects keep theirs).
constexpr int kErrJournal = 18001;
constexpr int kErrQueue = 18002;
constexpr int kErrProcessed = 18003;

// atoi gives 0 for text that is not a number, so a damaged field reads as 0 instead of failing.
int ToInt(const std::string& s) { return std::atoi(s.c_str()); }

// The account row always comes first and the refusal-base row is always written, so the rows are
// never empty. For example, one key "k1" and one pending pair (7, 42) give the rows A, K k1, P 7
// 42 and B.
QueueRows ToRows(const ReceiveEffects& e) {
  QueueRows rows;
  rows.push_back({kAccount, e.account, e.prune ? "1" : "0"});
  for (const auto& k : e.keys) rows.push_back({kKey, k});
  for (const auto& k : e.present) rows.push_back({kPresent, k});
  for (const auto& h : e.histories)
    rows.push_back({kHistory, std::to_string(h.mail_id), std::to_string(h.customer_id), h.state,
                    std::to_string(h.retry_num), h.open_flag});
  for (const auto& p : e.pending)
    rows.push_back({kPending, std::to_string(p.first), std::to_string(p.second)});
  for (int c : e.refused_customers) rows.push_back({kRefused, std::to_string(c)});
  for (const auto& r : e.rows)
    rows.push_back({kRow, std::to_string(r.mail_id), r.state, r.reserve_date,
                    std::to_string(r.sent_error), std::to_string(r.sent_open)});
  // The 56 registration fields follow their kind tag unchanged; this widest row sets
  // kJournalFields.
  for (const auto& g : e.registrations) {
    std::vector<std::string> row{kRegistration};
    row.insert(row.end(), g.begin(), g.end());
    rows.push_back(std::move(row));
  }
  rows.push_back({kRefusalBase, std::to_string(e.refusal_base)});
  for (const auto& a : e.refusals) rows.push_back({kRefusal, a});
  return rows;
}

// Rows of an unknown kind are skipped. Each list keeps the order it was written in, which
// ApplyQueues needs when it compares refusals with the tail of the queue.
ReceiveEffects FromRows(const QueueRows& rows) {
  ReceiveEffects e;
  for (const auto& r : rows) {
    const std::string& kind = r[0];
    if (kind == kAccount) {
      e.account = r[1];
      e.prune = r[2] == "1";
    } else if (kind == kKey) {
      e.keys.push_back(r[1]);
    } else if (kind == kPresent) {
      e.present.push_back(r[1]);
    } else if (kind == kHistory) {
      e.histories.push_back({ToInt(r[1]), ToInt(r[2]), r[3], ToInt(r[4]), r[5]});
    } else if (kind == kPending) {
      e.pending.emplace_back(ToInt(r[1]), ToInt(r[2]));
    } else if (kind == kRefused) {
      e.refused_customers.push_back(ToInt(r[1]));
    } else if (kind == kRow) {
      e.rows.push_back({ToInt(r[1]), r[2], r[3], ToInt(r[4]), ToInt(r[5])});
    } else if (kind == kRegistration) {
      e.registrations.emplace_back(r.begin() + 1, r.end());
    } else if (kind == kRefusalBase) {
      e.refusal_base = ToInt(r[1]);
    } else if (kind == kRefusal) {
      e.refusals.push_back(r[1]);
    }
  }
  return e;
}

// Records are grouped by mail, so each history file is loaded and written once, in ascending
// mail-id order. A missing mail, a load result of -21 or -22, or a customer absent from the
// history is skipped instead of failing.
int ApplyHistories(const ReceiveStore& s, const ReceiveEffects& e, CErrMsg& err) {
  std::map<int, std::vector<const ReceiveEffects::HistoryRecord*>> by_mail;
  for (const auto& h : e.histories) by_mail[h.mail_id].push_back(&h);
  for (const auto& [mail_id, records] : by_mail) {
    HistoryListViewer history;
    history.SetEnvManager(s.env);
    history.SetSystemOption(s.options);
    history.SetDatabaseEdit(s.database);
    history.SetMailListViewer(s.mail_list);
    if (history.SetMailID(mail_id, 0) < 0) continue;  // the mail is gone
    int loaded = history.GetHDataFromFileToMemory();
    if (loaded < 0) {
      if (loaded == -21 || loaded == -22) continue;  // no records to change
      CErrMsg::Copy(err, history.GetErrMsg());
      return -1;
    }
    for (const auto* h : records) {
      // TransferState, TransferRetryNum and TransferOpenFlag set absolute values, so applying a
      // replayed record again leaves the same history.
      if (history.DBID2RowNumber(h->customer_id) < 0) continue;
      history.TransferState(h->customer_id, h->state, 1);
      history.TransferRetryNum(h->customer_id, h->retry_num, 1);
      history.TransferOpenFlag(h->customer_id, h->open_flag, 1);
    }
    if (history.WriteHDataFromMemoryToFile() < 0) {
      CErrMsg::Copy(err, history.GetErrMsg());
      return -1;
    }
  }
  return 0;
}

// Grouped by mail like the histories. Load results -31 and -32 are not treated as failures, and
// the list is still written with the customers added.
int ApplyPending(const ReceiveStore& s, const ReceiveEffects& e, CErrMsg& err) {
  std::map<int, std::vector<int>> by_mail;
  for (const auto& p : e.pending) by_mail[p.first].push_back(p.second);
  for (const auto& [mail_id, customers] : by_mail) {
    ExtractResultDetail list;
    list.SetEnvManager(s.env);
    list.SetMailListViewer(s.mail_list);
    list.SetDatabaseEdit(s.database);
    if (list.SetTypeAndID(ERTYPE_MAIL, mail_id) < 0) continue;  // the mail is gone
    int loaded = list.GetDBIDListFromFileToMemory();
    if (loaded < 0 && loaded != -31 && loaded != -32) {
      CErrMsg::Copy(err, list.GetErrMsg());
      return -1;
    }
    // A customer that left the database or refuses mail meanwhile is not
    // added (AddDBID says so); that is no failure of the commit.
    for (int c : customers) list.AddDBID(c);
    if (list.WriteAllOnMemoryDBIDToFile() < 0) {
      CErrMsg::Copy(err, list.GetErrMsg());
      return -1;
    }
  }
  return 0;
}

// The lock is held across every edit and the single database write that follows. Customers already
// marked "N" are not edited again, which keeps a replay harmless.
int ApplyRefusedCustomers(const ReceiveStore& s, const ReceiveEffects& e, CErrMsg& err) {
  if (e.refused_customers.empty()) return 0;
  CustomerTableLock lock;
  for (int id : e.refused_customers) {
    OneCustomer c;
    if (s.database->GetOneCustomerForEdit(c, id) < 0) continue;  // gone meanwhile
    if (c.dmOk == "N") continue;
    c.dmOk = "N";
    if (s.database->SetOneCustomerInfo(c, 0) < 0) {
      CErrMsg::Copy(err, s.database->GetErrMsg());
      return -1;
    }
  }
  // The database is written once, even when every customer was skipped.
  if (s.database->WriteFromMemoryToFile() < 0) {
    CErrMsg::Copy(err, s.database->GetErrMsg());
    return -1;
  }
  return 0;
}

// Four fields of each mail's view data are overwritten with the recorded values. The reserve date
// is converted from its stored text form.
int ApplyRows(const ReceiveStore& s, const ReceiveEffects& e, CErrMsg& err) {
  if (e.rows.empty()) return 0;
  for (const auto& r : e.rows) {
    MailViewData data;
    if (s.mail_list->GetOneMailViewData(r.mail_id, data) != 1) continue;  // gone meanwhile
    data.state = r.state;
    data.reserveDate = Convert_DateData2COleDateTime(r.reserve_date.c_str());
    data.sentError = r.sent_error;
    data.sentOpen = r.sent_open;
    if (s.mail_list->CorrectMailListFromMailViewData(data) != 1) {
      CErrMsg::Copy(err, s.mail_list->GetErrMsg());
      return -1;
    }
  }
  // The whole mail list is written once after all the corrections.
  if (s.mail_list->WriteAllMailListToFile() != 1) {
    CErrMsg::Copy(err, s.mail_list->GetErrMsg());
    return -1;
  }
  return 0;
}

// Each queue is loaded and saved only when there are entries for it, and any failure reports
// kErrQueue.
int ApplyQueues(const ReceiveStore& s, const ReceiveEffects& e, CErrMsg& err) {
  if (!e.registrations.empty()) {
    RegistrationQueue queue(RegistrationQueue::PathFor(*s.env));
    if (queue.Load() < 0) {
      err.SetErrS(kErrQueue, "自動登録メールの待ち行列(autoreg.dat)を読み込めません");
      return -1;
    }
    // A request for an address already queued replaces that row, so
    // adding again what is already there changes nothing.
    for (const auto& row : e.registrations) queue.Add(row);
    if (queue.Save() < 0) {
      err.SetErrS(kErrQueue, "自動登録メールの待ち行列(autoreg.dat)を保存できません");
      return -1;
    }
  }
  if (!e.refusals.empty()) {
    RefusalQueue queue(RefusalQueue::PathFor(*s.env));
    if (queue.Load() < 0) {
      err.SetErrS(kErrQueue, "受信拒否メールの待ち行列(autoref.dat)を読み込めません");
      return -1;
    }
    // Already applied when the queue grew by exactly these addresses.
    const auto& q = queue.Addresses();
    const size_t k = e.refusals.size();
    // The first test checks that the queue has grown by at least k beyond refusal_base. The second
    // test guards q.end() - k. Example: with refusal_base 10 and refusals {a, b}, a queue of 12
    // ending in a, b counts as applied and is left alone; a queue of 10 gets both appended and is
    // saved.
    bool applied = q.size() >= static_cast<size_t>(e.refusal_base) + k && q.size() >= k &&
                   std::equal(e.refusals.begin(), e.refusals.end(), q.end() - k);
    if (!applied) {
      for (const auto& a : e.refusals) queue.Add(a);
      if (queue.Save() < 0) {
        err.SetErrS(kErrQueue, "受信拒否メールの待ち行列(autoref.dat)を保存できません");
        return -1;
      }
    }
  }
  return 0;
}

// New keys are added under the run's account. With prune set, entries of that account outside the
// kept set are removed.
int ApplyProcessed(const ReceiveStore& s, const ReceiveEffects& e, CErrMsg& err) {
  if (e.keys.empty() && !e.prune) return 0;
  ProcessedMessages set(ProcessedMessages::PathFor(*s.env));
  if (set.Load() < 0) {
    err.SetErrS(kErrProcessed, "処理済みメールの記録(popdone.dat)を読み込めません");
    return -1;
  }
  for (const auto& k : e.keys) set.Add(e.account, k);
  if (e.prune) {
    std::unordered_set<std::string> present(e.present.begin(), e.present.end());
    // The keys just added may be missing from present, so they are kept explicitly; otherwise the
    // prune would discard them.
    for (const auto& k : e.keys) present.insert(k);
    set.Prune(e.account, present);
  }
  if (set.Save() < 0) {
    err.SetErrS(kErrProcessed, "処理済みメールの記録(popdone.dat)を保存できません");
    return -1;
  }
  return 0;
}

// The first failing stage stops the chain and leaves its message in err. The stages already
// applied stay written, and the journal file remains for recovery.
int Apply(const ReceiveStore& s, const ReceiveEffects& e, CErrMsg& err) {
  if (ApplyHistories(s, e, err) < 0) return -1;
  if (ApplyPending(s, e, err) < 0) return -1;
  if (ApplyRefusedCustomers(s, e, err) < 0) return -1;
  if (ApplyRows(s, e, err) < 0) return -1;
  if (ApplyQueues(s, e, err) < 0) return -1;
  // Last: once a message is recorded as processed it is never applied
  // again, so everything it caused must already be on disk.
  return ApplyProcessed(s, e, err);
}

}  // namespace

// account and present are not checked; present only matters when prune is set.
bool ReceiveEffects::Empty() const {
  return histories.empty() && pending.empty() && refused_customers.empty() && rows.empty() &&
         registrations.empty() && refusals.empty() && keys.empty() && !prune;
}

// The journal is kept in the environment's own directory, next to its other data files.
std::string ReceiveJournalPath(const EnvManager& env) {
  return env.GetEnvRoot() + env.GetEnvName() + "/recvjrnl.dat";
}

// The journal is on disk before any store is touched. If Apply fails, the file is kept and
// RecoverReceiveJournal finishes the work later.
int CommitReceiveEffects(const ReceiveStore& store, const ReceiveEffects& effects, CErrMsg& err) {
  if (effects.Empty()) return 0;
  const std::string path = ReceiveJournalPath(*store.env);
  if (SaveQueueRows(path, kJournalFields, ToRows(effects)) < 0) {
    err.SetErrS(kErrJournal, "受信結果の記録(recvjrnl.dat)を保存できません");
    return -1;
  }
  if (Apply(store, effects, err) < 0) return -1;
  Fs().Remove(path.c_str());  // left behind, it is only applied once more
  return 0;
}

// A missing file means nothing is pending. An empty journal is only deleted. The result of the
// removal is not checked, and a journal left in place is simply replayed on the next call.
int RecoverReceiveJournal(const ReceiveStore& store, CErrMsg& err) {
  const std::string path = ReceiveJournalPath(*store.env);
  if (!FileExists(path.c_str())) return 0;
  QueueRows rows;
  if (LoadQueueRows(path, kJournalFields, &rows) < 0) {
    err.SetErrS(kErrJournal, "受信結果の記録(recvjrnl.dat)を読み込めません");
    return -1;
  }
  if (!rows.empty() && Apply(store, FromRows(rows), err) < 0) return -1;
  Fs().Remove(path.c_str());
  return 0;
}
