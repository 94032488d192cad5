#include "customers/db_backup.h"

#include <algorithm>
#include <numeric>
#include <unordered_set>
#include <vector>

#include "customers/address_set.h"
#include "customers/customer_file.h"
#include "customers/database_edit.h"
#include "platform/file_system.h"
#include "platform/user_prompt.h"
#include "storage/text_utils.h"

int CDBBackup::SelectBackupPathName() {
  FileChoice choice;
  choice.save = true;  // the prompt confirms before replacing an existing file
  choice.title = "個人情報のバックアップ";
  choice.filter = "個人情報(*.dat)|*.dat||";
  choice.defaultExtension = "dat";
  choice.initialPath = itsBackupPath;
  if (Prompt().ChooseFile(&choice) != IDOK || choice.path.empty()) return 0;
  itsBackupPath = choice.path;
  return 1;
}

int CDBBackup::ActionBackup() {
  if (itsBackupPath.empty() || itsDatabase == nullptr) return -1;
  CDatabaseEdit::Lock lock(*itsDatabase);
  // The table is written whatever its changed flag says; the database's own
  // flag is untouched, so its unsaved changes still reach database.dat.
  if (itsDatabase->itsTable.SaveCSVFileCompel(itsBackupPath.c_str()) != 1) return -2;
  return 0;
}

void CDBRestore::SetBackupPathName(std::string path) {
  itsBackupPath = std::move(path);
  size_t slash = itsBackupPath.rfind('/');
  itsBackupDirectory = slash == std::string::npos ? std::string() : itsBackupPath.substr(0, slash + 1);
  std::string file = slash == std::string::npos ? itsBackupPath : itsBackupPath.substr(slash + 1);
  size_t dot = file.rfind('.');
  if (dot == std::string::npos) {
    itsBackupName = file;
    itsBackupExt.clear();
  } else {
    itsBackupName = file.substr(0, dot);
    itsBackupExt = file.substr(dot + 1);
  }
  MakeRepairPathName();
}

int CDBRestore::SelectBackupPathName() {
  FileChoice choice;
  choice.save = false;
  choice.title = "個人情報の復旧";
  choice.filter = "個人情報(*.dat)|*.dat|全て(*.*)|*.*||";
  choice.defaultExtension = "dat";
  choice.initialPath = itsBackupPath;
  if (Prompt().ChooseFile(&choice) != IDOK || choice.path.empty()) return 0;
  SetBackupPathName(choice.path);
  return 1;
}

void CDBRestore::SetRepairFileName(std::string name) {
  itsRepairFileName = std::move(name);
  MakeRepairPathName();
}

void CDBRestore::MakeRepairPathName() {
  if (itsBackupPath.empty() || itsRepairFileName.empty()) return;
  itsRepairPath = itsBackupDirectory + itsRepairFileName;
}

namespace {

std::string IdList(const std::vector<int>& ids) {
  std::string text;
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) text += ",";
    text += std::to_string(ids[i]);
  }
  return text;
}

}  // namespace

int CDBRestore::ActionRestore() {
  if (itsBackupPath.empty() || itsDatabase == nullptr || itsRepairPath.empty()) return -2;

  BaseRecordStructer backup;
  switch (LoadCustomerFile(itsBackupPath.c_str(), backup)) {
    case kCustomerFileOk:
      break;
    case kCustomerFileDamaged:
      return -3;
    default:
      return -1;
  }

  CDatabaseEdit& db = *itsDatabase;
  CDatabaseEdit::Lock lock(db);
  BaseRecordStructer& table = db.itsTable;

  // Addresses in use, lower-cased, deleted customers included; customers
  // restored below join them, so two backup customers with one address
  // cannot both come back.
  AddressSet addresses;
  for (int row = 0; row < table.GetRecordNumber(); ++row) {
    addresses.Add(SjisToLower(table.GetStringElement(kElementEMail, row)), row);
  }

  std::vector<int> restored;
  std::vector<int> refused;
  std::unordered_set<int> restoredIds;
  const int rows = backup.GetRecordNumber();
  for (int row = 0; row < rows; ++row) {
    const int id = CustomerIdOfRow(backup, row);
    // Present customers are left alone. The index is rebuilt only at the
    // end, so an ID the backup holds twice is caught by the own list.
    if (db.DBID2RowNumber(id) >= 0 || restoredIds.count(id) != 0) continue;
    OneCustomer c;
    ReadCustomerRow(backup, row, c);
    const std::string lower = SjisToLower(c.data[kElementEMail - 1]);
    if (addresses.Find(lower) >= 0) {
      refused.push_back(id);
      continue;
    }
    if (db.SetOneCustomerInfoForRepair(c) != 0) continue;
    addresses.Add(lower, table.GetRecordNumber() - 1);
    restored.push_back(id);
    restoredIds.insert(id);
  }

  if (!restored.empty()) {
    db.MakeIndex();
    // Ascending customer ID. Every row takes part (a stable sort rather than
    // a walk over the index), so rows that share an ID in a damaged table
    // are kept and the order is always a permutation.
    const int count = table.GetRecordNumber();
    std::vector<int> ids(count);
    for (int r = 0; r < count; ++r) ids[r] = CustomerIdOfRow(table, r);
    std::vector<int> order(count);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return ids[a] < ids[b]; });
    std::string text;
    for (int i = 0; i < count; ++i) {
      if (i > 0) text += ",";
      text += std::to_string(order[i]);
    }
    table.FullSort(text.c_str());
    db.MakeIndex();
    db.itsDirty = 1;
    // Restoring into a database whose file was refused as damaged replaces
    // that file on purpose: it is kept beside itself, and the next save
    // writes the restored table.
    const std::string path = db.DatabasePath();
    table.ReleaseRefusedFile(path.c_str());
  }

  if (restored.empty() && refused.empty()) return 0;

  std::string report = itsBackupPath + "\r\n";
  report += "【復旧した個人情報ID】\r\n";
  report += IdList(restored);
  report += "\r\n【同じメールアドレスが存在したため復旧しなかった個人情報ID】\r\n";
  report += IdList(refused);
  // A report that cannot be written is no failure of the restore.
  WriteFileAtomically(itsRepairPath.c_str(), report);

  if (!restored.empty() && refused.empty()) return 1;
  if (restored.empty()) return 2;
  return 3;
}
