// HistoryListViewer: the send history of one mail, MAIL/<id>/hist<id>.dat.
//
// One record of 6 text fields per recipient customer (see HistoryElement),
// in the order in which the recipients were first sent to; the customer ID
// is unique in the file. The send run appends and updates the records, the
// receive run finds the customers of a returned mail or a read receipt by
// the Message-ID, the mail list's repair counts its figures from them, and
// CheckRetrySendOK decides whether a customer may be sent the mail again.
//
// Records are appended once per customer and afterwards changed field by
// field; nothing here deletes one. Changes stay in memory until one of the
// Write operations, which replaces the file atomically.
//
// Locking: every operation on the records holds the machine-wide recursive
// mutex "HISTORY_LIST_VIEWER_MUTEX"; one mutex serves the histories of all
// mails. Lock order: the mail list's mutex before this one (the list's
// repair reads histories), this one before the customer table's (the resend
// rule reads customers); SetMailID asks the mail list before it locks.
//
// Failures return the listed negative value with code and text in
// GetErrMsg() (5001-5999); the records in memory are unchanged by a failed
// operation. The bound objects are borrowed, never owned.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "platform/date_time.h"
#include "platform/named_mutex.h"
#include "storage/err_msg.h"
#include "storage/base_record_structer.h"

class EnvManager;
class SystemOption;
class CDatabaseEdit;
class MailListViewer;

// Field numbers of a history record.
enum HistoryElement {
  HISTORY_CUSTOMERID = 0,    // customer ID, decimal
  HISTORY_STATE = 1,         // "W" to send (again), "C" delivered, "E" failed for good
  HISTORY_RETRYNUM = 2,      // failed attempts; -1: never send again
  HISTORY_OPENFLAG = 3,      // "Y" once a read receipt was processed, else "N"
  HISTORY_MESSAGEID = 4,     // Message-ID of the last message sent
  HISTORY_LASTSENDDATE = 5,  // date-time text of the last send
};
constexpr int kHistoryElementCount = 6;

struct HistorySet {
  int customerId = 0;
  std::string state;
  int retryNum = 0;
  std::string openFlag;
  std::string messageId;
  DateTime lastSendDate;
};

class HistoryListViewer {
 public:
  HistoryListViewer();
  // The constructors bind what they are given (failures 5008, 5009, 5010,
  // 5012 in this order; the last one also SetMailID(mailId, 0)); a failure
  // shows its text in a message box and throws UserAbortException. None of
  // them loads the history.
  explicit HistoryListViewer(EnvManager* env);
  HistoryListViewer(EnvManager* env, SystemOption* options, CDatabaseEdit* db,
                    MailListViewer* list);
  HistoryListViewer(EnvManager* env, SystemOption* options, CDatabaseEdit* db,
                    MailListViewer* list, int mailId);
  ~HistoryListViewer();
  HistoryListViewer(const HistoryListViewer&) = delete;
  HistoryListViewer& operator=(const HistoryListViewer&) = delete;

  // Each accepts a non-null pointer once (1, else 0) and hands the
  // environment to the bound objects that have none yet.
  int SetEnvManager(EnvManager* env);
  int SetSystemOption(SystemOption* options);
  int SetDatabaseEdit(CDatabaseEdit* db);
  int SetMailListViewer(MailListViewer* list);

  // Switches to the history of `mailId` (records in memory are discarded).
  // 0, or -1 (5001 no environment), -11 (5011 no mail list), -14 (5014 the
  // mail is not in the list; not checked when `force` is nonzero).
  int SetMailID(int mailId, int force);
  int GetMailID() const { return itsMailId; }

  // Loads the history of the current mail. 0, or -1 (5001), -13 (5013 no
  // mail ID), -21 (5201 no file) or -22 (5202 empty file) with an empty
  // table that may be filled and written, -23 (5203 damaged file), -99
  // (5999). A damaged file leaves the table empty.
  int GetHDataFromFileToMemory();
  // Writes the history when it has changed: 0, or -1 (5001), -13 (5013),
  // -24 (5204 the file could not be replaced).
  int WriteHDataFromMemoryToFile();
  int WriteHDataFromMemoryToFileCompel();

  // The row of the customer; -3 when the history is empty, -1 when absent.
  int DBID2RowNumber(int customerId);
  // Rows `from` through `to` (clipped; all when either is negative) into
  // `out`; their number.
  int GetHDataFromMemoryToStruct(std::vector<HistorySet>& out, int from, int to);
  // Appends the record of a customer not yet in the history; 0, -7 (5007
  // already there), -99 (5999).
  int SetHDataFromStructToMemory(HistorySet& h);
  // One field; empty with 5004 (customer absent) or 5006 (element not 0-5).
  std::string GetElementFromMemoryPinPoint(int customerId, int element);
  // Replaces one field; 0, -4 (5004), -6 (5006), -99 (5999).
  int SetElementToMemoryPinPoint(int customerId, int element, std::string text);

  // Read (`write` 0) or store (nonzero) one field of the customer's record;
  // 0, -4 (5004) or the failure of the store.
  int TransferState(int customerId, std::string& value, int write);
  int TransferRetryNum(int customerId, int& value, int write);
  int TransferOpenFlag(int customerId, std::string& value, int write);
  int TransferMessageID(int customerId, std::string& value, int write);
  int TransferLastSendDate(int customerId, DateTime& value, int write);
  // Store forms for values that are not variables (a literal state, the
  // current time): with `write` nonzero as above; with `write` 0 nothing can
  // be read into them, and only 0 or -4 (5004) tells whether the customer
  // has a record.
  int TransferState(int customerId, const std::string& value, int write);
  int TransferRetryNum(int customerId, const int& value, int write);
  int TransferOpenFlag(int customerId, const std::string& value, int write);
  int TransferMessageID(int customerId, const std::string& value, int write);
  int TransferLastSendDate(int customerId, const DateTime& value, int write);
  // Retry count + 1; 0, -4 or the failure of the store.
  int RetryNumInc(int customerId);

  // The customers whose record carries exactly `messageId` (byte for byte),
  // in history order; an empty Message-ID finds nobody. 0.
  int GetCustomerIDFromMessageID(std::string messageId, std::vector<int>& out);
  // The customer IDs in history order, without the customers that are not
  // in the database or deleted (`excludeDeleted`) and without the records
  // not in state "C" (`onlySent`). 0, or -3 (5003 no database).
  int GetCustomerIDList(std::vector<int>& out, int excludeDeleted, int onlySent);
  // The same without looking at the database.
  int GetCustomerIDListNotDBE(std::vector<int>& out, int onlySent);
  // Records in state "W" or "E"; -1 (5001) or -13 (5013).
  int CountErrorCustomerNum();
  // 0 when the mail may be sent to the customer again. Checked in this
  // order: -2 (5002 no options), -3 (5003 no database), -23 (5203 the
  // history file was refused as damaged at the load), -4 (5004 no record),
  // -42 (5402 customer gone or deleted), -15 (5015) / -43 (5403) option 54
  // unreadable / "N", -44 (5404 delivered; skipped when `ignoreState` is
  // nonzero), -15 (5015) option 65 unreadable, -41 (5401 retry limit
  // reached), -43 (5403 retry count -1).
  int CheckRetrySendOK(int customerId, int ignoreState);

  CErrMsg& GetErrMsg() { return itsErrMsg; }

 private:
  int CheckMail();
  std::string HistoryPath() const;
  void RebuildIndex();
  int Write(bool compel);
  int FieldTransfer(int customerId, int element, std::string& value, int write);
  int FieldStore(int customerId, int element, std::string value, int write);

  BaseRecordStructer itsTable;
  int itsMailId = -1;
  int itsDirty = 0;
  EnvManager* itsEnv = nullptr;
  SystemOption* itsOptions = nullptr;
  CDatabaseEdit* itsDatabase = nullptr;
  MailListViewer* itsList = nullptr;
  CErrMsg itsErrMsg;
  std::vector<std::string> itsTemp;
  // Customer ID text -> first row holding it, so that appending and finding
  // a recipient does not scan a history of a hundred thousand rows.
  std::unordered_map<std::string, int> itsIndex;
  NamedMutex itsMutex;
};
