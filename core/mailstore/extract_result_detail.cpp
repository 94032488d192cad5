/*
 * Holds the customer IDs of one owner, a mail or an address list, as a one-column table with a
 * hash index from ID text to row. The environment, mail-list viewer, optional address-list viewer
 * and customer database are each bound once, and every setter passes the environment on to
 * whatever is already bound. SetTypeAndID picks the owner; the list is then loaded from the
 * owner's file, edited in memory and written back, with itsDirty marking unsaved edits. Failures
 * set a code in itsErrMsg and return a negative value; the constructors show the message and throw
 * instead.
 */
#include "mailstore/extract_result_detail.h"

#include "storage/damaged_file.h"

#include <algorithm>
#include <cstdlib>
#include <unordered_set>
#include <utility>

#include "customers/customer_record.h"
#include "customers/database_edit.h"
#include "mailstore/extract_list_viewer.h"
#include "mailstore/mail_list_viewer.h"
#include "mailstore/mail_paths.h"
#include "platform/user_prompt.h"
#include "storage/date_utils.h"

namespace {

// The constructors use this so an object whose binding failed never reaches the caller.
[[noreturn]] void Abort(CErrMsg& err) {
  ShowMessageBox(err.GetLastMsg(), MB_OK | MB_ICONERROR);
  throw UserAbortException();
}

// Any other value, such as one cast from an unknown int, fails this test.
bool IsKnownType(ERTYPE type) { return type == ERTYPE_MAIL || type == ERTYPE_EXTRACT; }

}  // namespace

ExtractResultDetail::ExtractResultDetail() { itsTable.SetElementNumber(1); }

ExtractResultDetail::ExtractResultDetail(EnvManager* env, MailListViewer* list,
                                         ExtractListViewer* extractList, CDatabaseEdit* db)
    : ExtractResultDetail() {
  // Stops at the first setter that refuses. A null address-list viewer is accepted; a null
  // environment, mail-list viewer or database is not.
  if (SetEnvManager(env) == 0 || SetMailListViewer(list) == 0 ||
      SetExtractListViewer(extractList) == 0 || SetDatabaseEdit(db) == 0) {
    itsErrMsg.SetErr(3007);
    Abort(itsErrMsg);
  }
}

ExtractResultDetail::ExtractResultDetail(EnvManager* env, MailListViewer* list,
                                         ExtractListViewer* extractList, CDatabaseEdit* db,
                                         ERTYPE type, int id)
    : ExtractResultDetail(env, list, extractList, db) {
  // SetTypeAndID has already set its own code, which the message box shows.
  if (SetTypeAndID(type, id) != 0) Abort(itsErrMsg);
}

ExtractResultDetail::ExtractResultDetail(EnvManager* env, MailListViewer* list,
                                         ExtractListViewer* extractList, CDatabaseEdit* db,
                                         int type, int id)
    : ExtractResultDetail(env, list, extractList, db, static_cast<ERTYPE>(type), id) {}

ExtractResultDetail::~ExtractResultDetail() = default;

int ExtractResultDetail::SetEnvManager(EnvManager* env) {
  if (itsEnv != nullptr || env == nullptr) return 0;
  itsEnv = env;
  if (itsList != nullptr) itsList->SetEnvManager(env);
  // This also loads the address-list catalogue, since ExtractListViewer::SetEnvManager reads the
  // file when it first binds. A viewer that is already bound refuses and keeps its environment.
  if (itsExtractList != nullptr) itsExtractList->SetEnvManager(env);
  if (itsDatabase != nullptr) itsDatabase->SetEnvManager(env);
  return 1;
}

int ExtractResultDetail::SetMailListViewer(MailListViewer* list) {
  if (itsList != nullptr || list == nullptr) return 0;
  itsList = list;
  if (itsEnv != nullptr) itsList->SetEnvManager(itsEnv);
  return 1;
}

int ExtractResultDetail::SetExtractListViewer(ExtractListViewer* extractList) {
  if (itsExtractList != nullptr) return 0;
  // Null means no address-list viewer and still succeeds; address-list owners then fail with 3004.
  if (extractList == nullptr) return 1;
  itsExtractList = extractList;
  if (itsEnv != nullptr) itsExtractList->SetEnvManager(itsEnv);
  return 1;
}

int ExtractResultDetail::SetDatabaseEdit(CDatabaseEdit* db) {
  if (itsDatabase != nullptr || db == nullptr) return 0;
  itsDatabase = db;
  if (itsEnv != nullptr) itsDatabase->SetEnvManager(itsEnv);
  return 1;
}

int ExtractResultDetail::SetTypeAndID(ERTYPE type, int id) {
  if (itsEnv == nullptr) {
    itsErrMsg.SetErr(3004);
    return -4;
  }
  if (type == ERTYPE_MAIL) {
    if (itsList == nullptr) {
      itsErrMsg.SetErr(3004);
      return -4;
    }
    // A mail owner needs an existing mail ID; -1 is refused.
    if (id == -1) {
      itsErrMsg.SetErr(3001);
      return -1;
    }
    if (itsList->MailID2RowNumber(id) < 0) {
      itsErrMsg.SetErr(3002);
      return -2;
    }
  } else if (type == ERTYPE_EXTRACT) {
    if (itsExtractList == nullptr) {
      itsErrMsg.SetErr(3004);
      return -4;
    }
    // -1 is allowed for an address list: it is a new list not yet in the catalogue, which only
    // WriteAllOnMemoryDBIDToFileNew can save.
    if (id != -1 && itsExtractList->ExtractID2RowNumber(id) < 0) {
      itsErrMsg.SetErr(3003);
      return -3;
    }
  } else {
    itsErrMsg.SetErr(3006);
    return -6;
  }
  // Type and ID change only on success; any failure keeps the previous owner.
  itsType = type;
  itsId = id;
  return 0;
}

int ExtractResultDetail::SetTypeAndID(int type, int id) {
  return SetTypeAndID(static_cast<ERTYPE>(type), id);
}

// The checks before the owner's file is read or written: the owner must be
// a mail or an address list that exists.
int ExtractResultDetail::CheckOwner(bool forFile) {
  if (itsEnv == nullptr) {
    itsErrMsg.SetErr(3004);
    return -4;
  }
  if (!IsKnownType(itsType)) {
    itsErrMsg.SetErr(3005);
    return -5;
  }
  if (itsType == ERTYPE_MAIL && itsId == -1) {
    itsErrMsg.SetErr(3001);
    return -1;
  }
  // A file needs a real ID, so a new list (-1) is refused here although SetTypeAndID accepted it.
  if (forFile && itsId < 0) {
    itsErrMsg.SetErr(3005);
    return -5;
  }
  if (itsType == ERTYPE_MAIL) {
    if (itsList == nullptr) {
      itsErrMsg.SetErr(3004);
      return -4;
    }
    if (itsList->MailID2RowNumber(itsId) < 0) {
      itsErrMsg.SetErr(3002);
      return -2;
    }
  } else {
    if (itsExtractList == nullptr) {
      itsErrMsg.SetErr(3004);
      return -4;
    }
    // This rejects every ID while the catalogue is empty, since the lookup then gives -3. A list
    // flagged deleted still has its row and passes.
    if (itsExtractList->ExtractID2RowNumber(itsId) < 0) {
      itsErrMsg.SetErr(3003);
      return -3;
    }
  }
  return 0;
}

std::string ExtractResultDetail::ListPath(int id) const {
  // The ID is a parameter so that a new list can be saved under an ID other than itsId.
  return itsType == ERTYPE_MAIL ? MailFilePath(itsEnv, id, "meli")
                                : ExtractFilePath(itsEnv, id, "exsl");
}

void ExtractResultDetail::RebuildIndex() {
  itsIndex.clear();
  const int rows = itsTable.GetRecordNumber();
  itsIndex.reserve(static_cast<size_t>(rows));
  // emplace keeps an existing key, so a duplicated ID text maps to its first row.
  for (int row = 0; row < rows; ++row) itsIndex.emplace(itsTable.GetStringElement(0, row), row);
}

void ExtractResultDetail::ReplaceIds(const std::vector<std::string>& ids) {
  // Rebuilds the table in the order of ids, then rebuilds the index.
  itsTable.SetElementNumber(1);
  for (const std::string& id : ids) {
    const char* field = id.c_str();
    itsTable.InsertString(&field);
  }
  RebuildIndex();
}

int ExtractResultDetail::GetDBIDListFromFileToMemory() {
  // The reset comes first so any failure below leaves an empty list instead of the previous
  // owner's IDs.
  itsTable.SetElementNumber(1);
  itsIndex.clear();
  itsDirty = 0;
  const int owner = CheckOwner(true);
  if (owner != 0) return owner;
  const std::string path = ListPath(itsId);
  const int loaded = itsTable.LoadCSVFile(path.c_str());
  int result = 0;
  if (loaded == -1) {
    itsErrMsg.SetErr(3201);
    result = -31;
  } else if (loaded == -2) {
    itsErrMsg.SetErr(3202);
    result = -32;
  } else if (loaded == -3 || (loaded == 0 && itsTable.GetElementNumber() != 1)) {
    itsErrMsg.SetErr(3203);
    result = -33;
  } else if (loaded < 0) {
    itsErrMsg.SetErr(3204);
    result = -34;
  }
  // On any error the table is emptied back to one column; the index is rebuilt either way so it
  // matches the table.
  if (result != 0) itsTable.SetElementNumber(1);
  RebuildIndex();
  return result;
}

// Writes the list to `path`; without `compel` only when it has changed.
int ExtractResultDetail::Save(const std::string& path, bool compel) {
  // Returns 0 both when nothing was owed and after a save.
  if (!compel && itsDirty == 0) return 0;
  if (itsTable.SaveCSVFileCompel(path.c_str()) != 1) {
    SetTableSaveErr(itsErrMsg, itsTable, path, 3205, 3203);
    // itsDirty stays set, so the next unforced write tries again.
    return -35;
  }
  itsDirty = 0;
  return 0;
}

int ExtractResultDetail::Write(bool compel) {
  const int owner = CheckOwner(true);
  if (owner != 0) return owner;
  return Save(ListPath(itsId), compel);
}

int ExtractResultDetail::WriteAllOnMemoryDBIDToFile() { return Write(false); }

int ExtractResultDetail::WriteAllOnMemoryDBIDToFileCompel() { return Write(true); }

int ExtractResultDetail::WriteAllOnMemoryDBIDToFileNew(int newId) {
  // Only for an address-list owner still at -1. itsId is not changed, so the owner keeps this
  // state after the save.
  if (itsType != ERTYPE_EXTRACT || itsId != -1 || newId < 0) {
    itsErrMsg.SetErr(3008);
    return -8;
  }
  if (itsEnv == nullptr || itsExtractList == nullptr) {
    itsErrMsg.SetErr(3004);
    return -4;
  }
  // Without compel, nothing is written unless the IDs were edited.
  return Save(ListPath(newId), false);
}

int ExtractResultDetail::ExtractDBID2RowNumber(int customerId) {
  // Returns -3 for an empty table and -4 for an unknown owner type before the lookup; an absent ID
  // gives -1.
  if (itsTable.GetRecordNumber() == 0) return -3;
  if (!IsKnownType(itsType)) return -4;
  auto it = itsIndex.find(std::to_string(customerId));
  return it == itsIndex.end() ? -1 : it->second;
}

// Before customer IDs are added or removed in memory: the customer
// database is at hand and the owner is set.
int ExtractResultDetail::CheckEditable() {
  if (itsEnv == nullptr || itsDatabase == nullptr) {
    itsErrMsg.SetErr(3004);
    return -4;
  }
  // An ID of -2 is refused; -1 is not, so a new list can be filled before it is saved.
  if (!IsKnownType(itsType) || itsId == -2) {
    itsErrMsg.SetErr(3005);
    return -5;
  }
  return 0;
}

int ExtractResultDetail::AddDBID(int customerId) {
  const int editable = CheckEditable();
  if (editable != 0) return editable;
  std::string dmOk;
  // The DM field is read both for its value and to prove the customer exists; a failed read gives
  // -13.
  if (itsDatabase->GetOneCustomerDataPinPoint(dmOk, kElementDMOK, customerId) < 0) {
    itsErrMsg.SetErr(3103);
    return -13;
  }
  const std::string key = std::to_string(customerId);
  // A customer whose DM field is "N", or one already listed, is skipped without error. The count
  // comes back unchanged and itsDirty is not set, so adding 7 twice to an empty list returns 1
  // both times.
  if (dmOk == "N" || itsIndex.count(key) != 0) return itsTable.GetRecordNumber();
  // Restores the one-column shape of an empty table before appending.
  if (itsTable.GetRecordNumber() == 0 && itsTable.GetElementNumber() != 1) {
    itsTable.SetElementNumber(1);
  }
  const char* field = key.c_str();
  if (itsTable.InsertString(&field) != 1) {
    itsErrMsg.SetErr(3099);
    return -99;
  }
  // The new row is last, so its index entry is count - 1 and no rebuild is needed.
  itsIndex.emplace(key, itsTable.GetRecordNumber() - 1);
  itsDirty = 1;
  return itsTable.GetRecordNumber();
}

int ExtractResultDetail::RemoveDBID(int customerId) {
  const int editable = CheckEditable();
  if (editable != 0) return editable;
  const int row = ExtractDBID2RowNumber(customerId);
  if (row < 0) {
    itsErrMsg.SetErr(3104);
    return -14;
  }
  if (itsTable.DeleteString(row) != 1) {
    itsErrMsg.SetErr(3099);
    return -99;
  }
  // Deleting a row shifts the rows after it, so the whole index is rebuilt.
  RebuildIndex();
  itsDirty = 1;
  return itsTable.GetRecordNumber();
}

int ExtractResultDetail::RemoveDBIDs(const std::vector<int>& customerIds) {
  const int editable = CheckEditable();
  if (editable != 0) return editable;
  std::unordered_set<std::string> remove;
  // Matching is by decimal text, so a stored "007" is not removed by 7; IDs not in the list are
  // ignored.
  for (int id : customerIds) remove.insert(std::to_string(id));
  std::vector<std::string> kept;
  const int rows = itsTable.GetRecordNumber();
  kept.reserve(static_cast<size_t>(rows));
  for (int row = 0; row < rows; ++row) {
    std::string id = itsTable.GetStringElement(0, row);
    if (remove.count(id) == 0) kept.push_back(std::move(id));
  }
  // The table is rebuilt and marked dirty only when something was removed.
  if (static_cast<int>(kept.size()) != rows) {
    ReplaceIds(kept);
    itsDirty = 1;
  }
  return itsTable.GetRecordNumber();
}

int ExtractResultDetail::ALLRemoveDBID() {
  const int editable = CheckEditable();
  if (editable != 0) return editable;
  itsTable.SetElementNumber(1);
  itsIndex.clear();
  // The list is marked dirty even when it was already empty, so the next unforced write saves an
  // empty file.
  itsDirty = 1;
  return 0;
}

int ExtractResultDetail::GetDBIDToCListInt(std::vector<int>& out, int checkDatabase) {
  out.clear();
  if (!IsKnownType(itsType)) {
    itsErrMsg.SetErr(3006);
    return -6;
  }
  // With checkDatabase 1 every ID must still exist in the customer database; any other value skips
  // the check.
  if (checkDatabase == 1 && itsDatabase == nullptr) {
    itsErrMsg.SetErr(3004);
    return -4;
  }
  const int rows = itsTable.GetRecordNumber();
  out.reserve(static_cast<size_t>(rows));
  for (int row = 0; row < rows; ++row) {
    const int id = std::atoi(itsTable.GetStringElement(0, row).c_str());
    if (checkDatabase == 1 && itsDatabase->DBID2RowNumber(id) < 0) {
      // One missing customer empties the output and fails the whole call.
      out.clear();
      itsErrMsg.SetErr(3103);
      return -13;
    }
    out.push_back(id);
  }
  return 0;
}

int ExtractResultDetail::SetDBIDFromCListInt(std::vector<int>& ids, int checkDatabase, int sort) {
  if (itsEnv == nullptr || itsDatabase == nullptr) {
    itsErrMsg.SetErr(3004);
    return -4;
  }
  // One lock of the customer table for the whole union instead of two per
  // customer.
  CustomerTableLock customers;
  if (checkDatabase == 1) {
    // All IDs are checked before any is added, so a missing customer leaves the list unchanged.
    // Without the check, AddDBID stops at the first failure and the IDs before it stay added.
    for (int id : ids) {
      if (itsDatabase->DBID2RowNumber(id) < 0) {
        itsErrMsg.SetErr(3103);
        return -13;
      }
    }
  }
  for (int id : ids) {
    const int r = AddDBID(id);
    if (r < 0) return r;
  }
  // Any non-zero sort reorders the whole list by numeric ID.
  if (sort != 0) SortByDBID();
  return 0;
}

int ExtractResultDetail::GetAllDBIDWithoutDeleteFromDBToCListInt(std::vector<int>& out) {
  out.clear();
  if (itsEnv == nullptr || itsDatabase == nullptr) {
    itsErrMsg.SetErr(3004);
    return -4;
  }
  // The database call's result is not examined; 0 is returned once both are bound.
  itsDatabase->GetDBIDWithoutDelete(out);
  return 0;
}

void ExtractResultDetail::SortByDBID() {
  const int rows = itsTable.GetRecordNumber();
  std::vector<std::pair<int, int>> keyed;  // (customer ID, row)
  keyed.reserve(static_cast<size_t>(rows));
  for (int row = 0; row < rows; ++row) {
    keyed.emplace_back(std::atoi(itsTable.GetStringElement(0, row).c_str()), row);
  }
  // Pairs compare by ID and then by row, so a list already in order is left alone and not marked
  // dirty.
  if (std::is_sorted(keyed.begin(), keyed.end())) return;
  // The sort is stable, so equal IDs keep their file order.
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string order;
  order.reserve(static_cast<size_t>(rows) * 7);
  // Builds the new row order as comma-separated old row numbers: IDs 30, 10, 20 in rows 0 to 2
  // give "1,2,0".
  for (size_t i = 0; i < keyed.size(); ++i) {
    if (i > 0) order += ",";
    order += std::to_string(keyed[i].second);
  }
  itsTable.FullSort(order.c_str());
  RebuildIndex();
  itsDirty = 1;
}

int ExtractResultDetail::GetIDPlusDBDataFromDBFile(std::vector<ERDetailPlusDB>& out, int from,
                                                   int to) {
  out.clear();
  if (!IsKnownType(itsType) || itsId == -2) {
    itsErrMsg.SetErr(3005);
    return -5;
  }
  if (itsDatabase == nullptr) {
    itsErrMsg.SetErr(3004);
    return -4;
  }
  const int rows = itsTable.GetRecordNumber();
  // from and to are inclusive row numbers; -1 in either means all rows.
  if (from == -1 || to == -1) {
    from = 0;
    to = rows - 1;
  }
  // The range is clamped to the table: with 5 rows, 3 to 10 reads rows 3 and 4, and a from past to
  // returns no entries.
  from = std::max(from, 0);
  to = std::min(to, rows - 1);
  CustomerTableLock customers;
  for (int row = from; row <= to; ++row) {
    ERDetailPlusDB detail;
    detail.customerId = std::atoi(itsTable.GetStringElement(0, row).c_str());
    std::string updated;
    // Only the surname read decides whether the customer exists; the results of the later reads
    // are not checked.
    if (itsDatabase->GetOneCustomerDataPinPoint(detail.nameSei, kElementNameSei,
                                                detail.customerId) < 0) {
      itsErrMsg.SetErr(3103);
      return -13;
    }
    itsDatabase->GetOneCustomerDataPinPoint(detail.nameMei, kElementNameMei, detail.customerId);
    itsDatabase->GetOneCustomerDataPinPoint(detail.company, kElementCompany, detail.customerId);
    itsDatabase->GetOneCustomerDataPinPoint(detail.mailAddress, kElementEMail,
                                            detail.customerId);
    itsDatabase->GetOneCustomerDataPinPoint(updated, kElementUpdateDate, detail.customerId);
    detail.updateDate = Convert_DateData2COleDateTime(updated.c_str());
    out.push_back(std::move(detail));
  }
  return static_cast<int>(out.size());
}

int ExtractResultDetail::LoadCustomerDB() {
  if (itsEnv == nullptr || itsDatabase == nullptr) {
    itsErrMsg.SetErr(3004);
    return -4;
  }
  const int loaded = itsDatabase->SetDBFromFile();
  // Non-negative database results pass through unchanged; negative ones are mapped to this class's
  // codes below.
  if (loaded >= 0) return loaded;
  switch (loaded) {
    case -4:
      itsErrMsg.SetErr(3101);
      return -11;
    case -2:
      itsErrMsg.SetErr(3102);
      return -12;
    case -5:
      itsErrMsg.SetErr(3105);
      return -15;
    case -12:
      itsErrMsg.SetErr(3004);
      return -4;
    default:
      itsErrMsg.SetErr(3199);
      return -29;
  }
}
