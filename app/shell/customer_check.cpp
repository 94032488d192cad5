/*
 * Checks the customer database against each kept generation, from 1 to save_max, and reports the
 * result. One CDBRestore is reused for every generation: each pass gives it a new backup path and
 * repair file name before ActionRestore. The result of each generation adds a block to the report
 * body and sets the flags that pick one of four report texts. When no flag is set the report stays
 * not pending. The database is then written and the generations rotated.
 */
#include "shell/customer_check.h"

#include <cstdio>

#include "customers/database_edit.h"
#include "customers/db_backup.h"
#include "storage/env_manager.h"
#include "storage/file_history.h"

std::string CustomerGenerationPath(const EnvManager& env, int n) {
  char ext[16];
  // The number is zero-padded to three digits: n = 1 gives ".001" and n = 12 gives ".012". Numbers
  // past 999 simply take more digits in the 16-byte buffer.
  std::snprintf(ext, sizeof ext, ".%03d", n);
  return env.GetEnvRoot() + env.GetEnvName() + "/DB/database" + ext;
}

void CheckCustomersAgainstGenerations(EnvManager& env, CDatabaseEdit& db, int save_max,
                                      const DateTime& now, CustomerCheckReport* report) {
  const std::string db_dir = env.GetEnvRoot() + env.GetEnvName() + "/DB/";
  CDBRestore restore;
  CFileHistory history;
  history.SetHistoryNum(save_max);
  history.SetSaveDirPath(db_dir, 0);
  history.SetTargetFileName(db_dir + "database.dat");
  restore.SetDatabaseEditPtr(&db);
  // Fourteen digits, from year down to seconds, shared by every repair file name of this run.
  const std::string stamp = now.Format("%Y%m%d%H%M%S");

  bool restored = false, duplicate = false, error = false;
  std::string body;
  for (int i = 1; i <= save_max; ++i) {
    restore.SetBackupPathName(CustomerGenerationPath(env, i));
    // Joins the backup's name parts, the environment name and the stamp, so each generation of
    // each run gets its own repair file.
    restore.SetRepairFileName(restore.GetBackupFileNameWithoutExt() + "_" +
                              restore.GetBackupFileNameExt() + "_" + env.GetEnvName() + "_" +
                              stamp + ".txt");
    const int r = restore.ActionRestore();
    if (r == 0 || r == -1) continue;  // nothing for this generation (or none kept yet)
    body += "\r\n\r\n【バックアップ】 " + restore.GetBackupPathName();
    switch (r) {
      case 1:
        restored = true;
        body += "\r\n【復旧の状況】 ";
        break;
      case 2:
        duplicate = true;
        body += "\r\n【重複の状況】 ";
        break;
      case 3:
        restored = duplicate = true;
        body += "\r\n【復旧／重複の状況】 ";
        break;
      // Any other result clears the flags set by earlier generations; a later generation can set
      // them again.
      default:
        error = true;
        restored = duplicate = false;
        body += "\r\n【エラー】 ";
        break;
    }
    body += restore.GetRepairPathName();
  }

  report->pending = true;
  if (restored && duplicate) {
    report->text = "下記の通り、データの復旧を行いましたが\r\n一部のデータにメールアドレスの重複がありました" + body;
    report->caption = "データ復旧完了（一部、メールアドレス重複）";
  } else if (restored) {
    report->text = "下記の通り、データの復旧を行いました" + body;
    report->caption = "データ復旧完了";
  } else if (duplicate) {
    report->text = "下記の通り、データの復旧を行おうとしましたが\r\nメールアドレスの重複により変更はされませんでした" + body;
    report->caption = "メールアドレス重複";
  } else if (error) {
    report->text = "データ復旧中にエラーが発生しました" + body;
    report->caption = "復旧中にエラー発生";
  } else {
    report->pending = false;
  }

  // The write comes before the copy, so the rotated generation holds the database as it now
  // stands, restorations included.
  db.WriteFromMemoryToFile();
  history.ExecuteCopy();
}
