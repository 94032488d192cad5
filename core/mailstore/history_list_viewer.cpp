/*
 * Keeps the send history of one mail in memory as a table of six text fields per customer, loaded
 * from and written back to that mail's history file. The setters bind an environment, options, a
 * customer database and a mail list. SetMailID chooses the mail and clears the table, and
 * GetHDataFromFileToMemory loads it. The append, field and transfer methods change rows and set a
 * dirty flag, and Write saves only when that flag is set unless it is forced. A map from customer
 * ID text to row is rebuilt on each load and kept current on append, so customer lookups avoid
 * scanning. The record operations take one named mutex and take it again when they call each
 * other.
 */
#include "mailstore/history_list_viewer.h"

#include "storage/damaged_file.h"

#include <algorithm>
#include <cstdlib>

#include "customers/customer_record.h"
#include "customers/database_edit.h"
#include "mailstore/mail_list_viewer.h"
#include "mailstore/mail_paths.h"
#include "platform/user_prompt.h"
#include "storage/date_utils.h"
#include "storage/env_manager.h"
#include "storage/system_option.h"

namespace {

// Every instance uses this one name, so all histories are serialized through the same mutex.
constexpr const char* kMutexName = "HISTORY_LIST_VIEWER_MUTEX";
// System options read by the resend rule.
constexpr int kOptionUnconditionalResend = 54;
constexpr int kOptionMaxResend = 65;

// Used only by the constructors. It records the code, shows its text in an error box and throws,
// so a constructor that hits a refused binding never returns an object.
[[noreturn]] void Abort(CErrMsg& err, int code) {
  err.SetErr(code);
  ShowMessageBox(err.GetLastMsg(), MB_OK | MB_ICONERROR);
  throw UserAbortException();
}

// Formats through a 32-byte buffer with the shared converter. The tests expect text such as
// 2003/04/01 10:00:00.
std::string DateText(const DateTime& t) {
  char buf[32];
  Convert_COleDateTime2DateData(t, buf);
  return buf;
}

}  // namespace

// Every other constructor delegates here, so the six-slot scratch row used by appends and the
// mutex exist before any binding.
HistoryListViewer::HistoryListViewer() : itsTemp(kHistoryElementCount), itsMutex(kMutexName) {}

// Only the environment is bound. Options, database and mail list stay null, so the methods that
// need them fail with their own codes (5002, 5003, 5011).
HistoryListViewer::HistoryListViewer(EnvManager* env) : HistoryListViewer() {
  if (SetEnvManager(env) == 0) Abort(itsErrMsg, 5008);
}

// Binds in order and stops at the first refused pointer, so the box reports the earliest missing
// part. A null options pointer aborts with 5009 even when the later pointers are null too.
HistoryListViewer::HistoryListViewer(EnvManager* env, SystemOption* options, CDatabaseEdit* db,
                                     MailListViewer* list)
    : HistoryListViewer() {
  if (SetEnvManager(env) == 0) Abort(itsErrMsg, 5008);
  if (SetSystemOption(options) == 0) Abort(itsErrMsg, 5009);
  if (SetDatabaseEdit(db) == 0) Abort(itsErrMsg, 5010);
  if (SetMailListViewer(list) == 0) Abort(itsErrMsg, 5012);
}

// SetMailID has already stored its code (5001, 5011 or 5014), so only the box and the throw are
// left to do here.
HistoryListViewer::HistoryListViewer(EnvManager* env, SystemOption* options, CDatabaseEdit* db,
                                     MailListViewer* list, int mailId)
    : HistoryListViewer(env, options, db, list) {
  if (SetMailID(mailId, 0) < 0) {
    ShowMessageBox(itsErrMsg.GetLastMsg(), MB_OK | MB_ICONERROR);
    throw UserAbortException();
  }
}

HistoryListViewer::~HistoryListViewer() = default;

// Refuses a second environment and a null one. The environment is also pushed to every object
// already bound, and the other setters push it to objects bound later, so the order of binding
// does not matter.
int HistoryListViewer::SetEnvManager(EnvManager* env) {
  if (itsEnv != nullptr || env == nullptr) return 0;
  itsEnv = env;
  if (itsOptions != nullptr) itsOptions->SetEnvManager(env);
  if (itsDatabase != nullptr) itsDatabase->SetEnvManager(env);
  if (itsList != nullptr) itsList->SetEnvManager(env);
  return 1;
}

int HistoryListViewer::SetSystemOption(SystemOption* options) {
  if (itsOptions != nullptr || options == nullptr) return 0;
  itsOptions = options;
  if (itsEnv != nullptr) itsOptions->SetEnvManager(itsEnv);
  return 1;
}

int HistoryListViewer::SetDatabaseEdit(CDatabaseEdit* db) {
  if (itsDatabase != nullptr || db == nullptr) return 0;
  itsDatabase = db;
  if (itsEnv != nullptr) itsDatabase->SetEnvManager(itsEnv);
  return 1;
}

int HistoryListViewer::SetMailListViewer(MailListViewer* list) {
  if (itsList != nullptr || list == nullptr) return 0;
  itsList = list;
  if (itsEnv != nullptr) itsList->SetEnvManager(itsEnv);
  return 1;
}

int HistoryListViewer::SetMailID(int mailId, int force) {
  // The mail list is asked before the history mutex is taken: the list's
  // repair reads histories while it holds the list's mutex, so taking the
  // two in the other order here could deadlock against it.
  if (itsEnv == nullptr) {
    itsErrMsg.SetErr(5001);
    return -1;
  }
  if (itsList == nullptr) {
    itsErrMsg.SetErr(5011);
    return -11;
  }
  // With force nonzero, a mail ID the list does not know is accepted without asking the list at
  // all.
  if (force == 0 && itsList->MailID2RowNumber(mailId) < 0) {
    itsErrMsg.SetErr(5014);
    return -14;
  }
  // Switching discards the loaded rows and the dirty flag without writing, so unsaved changes to
  // the previous mail are lost unless Write ran first.
  NamedMutexLock lock(itsMutex);
  itsTable.SetElementNumber(0);
  itsIndex.clear();
  itsMailId = mailId;
  itsDirty = 0;
  return 0;
}

// Before the history of the chosen mail is read, written or counted: an
// environment and a mail chosen with SetMailID.
int HistoryListViewer::CheckMail() {
  if (itsEnv == nullptr) {
    itsErrMsg.SetErr(5001);
    return -1;
  }
  if (itsMailId < 0) {
    itsErrMsg.SetErr(5013);
    return -13;
  }
  return 0;
}

// The path depends on both the environment and the mail ID, so callers first run CheckMail or test
// both before building it.
std::string HistoryListViewer::HistoryPath() const {
  return MailFilePath(itsEnv, itsMailId, "hist");
}

// Runs after every load and after a customer ID field changes. It reserves one slot per row so a
// large history is indexed without rehashing.
void HistoryListViewer::RebuildIndex() {
  itsIndex.clear();
  const int rows = itsTable.GetRecordNumber();
  itsIndex.reserve(static_cast<size_t>(rows));
  for (int row = 0; row < rows; ++row) {
    // emplace keeps the first row of an ID, as a search from the top would.
    itsIndex.emplace(itsTable.GetStringElement(HISTORY_CUSTOMERID, row), row);
  }
}

// Empties the table and index before reading, so a failed load never keeps rows of the previous
// mail. LoadCSVFile's -1 and -2 become the "no history" results. A -3, or a clean read whose
// column count is not six, counts as damage, and any other negative value becomes 5999. Example: a
// file whose rows have five fields loads as 0 with five columns and returns -23.
int HistoryListViewer::GetHDataFromFileToMemory() {
  NamedMutexLock lock(itsMutex);
  const int mail = CheckMail();
  if (mail != 0) return mail;
  itsTable.SetElementNumber(0);
  itsIndex.clear();
  itsDirty = 0;
  const std::string path = HistoryPath();
  const int loaded = itsTable.LoadCSVFile(path.c_str());
  int result = 0;
  if (loaded == -1 || loaded == -2) {
    // No history yet: the caller may add records and write a new file.
    itsTable.SetElementNumber(kHistoryElementCount);
    itsErrMsg.SetErr(loaded == -1 ? 5201 : 5202);
    result = loaded == -1 ? -21 : -22;
  } else if (loaded == -3 ||
             (loaded == 0 && itsTable.GetElementNumber() != kHistoryElementCount)) {
    itsErrMsg.SetErr(5203);
    result = -23;
  } else if (loaded < 0) {
    itsErrMsg.SetErr(5999);
    result = -99;
  }
  if (result == -23 || result == -99) {
    // Half a history would be worse than none: the rows after the damage
    // are missing, and writing it back would lose them for good.
    itsTable.SetElementNumber(kHistoryElementCount);
  }
  // Runs for every outcome, so after a missing or damaged file the index is empty and
  // DBID2RowNumber answers -3.
  RebuildIndex();
  return result;
}

// Both public writes share this. compel skips only the dirty check. The flag is cleared only after
// a successful save, so a failed save can be repeated later with the same rows.
int HistoryListViewer::Write(bool compel) {
  NamedMutexLock lock(itsMutex);
  const int mail = CheckMail();
  if (mail != 0) return mail;
  if (!compel && itsDirty == 0) return 0;
  const std::string path = HistoryPath();
  if (itsTable.SaveCSVFileCompel(path.c_str()) != 1) {
    SetTableSaveErr(itsErrMsg, itsTable, path, 5204, 5203);
    return -24;
  }
  itsDirty = 0;
  return 0;
}

int HistoryListViewer::WriteHDataFromMemoryToFile() { return Write(false); }

int HistoryListViewer::WriteHDataFromMemoryToFileCompel() { return Write(true); }

// The empty-table answer -3 comes before the lookup, so an empty history is told apart from an
// absent customer (-1). The key is std::to_string text, so 7 matches only a row whose ID field is
// exactly "7".
int HistoryListViewer::DBID2RowNumber(int customerId) {
  NamedMutexLock lock(itsMutex);
  if (itsTable.GetRecordNumber() == 0) return -3;
  auto it = itsIndex.find(std::to_string(customerId));
  return it == itsIndex.end() ? -1 : it->second;
}

// A negative from or to selects every row. to is clipped to the last row but from is not, so a
// start past the end just yields nothing. With 5 rows, (2, 100) becomes rows 2 to 4 and returns 3,
// and (7, 9) returns 0. Numeric fields atoi cannot read become 0.
int HistoryListViewer::GetHDataFromMemoryToStruct(std::vector<HistorySet>& out, int from, int to) {
  NamedMutexLock lock(itsMutex);
  out.clear();
  const int rows = itsTable.GetRecordNumber();
  if (from < 0 || to < 0) {
    from = 0;
    to = rows - 1;
  }
  to = std::min(to, rows - 1);
  for (int row = from; row <= to; ++row) {
    HistorySet h;
    h.customerId = std::atoi(itsTable.GetStringElement(HISTORY_CUSTOMERID, row).c_str());
    h.state = itsTable.GetStringElement(HISTORY_STATE, row);
    h.retryNum = std::atoi(itsTable.GetStringElement(HISTORY_RETRYNUM, row).c_str());
    h.openFlag = itsTable.GetStringElement(HISTORY_OPENFLAG, row);
    h.messageId = itsTable.GetStringElement(HISTORY_MESSAGEID, row);
    h.lastSendDate = Convert_DateData2COleDateTime(
        itsTable.GetStringElement(HISTORY_LASTSENDDATE, row).c_str());
    out.push_back(std::move(h));
  }
  return static_cast<int>(out.size());
}

// A customer already indexed is rejected before anything is touched, so a duplicate leaves the
// rows and the dirty flag as they were.
int HistoryListViewer::SetHDataFromStructToMemory(HistorySet& h) {
  NamedMutexLock lock(itsMutex);
  if (DBID2RowNumber(h.customerId) >= 0) {
    itsErrMsg.SetErr(5007);
    return -7;
  }
  // An empty table can have any column count here; SetMailID sets 0. It is set to six before the
  // first append. A table that already holds rows with another count fails below with -99.
  if (itsTable.GetRecordNumber() == 0 && itsTable.GetElementNumber() != kHistoryElementCount) {
    itsTable.SetElementNumber(kHistoryElementCount);
  }
  itsTemp[HISTORY_CUSTOMERID] = std::to_string(h.customerId);
  itsTemp[HISTORY_STATE] = h.state;
  itsTemp[HISTORY_RETRYNUM] = std::to_string(h.retryNum);
  itsTemp[HISTORY_OPENFLAG] = h.openFlag;
  itsTemp[HISTORY_MESSAGEID] = h.messageId;
  itsTemp[HISTORY_LASTSENDDATE] = DateText(h.lastSendDate);
  // InsertString takes C strings. These point into itsTemp, which outlives the call.
  const char* fields[kHistoryElementCount];
  for (int i = 0; i < kHistoryElementCount; ++i) fields[i] = itsTemp[i].c_str();
  if (itsTable.GetElementNumber() != kHistoryElementCount || itsTable.InsertString(fields) != 1) {
    itsErrMsg.SetErr(5999);
    return -99;
  }
  // The new row is the last one, so its index is the record count minus one. The check at the top
  // has already ruled out an existing key.
  itsIndex.emplace(itsTemp[HISTORY_CUSTOMERID], itsTable.GetRecordNumber() - 1);
  itsDirty = 1;
  return 0;
}

// A failure returns an empty string, the same as an empty field, so only the error code shows it.
// FieldTransfer checks the customer first, so its read path reports -4 instead.
std::string HistoryListViewer::GetElementFromMemoryPinPoint(int customerId, int element) {
  NamedMutexLock lock(itsMutex);
  const int row = DBID2RowNumber(customerId);
  if (row < 0) {
    itsErrMsg.SetErr(5004);
    return std::string();
  }
  if (element < 0 || element >= kHistoryElementCount) {
    itsErrMsg.SetErr(5006);
    return std::string();
  }
  return itsTable.GetStringElement(element, row);
}

// CorrectString replaces a whole row, so the other five fields are copied out of the table and
// only the chosen one takes text. values owns the strings that fields points into until the call
// returns.
int HistoryListViewer::SetElementToMemoryPinPoint(int customerId, int element, std::string text) {
  NamedMutexLock lock(itsMutex);
  const int row = DBID2RowNumber(customerId);
  if (row < 0) {
    itsErrMsg.SetErr(5004);
    return -4;
  }
  if (element < 0 || element >= kHistoryElementCount) {
    itsErrMsg.SetErr(5006);
    return -6;
  }
  std::vector<std::string> values(kHistoryElementCount);
  const char* fields[kHistoryElementCount];
  for (int i = 0; i < kHistoryElementCount; ++i) {
    values[i] = i == element ? text : itsTable.GetStringElement(i, row);
    fields[i] = values[i].c_str();
  }
  if (itsTable.CorrectString(fields, row) != 1) {
    itsErrMsg.SetErr(5999);
    return -99;
  }
  // Only a change to the ID field can move index keys, so only then is the whole map rebuilt.
  if (element == HISTORY_CUSTOMERID) RebuildIndex();
  itsDirty = 1;
  return 0;
}

// The existence check comes first, so both directions report -4 for an absent customer. Every
// caller passes a fixed HISTORY_ constant, so the element range check in the pin-point methods
// passes.
int HistoryListViewer::FieldTransfer(int customerId, int element, std::string& value, int write) {
  NamedMutexLock lock(itsMutex);
  if (DBID2RowNumber(customerId) < 0) {
    itsErrMsg.SetErr(5004);
    return -4;
  }
  if (write != 0) return SetElementToMemoryPinPoint(customerId, element, value);
  value = GetElementFromMemoryPinPoint(customerId, element);
  return 0;
}

int HistoryListViewer::TransferState(int customerId, std::string& value, int write) {
  return FieldTransfer(customerId, HISTORY_STATE, value, write);
}

// The value is turned into text before the call so the write path can store it. On a read the text
// is parsed back with atoi: field "2" with write 0 sets value to 2, and non-numeric text reads as
// 0.
int HistoryListViewer::TransferRetryNum(int customerId, int& value, int write) {
  std::string text = std::to_string(value);
  const int r = FieldTransfer(customerId, HISTORY_RETRYNUM, text, write);
  if (r == 0 && write == 0) value = std::atoi(text.c_str());
  return r;
}

int HistoryListViewer::TransferOpenFlag(int customerId, std::string& value, int write) {
  return FieldTransfer(customerId, HISTORY_OPENFLAG, value, write);
}

int HistoryListViewer::TransferMessageID(int customerId, std::string& value, int write) {
  return FieldTransfer(customerId, HISTORY_MESSAGEID, value, write);
}

// Same pattern as the retry count. On a read, the stored date text replaces value only when the
// transfer returned 0.
int HistoryListViewer::TransferLastSendDate(int customerId, DateTime& value, int write) {
  std::string text = DateText(value);
  const int r = FieldTransfer(customerId, HISTORY_LASTSENDDATE, text, write);
  if (r == 0 && write == 0) value = Convert_DateData2COleDateTime(text.c_str());
  return r;
}

// With write 0 there is no variable to fill, so only the customer's presence is checked and the
// result is 0 or -4.
int HistoryListViewer::FieldStore(int customerId, int element, std::string value, int write) {
  NamedMutexLock lock(itsMutex);
  if (write != 0) return FieldTransfer(customerId, element, value, write);
  if (DBID2RowNumber(customerId) < 0) {
    itsErrMsg.SetErr(5004);
    return -4;
  }
  return 0;
}

int HistoryListViewer::TransferState(int customerId, const std::string& value, int write) {
  return FieldStore(customerId, HISTORY_STATE, value, write);
}

int HistoryListViewer::TransferRetryNum(int customerId, const int& value, int write) {
  return FieldStore(customerId, HISTORY_RETRYNUM, std::to_string(value), write);
}

int HistoryListViewer::TransferOpenFlag(int customerId, const std::string& value, int write) {
  return FieldStore(customerId, HISTORY_OPENFLAG, value, write);
}

int HistoryListViewer::TransferMessageID(int customerId, const std::string& value, int write) {
  return FieldStore(customerId, HISTORY_MESSAGEID, value, write);
}

int HistoryListViewer::TransferLastSendDate(int customerId, const DateTime& value, int write) {
  return FieldStore(customerId, HISTORY_LASTSENDDATE, DateText(value), write);
}

// The read and the write happen under one hold of the mutex, so two increments cannot both read
// the same count. A stored 1 becomes "2". An absent customer returns -4 from the read, and nothing
// is written.
int HistoryListViewer::RetryNumInc(int customerId) {
  NamedMutexLock lock(itsMutex);
  int retries = 0;
  int r = TransferRetryNum(customerId, retries, 0);
  if (r != 0) return r;
  ++retries;
  return TransferRetryNum(customerId, retries, 1);
}

// Scans every row, because the index is keyed by customer ID, not Message-ID. Several customers
// may share one Message-ID, and all of them are returned.
int HistoryListViewer::GetCustomerIDFromMessageID(std::string messageId, std::vector<int>& out) {
  NamedMutexLock lock(itsMutex);
  out.clear();
  // A reference that could not be read must not match every record that
  // has no Message-ID yet.
  if (messageId.empty()) return 0;
  const int rows = itsTable.GetRecordNumber();
  for (int row = 0; row < rows; ++row) {
    if (itsTable.GetStringElement(HISTORY_MESSAGEID, row) == messageId) {
      out.push_back(std::atoi(itsTable.GetStringElement(HISTORY_CUSTOMERID, row).c_str()));
    }
  }
  return 0;
}

// With excludeDeleted, a customer the database cannot return is skipped in the same way as one
// whose delete flag is "Y". The customer table lock is taken after the history mutex.
int HistoryListViewer::GetCustomerIDList(std::vector<int>& out, int excludeDeleted, int onlySent) {
  NamedMutexLock lock(itsMutex);
  out.clear();
  if (itsDatabase == nullptr) {
    itsErrMsg.SetErr(5003);
    return -3;
  }
  CustomerTableLock customers;
  const int rows = itsTable.GetRecordNumber();
  for (int row = 0; row < rows; ++row) {
    if (onlySent != 0 && itsTable.GetStringElement(HISTORY_STATE, row) != "C") continue;
    const int id = std::atoi(itsTable.GetStringElement(HISTORY_CUSTOMERID, row).c_str());
    if (excludeDeleted != 0) {
      std::string flag;
      if (itsDatabase->GetOneCustomerDataPinPoint(flag, kElementDeleteFlag, id) < 0) continue;
      if (flag == "Y") continue;
    }
    out.push_back(id);
  }
  return 0;
}

int HistoryListViewer::GetCustomerIDListNotDBE(std::vector<int>& out, int onlySent) {
  NamedMutexLock lock(itsMutex);
  out.clear();
  const int rows = itsTable.GetRecordNumber();
  for (int row = 0; row < rows; ++row) {
    if (onlySent != 0 && itsTable.GetStringElement(HISTORY_STATE, row) != "C") continue;
    out.push_back(std::atoi(itsTable.GetStringElement(HISTORY_CUSTOMERID, row).c_str()));
  }
  return 0;
}

// The count is never negative, so it stays distinct from the -1 and -13 check results. Only exact
// "W" and "E" count, so "C" rows and any other text do not.
int HistoryListViewer::CountErrorCustomerNum() {
  NamedMutexLock lock(itsMutex);
  const int mail = CheckMail();
  if (mail != 0) return mail;
  int count = 0;
  const int rows = itsTable.GetRecordNumber();
  for (int row = 0; row < rows; ++row) {
    const std::string state = itsTable.GetStringElement(HISTORY_STATE, row);
    if (state == "W" || state == "E") ++count;
  }
  return count;
}

// The checks run in a fixed order and the first failing one decides the result. A deleted customer
// reports -42 even when option 54 is "N". A refused history answers -23 before the row lookup
// could report -4.
int HistoryListViewer::CheckRetrySendOK(int customerId, int ignoreState) {
  NamedMutexLock lock(itsMutex);
  if (itsOptions == nullptr) {
    itsErrMsg.SetErr(5002);
    return -2;
  }
  if (itsDatabase == nullptr) {
    itsErrMsg.SetErr(5003);
    return -3;
  }
  // A history refused as damaged is not one without this customer: taking
  // it as "not sent yet" would mail everyone in it again.
  if (itsMailId >= 0 && itsEnv != nullptr && itsTable.IsRefusedFile(HistoryPath().c_str())) {
    itsErrMsg.SetErr(5203);
    return -23;
  }
  const int row = DBID2RowNumber(customerId);
  if (row < 0) {
    itsErrMsg.SetErr(5004);
    return -4;
  }
  std::string deleted;
  if (itsDatabase->GetOneCustomerDataPinPoint(deleted, kElementDeleteFlag, customerId) < 0 ||
      deleted == "Y") {
    itsErrMsg.SetErr(5402);
    return -42;
  }
  std::string unconditional;
  if (itsOptions->GetSODataFromMemoryPinPoint(kOptionUnconditionalResend, unconditional) < 0) {
    itsErrMsg.SetErr(5015);
    return -15;
  }
  // Only the exact text "N" forbids a resend. Any other value of option 54 lets the checks
  // continue.
  if (unconditional == "N") {
    itsErrMsg.SetErr(5403);
    return -43;
  }
  if (ignoreState == 0 && itsTable.GetStringElement(HISTORY_STATE, row) == "C") {
    itsErrMsg.SetErr(5404);
    return -44;
  }
  std::string maxText;
  if (itsOptions->GetSODataFromMemoryPinPoint(kOptionMaxResend, maxText) < 0) {
    itsErrMsg.SetErr(5015);
    return -15;
  }
  // An empty setting is the default of the options file.
  const int maxResend = maxText.empty() ? 3 : std::atoi(maxText.c_str());
  // atoi reads an unparsable limit as 0, and then any count of 0 or more stops at -41. Count 3
  // with limit 3 gives -41, while count 4 with limit 5 passes.
  const int retries = std::atoi(itsTable.GetStringElement(HISTORY_RETRYNUM, row).c_str());
  if (retries >= maxResend) {
    itsErrMsg.SetErr(5401);
    return -41;
  }
  // A count of -1 passes the limit test whenever the limit is above -1, so it is caught here: -1
  // with limit 3 returns -43.
  if (retries == -1) {
    itsErrMsg.SetErr(5403);
    return -43;
  }
  return 0;
}
