/*
 * Keeps the environment's address-list catalogue in a four-column table loaded from the file named
 * by ExtractListFilePath. Each list has one row holding its ID, name, creation time and delete
 * flag as text. SetEnvManager binds the environment once and loads the table; the lookup, insert
 * and correction methods then work on memory only, and itsDirty records that a write is owed.
 * itsListNum mirrors the table's record count and bounds every row loop, so each method that
 * changes the row count refreshes it. Deletion only sets the flag to "Y", so a deleted list keeps
 * its row and its ID.
 */
#include "mailstore/extract_list_viewer.h"

#include "storage/damaged_file.h"

#include <cstdlib>

#include "mailstore/mail_paths.h"
#include "platform/user_prompt.h"
#include "storage/date_utils.h"
#include "storage/sequencer.h"

namespace {

// GetNewExtractID gives up after this many sequence values that all collide with IDs already in
// the catalogue.
constexpr int kNewIdAttempts = 200;

}  // namespace

// Even an unbound viewer starts with four columns, so an insert before any load builds full
// records.
ExtractListViewer::ExtractListViewer() { itsTable.SetElementNumber(kExtractListElementCount); }

ExtractListViewer::ExtractListViewer(EnvManager* env) : ExtractListViewer() {
  // A null environment is refused; the constructor then reports 11002 and throws, so it never
  // hands out an unbound viewer.
  if (SetEnvManager(env) == 0) {
    itsErrMsg.SetErr(11002);
    ShowMessageBox(itsErrMsg.GetLastMsg(), MB_OK | MB_ICONERROR);
    throw UserAbortException();
  }
}

ExtractListViewer::~ExtractListViewer() = default;

int ExtractListViewer::SetEnvManager(EnvManager* env) {
  if (itsEnv != nullptr || env == nullptr) return 0;
  itsEnv = env;
  SetExtractListFromFile();
  return 1;
}

int ExtractListViewer::SetExtractListFromFile() {
  if (itsEnv == nullptr) {
    itsErrMsg.SetErr(11001);
    return -2;
  }
  // Clears all in-memory state first, so every failure below leaves an empty, unchanged-marked
  // catalogue rather than the previous one.
  itsTable.SetElementNumber(0);
  itsViewCache.clear();
  itsListNum = 0;
  itsDirty = 0;
  const std::string path = ExtractListFilePath(itsEnv);
  const int loaded = itsTable.LoadCSVFile(path.c_str());
  // Loader results -1 and -2 count as an empty catalogue, not damage; the width is set back to
  // four before returning 0.
  if (loaded == -1 || loaded == -2) {
    itsTable.SetElementNumber(kExtractListElementCount);
    return 0;
  }
  // Any other negative result, or rows that are not four fields wide (e.g. three-field rows), is
  // damage. itsListNum and itsDirty stay 0, so only a forced write replaces the file.
  if (loaded < 0 || itsTable.GetElementNumber() != kExtractListElementCount) {
    // Report the damage: an empty catalogue written back over the file
    // would lose every list.
    itsTable.SetElementNumber(kExtractListElementCount);
    itsErrMsg.SetErr(11201);
    return -1;
  }
  itsListNum = itsTable.GetRecordNumber();
  return itsListNum;
}

// Returns the first SEQ_EXTRACT value that has no row in the catalogue. Deleted lists still have
// rows, so their IDs are never handed out again. A sequence that gives no value, or 200 values
// that are all taken, ends in -1 with 11005.
int ExtractListViewer::GetNewExtractID() {
  if (itsEnv != nullptr) {
    Sequencer seq;
    if (seq.SetEnvManager(itsEnv) != 0 && seq.SetSeqType(SEQ_EXTRACT) != 0) {
      for (int i = 0; i < kNewIdAttempts; ++i) {
        int value = -1;
        if (seq.NextValue(&value) == 0) break;
        if (ExtractID2RowNumber(value) < 0) return value;
      }
    }
  }
  itsErrMsg.SetErr(11005);
  return -1;
}

int ExtractListViewer::ExtractID2RowNumber(int id) {
  // With no rows the search is skipped; callers that test for a negative result treat -3 as not
  // found.
  if (itsListNum == 0) return -3;
  const std::string key = std::to_string(id);
  // Looks up the decimal text of the ID in the ID column; any negative search result becomes -1.
  const int row = itsTable.TotalAgreementReference(key.c_str(), EXTRACTLIST_ID, 0, 1);
  return row >= 0 ? row : -1;
}

int ExtractListViewer::CountExtractList() {
  int count = 0;
  for (int row = 0; row < itsListNum; ++row) {
    // Every flag other than "Y", including an empty one, counts as a live list.
    if (itsTable.GetStringElement(EXTRACTLIST_DELETEFLAG, row) != "Y") ++count;
  }
  return count;
}

int ExtractListViewer::GetExtractList(std::vector<ExtractViewData*>& out) {
  out.clear();
  // The cache is rebuilt on each call, which invalidates the pointers handed out by the previous
  // call.
  itsViewCache.clear();
  for (int row = 0; row < itsListNum; ++row) {
    if (itsTable.GetStringElement(EXTRACTLIST_DELETEFLAG, row) == "Y") continue;
    ExtractViewData data;
    // atoi turns a non-numeric ID field into 0.
    data.extractId = std::atoi(itsTable.GetStringElement(EXTRACTLIST_ID, row).c_str());
    data.extractName = itsTable.GetStringElement(EXTRACTLIST_NAME, row);
    data.lastUpdate =
        Convert_DateData2COleDateTime(itsTable.GetStringElement(EXTRACTLIST_LASTUPDATE, row).c_str());
    data.deleteFlag = itsTable.GetStringElement(EXTRACTLIST_DELETEFLAG, row);
    itsViewCache.push_back(std::move(data));
  }
  // Pointers only once the cache has stopped growing.
  for (ExtractViewData& data : itsViewCache) out.push_back(&data);
  return static_cast<int>(out.size());
}

int ExtractListViewer::InsertExtractList(ExtractViewData& data) {
  // A -3 from an empty catalogue passes the duplicate test, since it is negative.
  if (data.extractId < 0 || data.extractName.empty() || ExtractID2RowNumber(data.extractId) >= 0) {
    itsErrMsg.SetErr(11006);
    return 0;
  }
  // An empty table is reset to four columns so the four-field insert fits.
  if (itsTable.GetRecordNumber() == 0) itsTable.SetElementNumber(kExtractListElementCount);
  char now[32];
  GetNowDateTime(now);
  const std::string id = std::to_string(data.extractId);
  // The delete flag starts empty, so a new list is live; the time comes from GetNowDateTime.
  const char* fields[kExtractListElementCount] = {id.c_str(), data.extractName.c_str(), now, ""};
  if (itsTable.InsertString(fields) != 1) {
    itsErrMsg.SetErr(11999);
    return 0;
  }
  // Refreshes the row bound used by the loops and lookups; itsDirty makes the next unforced write
  // save the file.
  itsListNum = itsTable.GetRecordNumber();
  itsDirty = 1;
  return 1;
}

int ExtractListViewer::CorrectExtractListPinPoint(const char* text, int id, int element) {
  // Checks run in order: element range, then the ID, then the text. Each failure leaves the table
  // untouched.
  if (element < 0 || element >= kExtractListElementCount) {
    itsErrMsg.SetErr(11004);
    return 0;
  }
  const int row = ExtractID2RowNumber(id);
  if (row < 0) {
    itsErrMsg.SetErr(11003);
    return 0;
  }
  if (text == nullptr) {
    itsErrMsg.SetErr(11999);
    return 0;
  }
  // Rebuilds the whole row from its current fields with one of them replaced. The strings in
  // values keep the pointers in fields alive until CorrectString returns. The date changes only
  // when element is the date column.
  std::string values[kExtractListElementCount];
  const char* fields[kExtractListElementCount];
  for (int i = 0; i < kExtractListElementCount; ++i) {
    values[i] = i == element ? std::string(text) : itsTable.GetStringElement(i, row);
    fields[i] = values[i].c_str();
  }
  if (itsTable.CorrectString(fields, row) != 1) {
    itsErrMsg.SetErr(11999);
    return 0;
  }
  itsDirty = 1;
  return 1;
}

int ExtractListViewer::DeleteExtractList(int id) {
  // Flagging keeps the row, so UnDeleteExtractList can restore the list and its ID stays taken.
  return CorrectExtractListPinPoint("Y", id, EXTRACTLIST_DELETEFLAG);
}

int ExtractListViewer::UnDeleteExtractList(int id) {
  return CorrectExtractListPinPoint("", id, EXTRACTLIST_DELETEFLAG);
}

// One field of the list `id`; empty when there is no such list.
int ExtractListViewer::GetElement(int id, int element, std::string& out) {
  // Clears the output first so a failed lookup leaves it empty, not holding an earlier value.
  out.clear();
  const int row = ExtractID2RowNumber(id);
  if (row < 0) {
    itsErrMsg.SetErr(11003);
    return -1;
  }
  out = itsTable.GetStringElement(element, row);
  return 0;
}

int ExtractListViewer::GetExtractName(int id, std::string& name) {
  return GetElement(id, EXTRACTLIST_NAME, name);
}

int ExtractListViewer::GetExtractLaseUpdate(int id, std::string& date) {
  return GetElement(id, EXTRACTLIST_LASTUPDATE, date);
}

int ExtractListViewer::GetDeleteExtractIDList(std::vector<int>& out) {
  out.clear();
  for (int row = 0; row < itsListNum; ++row) {
    if (itsTable.GetStringElement(EXTRACTLIST_DELETEFLAG, row) != "Y") continue;
    out.push_back(std::atoi(itsTable.GetStringElement(EXTRACTLIST_ID, row).c_str()));
  }
  return static_cast<int>(out.size());
}

int ExtractListViewer::Write(bool compel) {
  if (itsEnv == nullptr) {
    itsErrMsg.SetErr(11001);
    return 0;
  }
  // An unforced write with nothing changed returns 1 without touching the file, so a damaged file
  // survives a failed load.
  if (!compel && itsDirty == 0) return 1;
  const std::string path = ExtractListFilePath(itsEnv);
  if (itsTable.SaveCSVFileCompel(path.c_str()) != 1) {
    SetTableSaveErr(itsErrMsg, itsTable, path, 11202, 11201);
    return 0;
  }
  // The mark is cleared only after a successful save, so a failed write can be retried.
  itsDirty = 0;
  return 1;
}

int ExtractListViewer::WriteAllExtractListToFile() { return Write(false); }

int ExtractListViewer::WriteAllExtractListToFileCompel() { return Write(true); }
