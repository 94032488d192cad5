/*
 * Backs the customer table up to a file and restores customers from one, through CDBBackup and
 * CDBRestore bound to the same CDatabaseEdit. An empty path lets the helper ask for the file, and
 * backing out of that returns 0. A restore names its report from the backup file, the environment
 * and the current time before it runs, writes the table to file only when something was restored,
 * then moves the customer counter. Each outcome is told through `prompts`.
 */
#include "shell/customer_backup_service.h"

#include "customers/database_edit.h"
#include "customers/db_backup.h"
#include "platform/date_time.h"
#include "platform/user_prompt.h"
#include "shell/customer_import_service.h"
#include "storage/env_manager.h"

namespace {

constexpr const char* kBackupCaption = "個人情報のバックアップ";
constexpr const char* kRestoreCaption = "個人情報の復旧";

}  // namespace

std::string RestoreReportName(const std::string& backup_name, const std::string& backup_ext,
                              const std::string& env_name, const std::string& time_text) {
  // E.g. ("cust", "bak", "", "T") gives "cust_bak__T.txt"; an empty environment name leaves the
  // doubled "_".
  return backup_name + "_" + backup_ext + "_" + env_name + "_" + time_text + ".txt";
}

int BackupCustomers(CDatabaseEdit& db, std::string path, UserPrompt& prompts) {
  CDBBackup backup;
  backup.SetDatabaseEditPtr(&db);
  if (path.empty()) {
    if (backup.SelectBackupPathName() != 1) return 0;
  } else {
    backup.SetBackupPathName(path);
  }
  if (backup.ActionBackup() != 0) {
    std::string text = "個人情報のバックアップに失敗しました\r\n" + backup.GetBackupPathName();
    prompts.MessageBox(text.c_str(), kBackupCaption, MB_OK | MB_ICONWARNING);
    return -1;
  }
  std::string text = "個人情報をバックアップしました\r\n" + backup.GetBackupPathName();
  prompts.MessageBox(text.c_str(), kBackupCaption, MB_OK | MB_ICONINFORMATION);
  return 1;
}

int RestoreCustomers(CDatabaseEdit& db, EnvManager* env, std::string path, UserPrompt& prompts,
                     RestoreOutcome* outcome) {
  CDBRestore restore;
  restore.SetDatabaseEditPtr(&db);
  if (path.empty()) {
    if (restore.SelectBackupPathName() != 1) return 0;
  } else {
    restore.SetBackupPathName(path);
  }
  // The report name must be set before ActionRestore; a null `env` gives an empty environment
  // part.
  restore.SetRepairFileName(RestoreReportName(restore.GetBackupFileNameWithoutExt(),
                                              restore.GetBackupFileNameExt(),
                                              env != nullptr ? env->GetEnvName() : "",
                                              DateTime::Now().Format("%Y%m%d%H%M%S")));
  const int result = restore.ActionRestore();
  outcome->result = result;
  // Only positive results keep the report path; 0 and negative results leave it empty.
  outcome->report_path = result > 0 ? restore.GetRepairPathName() : std::string();
  if (result < 0) {
    // -3 gets its own message; every other negative result gets the read-failure message.
    const char* why = result == -3 ? "バックアップファイルの形式が正しくありません"
                                   : "バックアップファイルを読み込めませんでした";
    std::string text = std::string(why) + "\r\n" + restore.GetBackupPathName();
    prompts.MessageBox(text.c_str(), kRestoreCaption, MB_OK | MB_ICONWARNING);
    return -1;
  }
  if (result > 0) {
    // When the write fails, the table is reloaded from the file after the message, and -1 is
    // returned.
    if (db.WriteFromMemoryToFile() < 0) {
      prompts.MessageBox(db.GetErrMsg().GetLastMsg(), kRestoreCaption, MB_OK | MB_ICONWARNING);
      db.SetDBFromFile();
      return -1;
    }
    // The counter moves only when something was restored.
    SyncCustomerCounter(db, env);
  }
  std::string text;
  // Results 1 and 2 name the report; any result above 2 falls to the default message.
  switch (result) {
    case 0:
      text = "復旧する個人情報はありませんでした";
      break;
    case 1:
      text = "個人情報を復旧しました\r\n【復旧の状況】 " + outcome->report_path;
      break;
    case 2:
      text = "メールアドレスの重複により復旧しませんでした\r\n【重複の状況】 " + outcome->report_path;
      break;
    default:
      text = "個人情報を復旧しましたが\r\n一部のデータにメールアドレスの重複がありました\r\n"
             "【復旧／重複の状況】 " + outcome->report_path;
      break;
  }
  prompts.MessageBox(text.c_str(), kRestoreCaption, MB_OK | MB_ICONINFORMATION);
  return 1;
}
