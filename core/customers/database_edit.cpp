/*
 * Keeps one environment's customer file, DB/database.dat, in memory as a table of 56-element rows,
 * with an index from customer ID to row. Reads, searches, edits and soft deletes all work on that
 * table. The environment must be set first: SetEnvManager loads the file and builds the index, and
 * the options are also needed before element descriptions are read. An edit builds a full line in
 * the work row, overwrites or appends a table row, keeps the index current and sets the dirty
 * flag; WriteFromMemoryToFile or saveNow then writes the file. Most methods hold the lock named by
 * kDatabaseEditMutexName for their whole run.
 */
#include "customers/database_edit.h"

#include <cstring>
#include <utility>
#include <unordered_set>

#include "customers/customer_file.h"
#include "storage/damaged_file.h"
#include "platform/user_prompt.h"
#include "storage/date_utils.h"
#include "storage/env_manager.h"
#include "storage/sequencer.h"
#include "storage/system_option.h"
#include "storage/text_utils.h"

// CustomerTableLock and each CDatabaseEdit's own mutex both use this one name, so both open the
// same named mutex.
const char* const kDatabaseEditMutexName = "DATABASE_EDIT_GET_SET_WRITE";

// mutex_ is opened by the shared name, and lock_ takes it at construction.
CustomerTableLock::CustomerTableLock() : mutex_(kDatabaseEditMutexName), lock_(mutex_) {}

namespace {

// Largest ID kept in a dense index array. The customer counter never hands
// out more than 9,999,998; a larger ID comes from a damaged or hand-edited
// file and switches to the hash index.
constexpr int kDenseIndexLimit = 10000000;

// How many IDs the counter may hand out before GetNewDBID gives up.
constexpr int kNewIdTries = 200;

// Case-insensitive equality of a field and an already lower-cased key: ASCII
// letters compare without case, trail bytes of double-byte characters as
// they are. Lower-casing keeps the length, so unequal lengths never match.
bool EqualsLowered(const std::string& field, const std::string& lowerKey) {
  if (field.size() != lowerKey.size()) return false;
  size_t i = 0;
  const size_t n = field.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(field[i]);
    // A lead byte followed by a valid trail byte is compared as a pair without lowering, because a
    // trail byte can fall in 'A'..'Z' and must not be changed. A lead byte at the end, or before
    // an invalid trail byte, is handled as a single byte. For example, field "ABC" matches key
    // "abc", and field "abd" does not.
    if (((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) && i + 1 < n) {
      unsigned char t = static_cast<unsigned char>(field[i + 1]);
      if ((t >= 0x40 && t <= 0x7E) || (t >= 0x80 && t <= 0xFC)) {
        if (field[i] != lowerKey[i] || field[i + 1] != lowerKey[i + 1]) return false;
        i += 2;
        continue;
      }
    }
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
    if (c != static_cast<unsigned char>(lowerKey[i])) return false;
    ++i;
  }
  return true;
}

}  // namespace

// itsWorkRow starts with 56 empty strings, so elements that are never set, such as the reserved
// ones, are written empty.
CDatabaseEdit::CDatabaseEdit() : itsWorkRow(kCustomerElementNumber), itsMutex(kDatabaseEditMutexName) {}

// A missing environment is fatal here: the error is shown to the user and UserAbortException
// leaves the constructor.
CDatabaseEdit::CDatabaseEdit(EnvManager* env) : CDatabaseEdit() {
  if (SetEnvManager(env) != 1) {
    itsErrMsg.SetErr(10002);
    ShowMessageBox(itsErrMsg.GetLastMsg(), MB_OK | MB_ICONERROR);
    throw UserAbortException();
  }
}

// The environment is set before the options, so SetSystemOption passes it straight on to the
// options.
CDatabaseEdit::CDatabaseEdit(EnvManager* env, SystemOption* options) : CDatabaseEdit() {
  if (SetEnvManager(env) != 1) {
    itsErrMsg.SetErr(10002);
    ShowMessageBox(itsErrMsg.GetLastMsg(), MB_OK | MB_ICONERROR);
    throw UserAbortException();
  }
  if (SetSystemOption(options) != 1) {
    itsErrMsg.SetErr(10004);
    ShowMessageBox(itsErrMsg.GetLastMsg(), MB_OK | MB_ICONERROR);
    throw UserAbortException();
  }
}

CDatabaseEdit::~CDatabaseEdit() = default;

// The environment can be set only once; a second call or a null argument returns 0. The file is
// loaded at once, and a load error stays in itsErrMsg without changing the result of 1. Options
// set earlier receive the environment now, just as SetSystemOption does when the calls come in the
// other order.
int CDatabaseEdit::SetEnvManager(EnvManager* env) {
  Lock lock(*this);
  if (itsEnv != nullptr || env == nullptr) return 0;
  itsEnv = env;
  SetDBFromFile();
  if (itsOptions != nullptr) itsOptions->SetEnvManager(env);
  return 1;
}

// Like SetEnvManager, this accepts only one options object, and it must not be null.
int CDatabaseEdit::SetSystemOption(SystemOption* options) {
  Lock lock(*this);
  if (itsOptions != nullptr || options == nullptr) return 0;
  itsOptions = options;
  if (itsEnv != nullptr) itsOptions->SetEnvManager(itsEnv);
  return 1;
}

// Needs itsEnv, and each caller checks it for null first.
std::string CDatabaseEdit::DatabasePath() const {
  return itsEnv->GetEnvRoot() + itsEnv->GetEnvName() + "/DB/database.dat";
}

// The index, maximum ID and dirty flag are reset before loading, so a failed load leaves no index
// pointing into old rows. Returns the number of rows, or an error code. The codes are -12 without
// an environment, -4 for a missing file, -2 for an empty file, -5 for a damaged file and -99 for
// any other result.
int CDatabaseEdit::SetDBFromFile() {
  Lock lock(*this);
  itsIndex.clear();
  itsSparseIndex.clear();
  itsHasIndex = false;
  itsMaxID = -1;
  itsDirty = 0;
  if (itsEnv == nullptr) {
    itsTable.SetElementNumber(0);
    itsErrMsg.SetErr(10001);
    return -12;
  }
  const std::string path = DatabasePath();
  switch (LoadCustomerFile(path.c_str(), itsTable)) {
    case kCustomerFileOk:
      break;
    case kCustomerFileMissing:
      itsErrMsg.SetErr(10201);
      return -4;
    case kCustomerFileEmpty:
      itsErrMsg.SetErr(10202);
      return -2;
    case kCustomerFileDamaged:
      itsErrMsg.SetErr(10203);
      return -5;
    default:
      itsErrMsg.SetErr(10999);
      return -99;
  }
  MakeIndex();
  return itsTable.GetRecordNumber();
}

// Returns 0 both when nothing changed and after a successful write. On failure it returns -11 and
// leaves itsDirty at 1, so a later call tries again.
int CDatabaseEdit::WriteFromMemoryToFile() {
  Lock lock(*this);
  if (itsEnv == nullptr) {
    itsErrMsg.SetErr(10001);
    return -12;
  }
  if (itsDirty == 0) return 0;
  // The object's own flag decides: the table's flag is also cleared by a
  // forced write to another file (a backup), which did not save this one.
  const std::string path = DatabasePath();
  if (itsTable.SaveCSVFileCompel(path.c_str()) != 1) {
    SetSaveErr(path);
    return -11;
  }
  itsDirty = 0;
  return 0;
}

void CDatabaseEdit::SetSaveErr(const std::string& path) {
  SetTableSaveErr(itsErrMsg, itsTable, path, 10204, 10203);
}

// Touches neither the table nor the file. When init is non-zero, InitOneCustomer sets the ID to
// -1, and that makes SetOneCustomerInfo allocate an ID later.
int CDatabaseEdit::GetOneCustomerForNew(OneCustomer& c, int init) {
  Lock lock(*this);
  if (init != 0) InitOneCustomer(c);
  return 0;
}

// On an unknown ID, c is reset to a new customer so the caller does not see earlier contents, and
// -3 is returned.
int CDatabaseEdit::GetOneCustomerForEdit(OneCustomer& c, int id) {
  Lock lock(*this);
  int row = DBID2RowNumber(id);
  if (row < 0) {
    InitOneCustomer(c);
    itsErrMsg.SetErr(10006);
    return -3;
  }
  ReadCustomerRow(itsTable, row, c);
  return 0;
}

void CDatabaseEdit::ClearWorkRow() {
  itsWorkRow.assign(kCustomerElementNumber, std::string());
}

// A table with no columns (an empty or unloaded file) is given 56. Any other column count refuses
// the insert and returns 0.
int CDatabaseEdit::InsertWorkRow() {
  if (itsTable.GetElementNumber() == 0) itsTable.SetElementNumber(kCustomerElementNumber);
  if (itsTable.GetElementNumber() != kCustomerElementNumber) return 0;
  const char* fields[kCustomerElementNumber];
  // The pointers refer into itsWorkRow and are used only during the insert.
  for (int i = 0; i < kCustomerElementNumber; ++i) fields[i] = itsWorkRow[i].c_str();
  return itsTable.InsertString(fields);
}

int CDatabaseEdit::CorrectWorkRow(int row) {
  const char* fields[kCustomerElementNumber];
  for (int i = 0; i < kCustomerElementNumber; ++i) fields[i] = itsWorkRow[i].c_str();
  return itsTable.CorrectString(fields, row);
}

// A new customer (ID -1) gets a fresh ID, written back into c, and the current time as its entry
// date. An existing customer must already have a row and keeps the entry date from c. The update
// date is always now, whatever c holds. Returns 0 on success, or -12, -9 with no free ID, -3 for
// an unknown ID, -10 when the table refuses the row, or -11 when the saveNow write fails.
int CDatabaseEdit::SetOneCustomerInfo(OneCustomer& c, int saveNow) {
  Lock lock(*this);
  if (itsEnv == nullptr) {
    itsErrMsg.SetErr(10001);
    return -12;
  }
  const DateTime now = DateTime::Now();
  int row = -1;
  DateTime entry;
  if (c.id == -1) {
    int id = GetNewDBID();
    if (id < 0) return -9;
    c.id = id;
    entry = now;
  } else {
    row = DBID2RowNumber(c.id);
    if (row < 0) {
      itsErrMsg.SetErr(10006);
      return -3;
    }
    entry = c.entryDate;
  }

  // Every element of the line is written from c; the reserved ones stay empty from ClearWorkRow.
  ClearWorkRow();
  SetElementOneCustomerTemp(std::to_string(c.id).c_str(), kElementID);
  for (int e = 1; e <= 20; ++e) SetElementOneCustomerTemp(c.data[e - 1].c_str(), e);
  SetElementOneCustomerTemp(c.dmOk.c_str(), kElementDMOK);
  SetElementOneCustomerTemp(c.otherMailOk.c_str(), kElementOtherMailOK);
  for (int i = 0; i < kExtraAttributeNumber; ++i) {
    SetElementOneCustomerTemp(c.extra[i].c_str(), kElementExtraA + i);
  }
  SetElementOneCustomerTemp(c.deleteFlag.c_str(), kElementDeleteFlag);
  SetElementOneCustomerTemp(entry.ToString().c_str(), kElementEntryDate);
  SetElementOneCustomerTemp(now.ToString().c_str(), kElementUpdateDate);

  if (row >= 0) {
    if (CorrectWorkRow(row) != 1) {
      itsErrMsg.SetErr(10010);
      return -10;
    }
  } else {
    if (InsertWorkRow() != 1) {
      itsErrMsg.SetErr(10010);
      return -10;
    }
    // Inserted rows go to the end, so the new row number is the record count minus one.
    IndexAppendedRow(c.id, itsTable.GetRecordNumber() - 1);
  }
  // Set before the save, so a failed write leaves the change marked as unsaved.
  itsDirty = 1;
  if (saveNow != 0) {
    if (itsTable.SaveCSVFileCompel(DatabasePath().c_str()) != 1) {
      SetSaveErr(DatabasePath());
      return -11;
    }
    itsDirty = 0;
  }
  return 0;
}

// Copies all 56 elements from c as they are, including its ID and both dates, and always appends a
// row. No ID is allocated and no existing row is looked up.
int CDatabaseEdit::SetOneCustomerInfoForRepair(OneCustomer& c) {
  Lock lock(*this);
  if (itsEnv == nullptr) {
    itsErrMsg.SetErr(10001);
    return -12;
  }
  ClearWorkRow();
  for (int e = 0; e < kCustomerElementNumber; ++e) itsWorkRow[e] = c.GetElement(e);
  if (InsertWorkRow() != 1) {
    itsErrMsg.SetErr(10010);
    return -10;
  }
  // A change to the table all the same: the caller saves it later.
  itsDirty = 1;
  return 0;
}

// A soft delete: the row stays, with delete flag "Y" and a new update date, and the change is not
// written to the file. UnDeleteCustomer does the same with the flag cleared.
int CDatabaseEdit::DeleteCustomer(int id) {
  Lock lock(*this);
  OneCustomer c;
  int r = GetOneCustomerForEdit(c, id);
  if (r < 0) return r;
  c.deleteFlag = "Y";
  return SetOneCustomerInfo(c, 0);
}

int CDatabaseEdit::UnDeleteCustomer(int id) {
  Lock lock(*this);
  OneCustomer c;
  int r = GetOneCustomerForEdit(c, id);
  if (r < 0) return r;
  c.deleteFlag.clear();
  return SetOneCustomerInfo(c, 0);
}

// Forwards to the int form, which checks the direction value.
int CDatabaseEdit::SearchCustomerOneElement(int element, std::string key, int startId,
                                            Direction direction) {
  return SearchCustomerOneElement(element, std::move(key), startId, static_cast<int>(direction));
}

// Scans rows in table order, not ID order, and compares whole fields. With startId -1 the scan
// starts at the first or last row; otherwise it starts just past startId's row in the chosen
// direction. Repeated calls with the last found ID therefore walk through every match; for
// example, a forward scan from an ID in row 3 checks rows 4, 5 and on. Returns the matching row's
// ID, -1 with no match, -2 for a bad element, -7 for a bad direction, or -6 for an unknown
// startId.
int CDatabaseEdit::SearchCustomerOneElement(int element, std::string key, int startId,
                                            int direction) {
  Lock lock(*this);
  if (element < 0 || element >= kCustomerElementNumber) {
    itsErrMsg.SetErr(10005);
    return -2;
  }
  if (direction != SEARCH_FORWARD && direction != SEARCH_BACKWARD) {
    itsErrMsg.SetErr(10007);
    return -7;
  }
  const int rows = itsTable.GetRecordNumber();
  const int step = direction == SEARCH_FORWARD ? 1 : -1;
  int row;
  if (startId == -1) {
    row = direction == SEARCH_FORWARD ? 0 : rows - 1;
  } else {
    int start = DBID2RowNumber(startId);
    if (start < 0) {
      itsErrMsg.SetErr(10006);
      return -6;
    }
    row = start + step;
  }
  // The key is lowered once here; EqualsLowered lowers only the field.
  const std::string lowerKey = SjisToLower(key);
  for (; row >= 0 && row < rows; row += step) {
    if (EqualsLowered(itsTable.GetStringElement(element, row), lowerKey)) return IdOfRow(row);
  }
  return -1;
}

// Takes values from the SEQ_DB counter and returns the first one that no row uses, trying at most
// kNewIdTries values. DBID2RowNumber gives -1 or -2 for an unused ID, and both are below zero. A
// counter that stops (NextValue returns 0), or 200 values that are all in use, give -9.
int CDatabaseEdit::GetNewDBID() {
  Lock lock(*this);
  Sequencer seq;
  if (itsEnv == nullptr || seq.SetEnvManager(itsEnv) != 1 || seq.SetSeqType(SEQ_DB) != 1) {
    itsErrMsg.SetErr(10009);
    return -9;
  }
  for (int i = 0; i < kNewIdTries; ++i) {
    int value = -1;
    if (seq.NextValue(&value) == 0) break;
    if (DBID2RowNumber(value) < 0) return value;
  }
  itsErrMsg.SetErr(10009);
  return -9;
}

// Returns -1 when there is no index (empty table), or when the ID is a gap in the dense array or
// absent from the hash map. Returns -2 for a negative ID or one above itsMaxID. Dense mode stores
// -1 for gaps, so itsIndex[id] is returned as it is.
int CDatabaseEdit::DBID2RowNumber(int id) {
  Lock lock(*this);
  if (!itsHasIndex) return -1;
  if (id < 0 || id > itsMaxID) return -2;
  if (!itsIndex.empty()) return itsIndex[id];
  auto it = itsSparseIndex.find(id);
  return it == itsSparseIndex.end() ? -1 : it->second;
}

int CDatabaseEdit::IdOfRow(int row) const { return CustomerIdOfRow(itsTable, row); }

// Only the first character counts: "Y" and "Yes" both mark a deleted row, while empty or "N" do
// not.
bool CDatabaseEdit::IsDeletedRow(int row) const {
  std::string flag = itsTable.GetStringElement(kElementDeleteFlag, row);
  return !flag.empty() && flag[0] == 'Y';
}

// Works in two passes. The first reads every row's ID and finds the largest. The second fills the
// dense array when the largest is below kDenseIndexLimit, and the hash map otherwise. Negative IDs
// are left out, and for a duplicate ID the later row wins. For example, IDs 3 and 7 in rows 0 and
// 1 give an array of 8 entries with [3]=0, [7]=1 and -1 elsewhere. An empty table leaves
// itsHasIndex false.
void CDatabaseEdit::MakeIndex() {
  Lock lock(*this);
  itsIndex.clear();
  itsSparseIndex.clear();
  itsHasIndex = false;
  itsMaxID = -1;
  const int rows = itsTable.GetRecordNumber();
  if (rows == 0) return;
  std::vector<int> ids(rows);
  for (int row = 0; row < rows; ++row) {
    ids[row] = IdOfRow(row);
    if (ids[row] > itsMaxID) itsMaxID = ids[row];
  }
  itsHasIndex = true;
  if (itsMaxID < 0) return;  // no usable ID at all: every lookup is a gap or out of range
  if (itsMaxID < kDenseIndexLimit) {
    itsIndex.assign(static_cast<size_t>(itsMaxID) + 1, -1);
    for (int row = 0; row < rows; ++row) {
      if (ids[row] >= 0) itsIndex[ids[row]] = row;
    }
  } else {
    for (int row = 0; row < rows; ++row) {
      if (ids[row] >= 0) itsSparseIndex[ids[row]] = row;
    }
  }
}

// Falls back to a full rebuild in three cases: the first row (no index yet), an ID outside the
// dense range, or a table already in hash mode. Otherwise the array grows up to the new ID and
// fills the gap with -1.
void CDatabaseEdit::IndexAppendedRow(int id, int row) {
  // The same index a full rebuild would give, without the scan: a table of
  // many customers registered one by one stays linear.
  if (!itsHasIndex || id < 0 || id >= kDenseIndexLimit || !itsSparseIndex.empty()) {
    MakeIndex();
    return;
  }
  if (id > itsMaxID) {
    itsIndex.resize(static_cast<size_t>(id) + 1, -1);
    itsMaxID = id;
  }
  itsIndex[id] = row;
}

// Returns the stored text of one element without parsing it; -2 for a bad element, -6 for an
// unknown ID.
int CDatabaseEdit::GetOneCustomerDataPinPoint(std::string& out, int element, int id) {
  Lock lock(*this);
  if (element < 0 || element >= kCustomerElementNumber) {
    itsErrMsg.SetErr(10005);
    return -2;
  }
  int row = DBID2RowNumber(id);
  if (row < 0) {
    itsErrMsg.SetErr(10006);
    return -6;
  }
  out = itsTable.GetStringElement(element, row);
  return 0;
}

// A null text is stored as empty. A work row of the wrong size is recreated first, which empties
// it.
int CDatabaseEdit::SetElementOneCustomerTemp(const char* text, int element) {
  Lock lock(*this);
  if (element < 0 || element >= kCustomerElementNumber) {
    itsErrMsg.SetErr(10005);
    return -2;
  }
  if (itsWorkRow.size() != static_cast<size_t>(kCustomerElementNumber)) ClearWorkRow();
  itsWorkRow[element] = text != nullptr ? text : "";
  return 0;
}

// Counts rows that are not deleted and whose ID lies in fromId..toId, with both ends included; -1
// leaves that end open. For example, fromId 10 with toId -1 counts every ID from 10 up.
// GetDBForList uses the same test.
int CDatabaseEdit::GetDBForListSize(int fromId, int toId) {
  Lock lock(*this);
  int count = 0;
  const int rows = itsTable.GetRecordNumber();
  for (int row = 0; row < rows; ++row) {
    if (IsDeletedRow(row)) continue;
    int id = IdOfRow(row);
    if ((fromId == -1 || fromId <= id) && (toId == -1 || id <= toId)) ++count;
  }
  return count;
}

// A null out returns 0 and changes nothing. IDs come out in table order.
int CDatabaseEdit::GetDBForList(std::vector<CDbCustomerID>* out, int fromId, int toId) {
  Lock lock(*this);
  if (out == nullptr) return 0;
  // The caller sizes the array with GetDBForListSize; it is resized here all
  // the same, so a list that grew in between cannot be written past its end.
  std::vector<CDbCustomerID> ids;
  const int rows = itsTable.GetRecordNumber();
  for (int row = 0; row < rows; ++row) {
    if (IsDeletedRow(row)) continue;
    int id = IdOfRow(row);
    if ((fromId == -1 || fromId <= id) && (toId == -1 || id <= toId)) ids.emplace_back(id);
  }
  *out = std::move(ids);
  return static_cast<int>(out->size());
}

// This and the next three methods collect IDs in table order: rows not deleted, the count of
// those, deleted rows, and all rows.
int CDatabaseEdit::GetDBIDWithoutDelete(std::vector<int>& out) {
  Lock lock(*this);
  out.clear();
  const int rows = itsTable.GetRecordNumber();
  for (int row = 0; row < rows; ++row) {
    if (!IsDeletedRow(row)) out.push_back(IdOfRow(row));
  }
  return static_cast<int>(out.size());
}

int CDatabaseEdit::GetDBCountWithoutDelete() {
  Lock lock(*this);
  int count = 0;
  const int rows = itsTable.GetRecordNumber();
  for (int row = 0; row < rows; ++row) {
    if (!IsDeletedRow(row)) ++count;
  }
  return count;
}

int CDatabaseEdit::GetDeleteCustomerList(std::vector<int>& out) {
  Lock lock(*this);
  out.clear();
  const int rows = itsTable.GetRecordNumber();
  for (int row = 0; row < rows; ++row) {
    if (IsDeletedRow(row)) out.push_back(IdOfRow(row));
  }
  return static_cast<int>(out.size());
}

int CDatabaseEdit::GetDBIDALL(std::vector<int>& out) {
  Lock lock(*this);
  out.clear();
  const int rows = itsTable.GetRecordNumber();
  for (int row = 0; row < rows; ++row) out.push_back(IdOfRow(row));
  return static_cast<int>(out.size());
}

int CDatabaseEdit::GroupBy(int element, bool domainOnly, std::vector<std::string>& out,
                           int withDeleted) {
  out.clear();
  if (element < 0 || element >= kCustomerElementNumber) {
    itsErrMsg.SetErr(10005);
    return -2;
  }
  const int rows = itsTable.GetRecordNumber();
  // Up to 1000 buckets, one per hundred records; a value's bucket is the sum
  // of its first bytes (more of them for more buckets) modulo the count.
  int buckets = rows / 100 + 1;
  // For example, 250 rows give 3 buckets and a 1-byte hash, while 100,000 rows give 1000 buckets
  // and 4000/256+1 = 16 bytes. A value always lands in the same bucket, so the per-bucket set
  // still finds every duplicate.
  if (buckets > 1000) buckets = 1000;
  const int hashBytes = buckets * 4 / 256 + 1;
  std::vector<std::unordered_set<std::string>> table(buckets);
  for (int row = 0; row < rows; ++row) {
    if (withDeleted == 0 && IsDeletedRow(row)) continue;
    std::string value = itsTable.GetStringElement(element, row);
    if (domainOnly) {
      size_t at = value.find('@');
      if (at != std::string::npos) value.erase(0, at);
    }
    unsigned sum = 0;
    for (int i = 0; i < hashBytes && i < static_cast<int>(value.size()); ++i) {
      sum += static_cast<unsigned char>(value[i]);
    }
    if (table[sum % buckets].insert(value).second) out.push_back(value);
  }
  return static_cast<int>(out.size());
}

int CDatabaseEdit::GetDBElementGroupBy(int element, std::vector<std::string>& out,
                                       int withDeleted) {
  Lock lock(*this);
  return GroupBy(element, false, out, withDeleted);
}

int CDatabaseEdit::GetDBElementGroupByForMailAddress(std::vector<std::string>& out,
                                                     int withDeleted) {
  Lock lock(*this);
  return GroupBy(kElementEMail, true, out, withDeleted);
}

// The imports and the element list need both the environment and the
// options (the element names and types are kept in the options).
int CDatabaseEdit::CheckEnvAndOptions() {
  if (itsEnv == nullptr) {
    itsErrMsg.SetErr(10001);
    return -12;
  }
  if (itsOptions == nullptr) {
    itsErrMsg.SetErr(10003);
    return -14;
  }
  return 0;
}

// selection holds 56 characters, each '0' or '1', one per element; each '1' appends an entry to
// out, which is not cleared first. The extra attributes take their names and types from the
// options, which must hold exactly 20 of each; the other elements come from the fixed table.
// Returns -15 for a wrong length, -16 for any other character, or -17 when the options cannot
// supply the names and types.
int CDatabaseEdit::Get_DBElementInfo(std::vector<DB_Element_Info>& out, std::string selection) {
  Lock lock(*this);
  const int ready = CheckEnvAndOptions();
  if (ready != 0) return ready;
  if (selection.size() != static_cast<size_t>(kCustomerElementNumber)) {
    itsErrMsg.SetErr(10401);
    return -15;
  }
  for (char ch : selection) {
    if (ch != '0' && ch != '1') {
      itsErrMsg.SetErr(10402);
      return -16;
    }
  }
  std::vector<std::string> names;
  std::vector<int> types;
  if (itsOptions->GetSOExtractDataFromMemory(names) < 0 ||
      itsOptions->GetSOExtractTypeFromMemory(types) < 0 ||
      names.size() != static_cast<size_t>(kExtraAttributeNumber) ||
      types.size() != static_cast<size_t>(kExtraAttributeNumber)) {
    itsErrMsg.SetErr(10403);
    return -17;
  }
  for (int e = 0; e < kCustomerElementNumber; ++e) {
    if (selection[e] != '1') continue;
    DB_Element_Info info;
    info.element = e;
    if (e >= kElementExtraA && e <= kElementExtraT) {
      info.name = names[e - kElementExtraA];
      info.type = types[e - kElementExtraA];
    } else {
      info.name = CustomerElementName(e);
      info.type = CustomerElementType(e);
    }
    out.push_back(info);
  }
  return 0;
}

// Clears info and asks for all 56 elements, so any other count is an error (-17).
int CDatabaseEdit::ReadElementInfo(std::vector<DB_Element_Info>& info) {
  info.clear();
  int r = Get_DBElementInfo(info, std::string(kCustomerElementNumber, '1'));
  if (r < 0) return r;
  if (static_cast<int>(info.size()) != kCustomerElementNumber) {
    itsErrMsg.SetErr(10403);
    return -17;
  }
  return 0;
}

// The largest ID in the index, or -1 when the table is empty. IndexAppendedRow raises it for new
// rows.
int CDatabaseEdit::GetMaxDBID() {
  Lock lock(*this);
  return itsMaxID;
}

int CDatabaseEdit::GetDirtyFlag() {
  Lock lock(*this);
  return itsDirty;
}
