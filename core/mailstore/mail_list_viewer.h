// MailListViewer: the catalogue of all mails of an environment,
// MAIL/maillist.dat.
//
// One record of 12 text fields per mail (see MailListElement); the mail's
// texts live in its own folder MAIL/<id>/ and its per-recipient results in
// the send history. The class answers the view filters of the mail window,
// hands the send engine the waiting mails, creates mail IDs, changes single
// fields, soft-deletes and restores mails, and on every load recreates the
// rows of complete mail folders that the list has lost (RepairMailList).
//
// Changes are made in memory and written by one of the Write operations;
// only the repair and the HTML upgrade write by themselves.
//
// Locking: every public operation holds the machine-wide recursive mutex
// "MAIL_LIST_VIEWER_MUTEX" for its whole run, so the program's threads and
// other processes working on the same environment are serialised, and the
// operations may call one another. The scratch record and the view cache are
// consistent only inside one operation: do not run GetMailList concurrently
// with a reader of the cache.
//
// Failures return 0 or a negative value and leave code and text in
// GetErrMsg() (codes 7001-7999). A failed insert or correction leaves the
// table in memory unchanged; a failed load leaves it empty.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/date_time.h"
#include "platform/named_mutex.h"
#include "storage/base_record_structer.h"
#include "storage/err_msg.h"

class EnvManager;

// Field numbers of a mail-list record.
enum MailListElement {
  MAILLIST_MAILID = 0,       // mail ID, decimal; also the folder name
  MAILLIST_TITLE = 1,        // subject of the ordinary version
  MAILLIST_ADDRESS = 2,      // name of the destination
  MAILLIST_STATE = 3,        // state letter (mail_state.h)
  MAILLIST_ENTRYDATE = 4,    // created
  MAILLIST_RENEWALDATE = 5,  // last changed
  MAILLIST_RESERVEDATE = 6,  // reserved send time
  MAILLIST_SENTALL = 7,      // send attempts, retries included
  MAILLIST_SENTERROR = 8,    // failed attempts
  MAILLIST_SENTOPEN = 9,     // recipients whose read receipt was seen
  MAILLIST_ADDRESSDATE = 10, // when the recipient list was last built
  MAILLIST_FLAGS = 11,       // [0] "Y" copied from a history, [1] "Y" HTML
};
constexpr int kMailListElementCount = 12;

// One decoded mail-list record.
struct MailViewData {
  int mailId = 0;
  std::string title;
  std::string address;
  std::string state;
  DateTime entryDate;
  DateTime renewalDate;
  DateTime reserveDate;
  int sentAll = 0;
  int sentError = 0;
  int sentOpen = 0;
  DateTime addressDate;
  std::string flags;
};

// A mail waiting to be sent and its reserved time.
struct MailSendListData {
  int mailId = 0;
  DateTime reserveDate;
};

class MailListViewer {
 public:
  MailListViewer();
  // Binds and loads `env`; when that fails: 7002, a message box and
  // UserAbortException.
  explicit MailListViewer(EnvManager* env);
  ~MailListViewer();
  MailListViewer(const MailListViewer&) = delete;
  MailListViewer& operator=(const MailListViewer&) = delete;

  // 0 when an environment is already set or `env` is null; otherwise binds
  // it and loads the list: 1 when the load gave 0 or more, else 0.
  int SetEnvManager(EnvManager* env);
  // Loads MAIL/maillist.dat and repairs it; the number of mails, or -2
  // (7001 no environment), -1 (7201 missing file), -3 (7203 not 12 fields or
  // differing field counts), another negative load result (7999). An empty
  // file is a list of 0 mails.
  int SetMailListFromFile();

  // A mail ID from the mail sequence that no mail uses yet; -1 with 7003
  // when the sequence fails or 200 values in a row are taken.
  int GetNewMailID();
  // The row of the mail; -3 when the list is empty, -1 when not found.
  int MailID2RowNumber(int mailId);
  // One field of a mail; empty when the mail is not in the list.
  std::string GetMailListElement(int mailId, int element);
  int GetMailListElementLength(int mailId, int element);
  // 1 with `data` filled, or 0 with 7004.
  int GetOneMailViewData(int mailId, MailViewData& data);

  // Number of mails the view code selects.
  int CountMailList(const char* view);
  // IDs of the selected mails in file order joined by ","; also kept in
  // the object.
  std::string SearchMailList(const char* view);
  // Refreshes mailViewData: one decoded record per row, in file order.
  void GetMailList();
  // Empties `out`, then appends the ID and reserved time of every mail the
  // view selects, in file order.
  void GetMailListForMailSend(std::vector<MailSendListData>& out, const char* view);
  // Mode 0: IDs of all mails; 1: of the mails not deleted; other modes:
  // none. `out` holds exactly those IDs; returns their number.
  int GetMailIDArray(std::vector<std::string>& out, int mode);
  // IDs of the deleted mails / of all others, in file order; 0.
  int GetDeleteMailIDArray(std::vector<int>& out);
  int GetDeleteMailIDList(std::vector<int>& out);
  int GetMailIDArrayWithoutDelete(std::vector<int>& out);
  int GetMailIDListWithoutDelete(std::vector<int>& out);

  // The scratch record: 12 text slots from which inserts and corrections
  // are made. FormatTemp(-1) empties it (1); FormatTemp(id) loads the
  // mail's fields (1, or 0 with 7004).
  int FormatTemp(int mailId);
  // Slot `element` (0-11) := `text`; 1, or 0 with 7005 for a null text (the
  // slot is left empty).
  int SetNewElementToTemp(const char* text, int element);
  // Appends the scratch record as a new mail. Every slot must be non-empty
  // and slot 0 a mail ID not yet in the list (7006). With `keepDates` 0 the
  // created, changed and address dates become now. 1 or 0.
  int InsertMailList(int keepDates);
  // Replaces the mail's record by the scratch record, whose slot 0 must be
  // the mail's ID and whose slots must all be non-empty (7006); the changed
  // date becomes now. 1, or 0 (7004, 7006, 7999).
  int CorrectMailList(int mailId);
  // FormatTemp, SetNewElementToTemp, CorrectMailList; 0 if any step fails.
  int CorrectMailListPinPoint(const char* text, int mailId, int element);
  int InsertMailListFromMailViewData(MailViewData& data, int keepDates);
  int CorrectMailListFromMailViewData(MailViewData& data);
  // State "S" / "D"; the result of CorrectMailListPinPoint.
  int DeleteMailList(int mailId);
  int UnDeleteMailList(int mailId);
  // Copies the mail's record under a new ID as a draft with zero counters
  // and flags "Y" plus the source's HTML letter; 1 and the new ID, or 0.
  int RecordReprint(int mailId, int& newMailId);
  // The same with flags "Y" alone.
  int RecordReprint(int mailId);

  // Writes the list when it has changed; 1 (also when nothing needed
  // writing) or 0 with 7001 / 7204. The file is replaced atomically.
  int WriteAllMailListToFile();
  // Writes whatever the dirty flag says.
  int WriteAllMailListToFileCompel();
  // Upgrade for HTML mail: every one-letter flags field gets "N" appended
  // (through a correction), then the file is written. Returns 0.
  int Update4AddHtmlMailAbility();

  CErrMsg& GetErrMsg() { return itsErrMsg; }

  // Recreates draft records for complete mail folders that have none, then
  // tells the user which (see mail_list_repair.cpp). Runs at the end of
  // every load. Returns the number of records recreated; -3 (7203) without
  // any change when the list file was refused as damaged at the load (the
  // list is then not empty but unread, and its mails are not orphans).
  int RepairMailList();

  // The view cache filled by GetMailList, one entry per record in file
  // order, and its count.
  std::vector<std::unique_ptr<MailViewData>> mailViewData;
  int mailViewDataCount = 0;

 private:
  bool ScratchComplete() const;
  void DecodeRow(int row, MailViewData& data);
  void EncodeToScratch(const MailViewData& data);
  int RecordReprintFlags(int mailId, int& newMailId, bool keepHtmlLetter);
  int CollectIds(std::vector<int>& out, bool deleted);
  int WriteList(bool compel);

  BaseRecordStructer itsTable;
  int itsMailNum = 0;
  std::string itsSearchResult;
  std::vector<std::string> itsTemp;
  int itsDirty = 0;
  EnvManager* itsEnv = nullptr;
  CErrMsg itsErrMsg;
  NamedMutex itsMutex;
};
