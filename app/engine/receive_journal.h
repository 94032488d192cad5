// The effects of one receive run and how they reach the disk together.
//
// While a run processes its messages it changes nothing on disk and nothing
// in the shared objects; it gathers ReceiveEffects. Before QUIT the effects
// are committed: first written whole to a journal (recvjrnl.dat in the data
// directory, replaced atomically), then applied file by file (histories,
// pending lists, customers, mail list, both queues, the processed-message
// set), then the journal is removed. A run killed in between leaves the
// journal; RecoverReceiveJournal applies it again before the next run. Every
// effect is stored as its final value (a history field, a counter, the
// customer's consent "N") or is checked before it is repeated (queued
// requests), so applying a journal twice changes nothing the second time.
#pragma once

#include <string>
#include <vector>

#include "storage/err_msg.h"

class EnvManager;
class SystemOption;
class CDatabaseEdit;
class MailListViewer;

struct ReceiveEffects {
  // Final fields of one history record.
  struct HistoryRecord {
    int mail_id = 0;
    int customer_id = 0;
    std::string state;
    int retry_num = 0;
    std::string open_flag;
  };
  // Final fields of one mail-list row that the receive run changes.
  struct MailRow {
    int mail_id = 0;
    std::string state;
    std::string reserve_date;  // date-time text
    int sent_error = 0;
    int sent_open = 0;
  };

  std::vector<HistoryRecord> histories;
  std::vector<std::pair<int, int>> pending;  // mail ID, customer ID to send again
  std::vector<int> refused_customers;        // "DM送付可否" becomes "N"
  std::vector<MailRow> rows;
  std::vector<std::vector<std::string>> registrations;  // cleaned rows to queue
  int refusal_base = 0;                      // rows of autoref.dat before the run
  std::vector<std::string> refusals;         // addresses to queue
  std::string account;                       // processed-message set: account
  std::vector<std::string> keys;             // ... and the keys to add
  bool prune = false;                        // drop the account's keys not in `present`
  std::vector<std::string> present;

  bool Empty() const;
};

struct ReceiveStore {
  EnvManager* env = nullptr;
  SystemOption* options = nullptr;
  CDatabaseEdit* database = nullptr;
  MailListViewer* mail_list = nullptr;
};

std::string ReceiveJournalPath(const EnvManager& env);

// Journal, apply, remove (see above). 0, or -1 with the reason in `err`
// (nothing is applied when the journal cannot be written).
int CommitReceiveEffects(const ReceiveStore& store, const ReceiveEffects& effects, CErrMsg& err);
// Applies a journal left behind by a run that did not finish its commit.
// 0 (also when there is none), or -1 with the reason in `err` (the journal
// stays for the next attempt).
int RecoverReceiveJournal(const ReceiveStore& store, CErrMsg& err);
