/*
 * Keeps the mail list in memory as a CSV table with one row of kMailListElementCount text fields
 * per mail, and finds rows by the decimal text of the mail ID. SetEnvManager loads the table once
 * through SetMailListFromFile, which clears all state, checks the file's shape and then runs
 * RepairMailList. Every change goes through the scratch row itsTemp: FormatTemp clears it or
 * copies a row into it, SetNewElementToTemp fills slots, and InsertMailList or CorrectMailList
 * commits it and marks the table dirty. Only WriteList writes the file. Each method takes
 * itsMutex, and methods call one another while holding it, so it is taken again inside.
 */
#include "mailstore/mail_list_viewer.h"

#include "storage/damaged_file.h"

#include <cstdlib>

#include "mailstore/mail_paths.h"
#include "mailstore/mail_state.h"
#include "platform/user_prompt.h"
#include "storage/date_utils.h"
#include "storage/env_manager.h"
#include "storage/sequencer.h"

namespace {

// Every viewer uses this one name, so all instances share one lock.
constexpr const char* kMutexName = "MAIL_LIST_VIEWER_MUTEX";
// How many used sequence values GetNewMailID skips before it gives up.
constexpr int kNewIdAttempts = 200;

std::string NowText() {
  char buf[32];
  GetNowDateTime(buf);
  return buf;
}

// Produces the same date text that DecodeRow turns back into a DateTime.
std::string DateText(const DateTime& t) {
  char buf[32];
  Convert_COleDateTime2DateData(t, buf);
  return buf;
}

// A mail ID as the list stores it: decimal digits without a sign or a
// leading zero. Anything else could never be found again by its number.
bool IsCanonicalId(const std::string& text) {
  // Nine digits at most keeps std::atoi inside int: 999999999 fits, but a ten-digit ID could
  // overflow.
  if (text.empty() || text.size() > 9) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  // "0" passes; "007" fails, because MailID2RowNumber would search for std::to_string(7), which is
  // "7".
  return text.size() == 1 || text[0] != '0';
}

}  // namespace

// The scratch row is sized at construction so it can be indexed by the MAILLIST_ constants before
// anything is loaded.
MailListViewer::MailListViewer() : itsTemp(kMailListElementCount), itsMutex(kMutexName) {}

// SetEnvManager returns 0 for a null environment or a failed load; this constructor turns that
// into a message box and a UserAbortException.
MailListViewer::MailListViewer(EnvManager* env) : MailListViewer() {
  if (SetEnvManager(env) == 0) {
    itsErrMsg.SetErr(7002);
    ShowMessageBox(itsErrMsg.GetLastMsg(), MB_OK | MB_ICONERROR);
    throw UserAbortException();
  }
}

MailListViewer::~MailListViewer() = default;

int MailListViewer::SetEnvManager(EnvManager* env) {
  NamedMutexLock lock(itsMutex);
  // Only the first environment is taken; a second call returns 0 and does not reload. After a
  // failed load itsEnv stays set.
  if (itsEnv != nullptr || env == nullptr) return 0;
  itsEnv = env;
  // An empty list loads as 0 mails, which still counts as success.
  return SetMailListFromFile() >= 0 ? 1 : 0;
}

int MailListViewer::SetMailListFromFile() {
  NamedMutexLock lock(itsMutex);
  if (itsEnv == nullptr) {
    itsErrMsg.SetErr(7001);
    return -2;
  }
  // Clears everything first, so a failed load leaves an empty list with itsMailNum 0 instead of
  // stale rows.
  itsTable.SetElementNumber(0);
  itsMailNum = 0;
  itsSearchResult.clear();
  FormatTemp(-1);
  itsDirty = 0;

  const std::string path = MailListFilePath(itsEnv);
  const int loaded = itsTable.LoadCSVFile(path.c_str());
  // LoadCSVFile codes as handled here: -2 is an empty file, -1 gives 7201, -3 gives 7203, and any
  // other negative gives 7999.
  if (loaded == -2) {
    // An empty file is a list without mails; the first insert sets the
    // element count.
    itsTable.SetElementNumber(0);
  } else if (loaded < 0) {
    itsTable.SetElementNumber(0);
    if (loaded == -1) {
      itsErrMsg.SetErr(7201);
    } else if (loaded == -3) {
      itsErrMsg.SetErr(7203);
    } else {
      itsErrMsg.SetErr(7999);
    }
    return loaded;
  } else if (itsTable.GetElementNumber() != kMailListElementCount) {
    itsTable.SetElementNumber(0);
    itsErrMsg.SetErr(7203);
    return -3;
  }
  itsMailNum = itsTable.GetRecordNumber();
  // Runs after itsMailNum is set, because the repair relies on MailID2RowNumber to skip folders
  // that already have rows. Its inserts raise itsMailNum, and the raised value is what this
  // returns.
  RepairMailList();
  return itsMailNum;
}

int MailListViewer::GetNewMailID() {
  NamedMutexLock lock(itsMutex);
  if (itsEnv != nullptr) {
    Sequencer seq;
    if (seq.SetEnvManager(itsEnv) != 0 && seq.SetSeqType(SEQ_MAIL) != 0) {
      // Sequence values that already have a row, deleted ones included, are skipped. The loop ends
      // after 200 tries or when NextValue fails, and both cases give 7003 and -1.
      for (int i = 0; i < kNewIdAttempts; ++i) {
        int value = -1;
        if (seq.NextValue(&value) == 0) break;
        if (MailID2RowNumber(value) < 0) return value;
      }
    }
  }
  itsErrMsg.SetErr(7003);
  return -1;
}

int MailListViewer::MailID2RowNumber(int mailId) {
  NamedMutexLock lock(itsMutex);
  // -3 for an empty list and -1 for an ID not found. Callers test for < 0, so both mean absent.
  if (itsMailNum == 0) return -3;
  const std::string key = std::to_string(mailId);
  const int row = itsTable.TotalAgreementReference(key.c_str(), MAILLIST_MAILID, 0, 1);
  return row >= 0 ? row : -1;
}

std::string MailListViewer::GetMailListElement(int mailId, int element) {
  NamedMutexLock lock(itsMutex);
  // An empty string stands for both a bad element index and an unknown mail.
  if (element < 0 || element >= kMailListElementCount) return std::string();
  const int row = MailID2RowNumber(mailId);
  if (row < 0) return std::string();
  return itsTable.GetStringElement(element, row);
}

int MailListViewer::GetMailListElementLength(int mailId, int element) {
  NamedMutexLock lock(itsMutex);
  return static_cast<int>(GetMailListElement(mailId, element).size());
}

// The caller must pass a valid row because nothing is checked here. Numeric fields that are not
// numbers decode to 0 through std::atoi.
void MailListViewer::DecodeRow(int row, MailViewData& data) {
  auto text = [&](int element) { return itsTable.GetStringElement(element, row); };
  auto number = [&](int element) { return std::atoi(text(element).c_str()); };
  auto date = [&](int element) { return Convert_DateData2COleDateTime(text(element).c_str()); };
  data.mailId = number(MAILLIST_MAILID);
  data.title = text(MAILLIST_TITLE);
  data.address = text(MAILLIST_ADDRESS);
  data.state = text(MAILLIST_STATE);
  data.entryDate = date(MAILLIST_ENTRYDATE);
  data.renewalDate = date(MAILLIST_RENEWALDATE);
  data.reserveDate = date(MAILLIST_RESERVEDATE);
  data.sentAll = number(MAILLIST_SENTALL);
  data.sentError = number(MAILLIST_SENTERROR);
  data.sentOpen = number(MAILLIST_SENTOPEN);
  data.addressDate = date(MAILLIST_ADDRESSDATE);
  data.flags = text(MAILLIST_FLAGS);
}

int MailListViewer::GetOneMailViewData(int mailId, MailViewData& data) {
  NamedMutexLock lock(itsMutex);
  const int row = MailID2RowNumber(mailId);
  if (row < 0) {
    itsErrMsg.SetErr(7004);
    return 0;
  }
  DecodeRow(row, data);
  return 1;
}

int MailListViewer::CountMailList(const char* view) {
  NamedMutexLock lock(itsMutex);
  int count = 0;
  for (int row = 0; row < itsMailNum; ++row) {
    if (MailViewSelects(view, itsTable.GetStringElement(MAILLIST_STATE, row).c_str())) ++count;
  }
  return count;
}

// The result holds the IDs in row order, joined by commas with no spaces, e.g. "3,12". It is also
// kept in itsSearchResult and is empty when no row matches.
std::string MailListViewer::SearchMailList(const char* view) {
  NamedMutexLock lock(itsMutex);
  itsSearchResult.clear();
  for (int row = 0; row < itsMailNum; ++row) {
    if (!MailViewSelects(view, itsTable.GetStringElement(MAILLIST_STATE, row).c_str())) continue;
    if (!itsSearchResult.empty()) itsSearchResult += ",";
    itsSearchResult += itsTable.GetStringElement(MAILLIST_MAILID, row);
  }
  return itsSearchResult;
}

void MailListViewer::GetMailList() {
  NamedMutexLock lock(itsMutex);
  const size_t count = static_cast<size_t>(itsMailNum);
  // Existing entries are reused and entries beyond the row count are dropped, so mailViewData
  // mirrors the table exactly.
  mailViewData.resize(count);
  for (size_t row = 0; row < count; ++row) {
    if (!mailViewData[row]) mailViewData[row] = std::make_unique<MailViewData>();
    DecodeRow(static_cast<int>(row), *mailViewData[row]);
  }
  mailViewDataCount = itsMailNum;
}

void MailListViewer::GetMailListForMailSend(std::vector<MailSendListData>& out,
                                            const char* view) {
  NamedMutexLock lock(itsMutex);
  out.clear();
  for (int row = 0; row < itsMailNum; ++row) {
    if (!MailViewSelects(view, itsTable.GetStringElement(MAILLIST_STATE, row).c_str())) continue;
    MailSendListData data;
    data.mailId = std::atoi(itsTable.GetStringElement(MAILLIST_MAILID, row).c_str());
    data.reserveDate = Convert_DateData2COleDateTime(
        itsTable.GetStringElement(MAILLIST_RESERVEDATE, row).c_str());
    out.push_back(data);
  }
}

int MailListViewer::GetMailIDArray(std::vector<std::string>& out, int mode) {
  NamedMutexLock lock(itsMutex);
  out.clear();
  // Mode 0 lists every row and mode 1 leaves out deleted ones. Any other mode returns 0 with out
  // emptied.
  if (mode != 0 && mode != 1) return 0;
  for (int row = 0; row < itsMailNum; ++row) {
    if (mode == 1 && itsTable.GetStringElement(MAILLIST_STATE, row) == kMailStateDeleted) continue;
    out.push_back(itsTable.GetStringElement(MAILLIST_MAILID, row));
  }
  return static_cast<int>(out.size());
}

// Always returns 0. With deleted true it picks only rows whose state is exactly kMailStateDeleted,
// and with false it picks every other row.
int MailListViewer::CollectIds(std::vector<int>& out, bool deleted) {
  NamedMutexLock lock(itsMutex);
  out.clear();
  for (int row = 0; row < itsMailNum; ++row) {
    const bool isDeleted = itsTable.GetStringElement(MAILLIST_STATE, row) == kMailStateDeleted;
    if (isDeleted != deleted) continue;
    out.push_back(std::atoi(itsTable.GetStringElement(MAILLIST_MAILID, row).c_str()));
  }
  return 0;
}

// Each of these two pairs of names gives the same result.
int MailListViewer::GetDeleteMailIDArray(std::vector<int>& out) { return CollectIds(out, true); }
int MailListViewer::GetDeleteMailIDList(std::vector<int>& out) { return CollectIds(out, true); }
int MailListViewer::GetMailIDArrayWithoutDelete(std::vector<int>& out) {
  return CollectIds(out, false);
}
int MailListViewer::GetMailIDListWithoutDelete(std::vector<int>& out) {
  return CollectIds(out, false);
}

int MailListViewer::FormatTemp(int mailId) {
  NamedMutexLock lock(itsMutex);
  // The scratch row is cleared before the lookup, so an unknown ID leaves it empty and returns 0.
  itsTemp.assign(kMailListElementCount, std::string());
  if (mailId == -1) return 1;
  const int row = MailID2RowNumber(mailId);
  if (row < 0) {
    itsErrMsg.SetErr(7004);
    return 0;
  }
  for (int i = 0; i < kMailListElementCount; ++i) itsTemp[i] = itsTable.GetStringElement(i, row);
  return 1;
}

int MailListViewer::SetNewElementToTemp(const char* text, int element) {
  NamedMutexLock lock(itsMutex);
  if (element < 0 || element >= kMailListElementCount) {
    itsErrMsg.SetErr(7006);
    return 0;
  }
  // A null text empties the slot, so a later insert or correction fails the completeness check.
  if (text == nullptr) {
    itsTemp[element].clear();
    itsErrMsg.SetErr(7005);
    return 0;
  }
  itsTemp[element] = text;
  return 1;
}

bool MailListViewer::ScratchComplete() const {
  // A single empty slot blocks both insert and correction, which is why a body without a subject
  // can get no row.
  for (const std::string& slot : itsTemp) {
    if (slot.empty()) return false;
  }
  return true;
}

int MailListViewer::InsertMailList(int keepDates) {
  NamedMutexLock lock(itsMutex);
  // The ID must be complete, canonical and not yet in the table. Deleted rows still count, so
  // their IDs are never taken again.
  if (!ScratchComplete() || !IsCanonicalId(itsTemp[MAILLIST_MAILID]) ||
      MailID2RowNumber(std::atoi(itsTemp[MAILLIST_MAILID].c_str())) >= 0) {
    itsErrMsg.SetErr(7006);
    return 0;
  }
  // The first insert into an empty table sets the field count that an empty file left at 0.
  if (itsTable.GetRecordNumber() == 0) itsTable.SetElementNumber(kMailListElementCount);
  // With keepDates 0, three date slots are set to now. They must still be non-empty before that,
  // because the check above runs first.
  if (keepDates == 0) {
    const std::string now = NowText();
    itsTemp[MAILLIST_ENTRYDATE] = now;
    itsTemp[MAILLIST_RENEWALDATE] = now;
    itsTemp[MAILLIST_ADDRESSDATE] = now;
  }
  std::vector<const char*> fields;
  for (const std::string& slot : itsTemp) fields.push_back(slot.c_str());
  if (itsTable.InsertString(fields.data()) != 1) {
    itsErrMsg.SetErr(7999);
    return 0;
  }
  // The row exists only in memory until WriteList saves it.
  itsDirty = 1;
  itsMailNum = itsTable.GetRecordNumber();
  return 1;
}

int MailListViewer::CorrectMailList(int mailId) {
  NamedMutexLock lock(itsMutex);
  const int row = MailID2RowNumber(mailId);
  if (row < 0) {
    itsErrMsg.SetErr(7004);
    return 0;
  }
  // The ID slot must hold exactly std::to_string(mailId), so a correction cannot move a row to
  // another ID.
  if (!ScratchComplete() || itsTemp[MAILLIST_MAILID] != std::to_string(mailId)) {
    itsErrMsg.SetErr(7006);
    return 0;
  }
  // The renewal date is always set to now, whatever the scratch row held.
  itsTemp[MAILLIST_RENEWALDATE] = NowText();
  std::vector<const char*> fields;
  for (const std::string& slot : itsTemp) fields.push_back(slot.c_str());
  if (itsTable.CorrectString(fields.data(), row) != 1) {
    itsErrMsg.SetErr(7999);
    return 0;
  }
  itsDirty = 1;
  return 1;
}

// Copies the row, replaces one slot and rewrites the row, so the renewal date changes too.
int MailListViewer::CorrectMailListPinPoint(const char* text, int mailId, int element) {
  NamedMutexLock lock(itsMutex);
  if (FormatTemp(mailId) == 0) return 0;
  if (SetNewElementToTemp(text, element) == 0) return 0;
  return CorrectMailList(mailId);
}

// Takes no lock of its own; it is only called from methods that already hold itsMutex.
void MailListViewer::EncodeToScratch(const MailViewData& data) {
  FormatTemp(-1);
  itsTemp[MAILLIST_MAILID] = std::to_string(data.mailId);
  itsTemp[MAILLIST_TITLE] = data.title;
  itsTemp[MAILLIST_ADDRESS] = data.address;
  itsTemp[MAILLIST_STATE] = data.state;
  itsTemp[MAILLIST_ENTRYDATE] = DateText(data.entryDate);
  itsTemp[MAILLIST_RENEWALDATE] = DateText(data.renewalDate);
  itsTemp[MAILLIST_RESERVEDATE] = DateText(data.reserveDate);
  itsTemp[MAILLIST_SENTALL] = std::to_string(data.sentAll);
  itsTemp[MAILLIST_SENTERROR] = std::to_string(data.sentError);
  itsTemp[MAILLIST_SENTOPEN] = std::to_string(data.sentOpen);
  itsTemp[MAILLIST_ADDRESSDATE] = DateText(data.addressDate);
  itsTemp[MAILLIST_FLAGS] = data.flags;
}

int MailListViewer::InsertMailListFromMailViewData(MailViewData& data, int keepDates) {
  NamedMutexLock lock(itsMutex);
  EncodeToScratch(data);
  return InsertMailList(keepDates);
}

int MailListViewer::CorrectMailListFromMailViewData(MailViewData& data) {
  NamedMutexLock lock(itsMutex);
  EncodeToScratch(data);
  return CorrectMailList(data.mailId);
}

int MailListViewer::DeleteMailList(int mailId) {
  NamedMutexLock lock(itsMutex);
  // Deleting only changes the state. The row stays and can be undeleted back to a draft.
  return CorrectMailListPinPoint(kMailStateDeleted, mailId, MAILLIST_STATE);
}

int MailListViewer::UnDeleteMailList(int mailId) {
  NamedMutexLock lock(itsMutex);
  return CorrectMailListPinPoint(kMailStateDraft, mailId, MAILLIST_STATE);
}

int MailListViewer::RecordReprintFlags(int mailId, int& newMailId, bool keepHtmlLetter) {
  NamedMutexLock lock(itsMutex);
  if (MailID2RowNumber(mailId) < 0) {
    itsErrMsg.SetErr(7004);
    return 0;
  }
  // The sequence value is used up even if a later step fails.
  const int id = GetNewMailID();
  if (id < 0) return 0;
  // Start from the source's fields, so that the slots the insert sets to now
  // are not empty when it checks them.
  if (FormatTemp(mailId) == 0) return 0;
  std::string flags = "Y";
  // A source with flags "NY" gives "YY" when keepHtmlLetter is true and "Y" when it is false.
  if (keepHtmlLetter && itsTemp[MAILLIST_FLAGS].size() >= 2) flags += itsTemp[MAILLIST_FLAGS][1];
  itsTemp[MAILLIST_MAILID] = std::to_string(id);
  itsTemp[MAILLIST_STATE] = kMailStateDraft;
  itsTemp[MAILLIST_SENTALL] = "0";
  itsTemp[MAILLIST_SENTERROR] = "0";
  itsTemp[MAILLIST_SENTOPEN] = "0";
  itsTemp[MAILLIST_FLAGS] = flags;
  // The copy is a draft with zero counters, and mode 0 gives it new entry, renewal and address
  // dates.
  if (InsertMailList(0) == 0) return 0;
  newMailId = id;
  return 1;
}

int MailListViewer::RecordReprint(int mailId, int& newMailId) {
  return RecordReprintFlags(mailId, newMailId, true);
}

int MailListViewer::RecordReprint(int mailId) {
  int newMailId = -1;
  return RecordReprintFlags(mailId, newMailId, false);
}

int MailListViewer::WriteList(bool compel) {
  NamedMutexLock lock(itsMutex);
  if (itsEnv == nullptr) {
    itsErrMsg.SetErr(7001);
    return 0;
  }
  // Without compel, a clean list is not written and 1 is returned.
  if (!compel && itsDirty == 0) return 1;
  const std::string path = MailListFilePath(itsEnv);
  if (itsTable.SaveCSVFileCompel(path.c_str()) != 1) {
    SetTableSaveErr(itsErrMsg, itsTable, path, 7204, 7203);
    // itsDirty stays set after a failed save, so a later unforced write tries again.
    return 0;
  }
  itsDirty = 0;
  return 1;
}

int MailListViewer::WriteAllMailListToFile() { return WriteList(false); }

int MailListViewer::WriteAllMailListToFileCompel() { return WriteList(true); }

int MailListViewer::Update4AddHtmlMailAbility() {
  NamedMutexLock lock(itsMutex);
  for (int row = 0; row < itsMailNum; ++row) {
    std::string flags = itsTable.GetStringElement(MAILLIST_FLAGS, row);
    // Flags that are already two characters or longer are left alone. A one-character value such
    // as "Y" becomes "YN".
    if (flags.size() >= 2) continue;
    flags += "N";
    const int id = std::atoi(itsTable.GetStringElement(MAILLIST_MAILID, row).c_str());
    // Each change goes through the pin-point correction, so it also sets that row's renewal date
    // to now.
    CorrectMailListPinPoint(flags.c_str(), id, MAILLIST_FLAGS);
  }
  // The file is written even when no row changed. The function always returns 0.
  WriteAllMailListToFileCompel();
  return 0;
}
