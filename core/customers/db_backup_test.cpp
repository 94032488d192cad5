/*
 * Tests run CDBBackup and CDBRestore against the CDatabaseEdit the CustomerEnvTest fixture opens.
 * Customer files are written with WriteCustomerFile, and each test reads back the IDs, rows, dirty
 * flag, saved file and report. The backup lives in a subdirectory, so the report path, which
 * follows the backup's directory, can be told apart from the database's directory.
 */
#include "customers/db_backup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "customers/database_edit.h"
#include "customers/test_environment.h"

namespace {

class BackupTest : public CustomerEnvTest {
 protected:
  void SetUp() override {
    CustomerEnvTest::SetUp();
    // Gives the backup, and with it the report, a directory other than the one holding dbPath_.
    ASSERT_EQ(0, MakeDirectoryCompel((dir_ + "/elsewhere").c_str()));
    backupPath_ = dir_ + "/elsewhere/backup.dat";
  }
  // Restores from `backupPath_` with the report name "report.txt".
  int Restore() {
    CDBRestore restore;
    restore.SetDatabaseEditPtr(db_.get());
    // Either order of these two setters yields the same report path, because MakeRepairPathName
    // runs after each and waits until both are set; test AReportThatCannotBeWrittenKeepsTheRestore
    // sets them the other way round.
    restore.SetBackupPathName(backupPath_);
    restore.SetRepairFileName("report.txt");
    return restore.ActionRestore();
  }
  // The report is expected beside the backup, in "elsewhere", not beside the database.
  std::string Report() { return ReadBytes(dir_ + "/elsewhere/report.txt"); }

  std::string backupPath_;
};

TEST_F(BackupTest, BackupRightAfterLoadingStillWritesTheFile) {
  WriteCustomerFile(dbPath_, {CustomerLine(1, "a@example.jp"), CustomerLine(2, "b@example.jp")});
  CDatabaseEdit& db = Open();
  CDBBackup backup;
  EXPECT_EQ(-1, backup.ActionBackup());
  backup.SetBackupPathName(backupPath_);
  // A path alone is not enough: without a database the result is still -1.
  EXPECT_EQ(-1, backup.ActionBackup());
  backup.SetDatabaseEditPtr(&db);
  ASSERT_EQ(0, backup.ActionBackup());
  // Right after loading, the written backup matches the database file byte for byte.
  EXPECT_EQ(ReadBytes(dbPath_), ReadBytes(backupPath_));
  backup.SetBackupPathName(dir_ + "/no/such/dir/backup.dat");
  // The directory does not exist, so SaveCSVFileCompel fails and the result is -2.
  EXPECT_EQ(-2, backup.ActionBackup());
}

TEST_F(BackupTest, RestoringIntoTheSourceRestoresNothingAndWritesNoReport) {
  WriteCustomerFile(dbPath_, {CustomerLine(1, "a@example.jp"), CustomerLine(2, "b@example.jp")});
  Open();
  CDBBackup backup;
  backup.SetDatabaseEditPtr(db_.get());
  backup.SetBackupPathName(backupPath_);
  ASSERT_EQ(0, backup.ActionBackup());
  // Every backup ID is present in the database, so each row is skipped, neither list gets an
  // entry, and ActionRestore returns 0 before re-sorting, marking dirty or writing a report.
  EXPECT_EQ(0, Restore());
  EXPECT_FALSE(FileExists((dir_ + "/elsewhere/report.txt").c_str()));
  EXPECT_EQ(0, db_->GetDirtyFlag());
}

TEST_F(BackupTest, MissingCustomersComeBackWithIdsDatesAndFlagsSortedById) {
  // Customer 3 carries a delete flag "Y" and its own entry and update dates, and the next lines
  // set a consent "N" and an extra attribute; all of them must survive the restore.
  auto deleted = CustomerLine(3, "c@example.jp", "三", "", "Y", "1999/01/02 03:04:05", "2000/01/02 03:04:05");
  deleted[kElementDMOK] = "N";
  deleted[kElementExtraA] = "属性";
  WriteCustomerFile(backupPath_, {CustomerLine(5, "e@example.jp"), deleted, CustomerLine(1, "a@example.jp"),
                                  CustomerLine(8, "h@example.jp")});
  // The current file lost customers 3 and 5; 9 was added since.
  WriteCustomerFile(dbPath_, {CustomerLine(8, "h@example.jp"), CustomerLine(1, "a@example.jp"),
                              CustomerLine(9, "i@example.jp")});
  Open();
  // 5 and 3 come back, 1 and 8 are present, nobody is refused: result 1.
  EXPECT_EQ(1, Restore());
  std::vector<int> ids;
  db_->GetDBIDALL(ids);
  EXPECT_EQ((std::vector<int>{1, 3, 5, 8, 9}), ids);
  // The index is rebuilt after FullSort, so each ID's row number equals its place in ascending
  // order.
  for (size_t row = 0; row < ids.size(); ++row) EXPECT_EQ(static_cast<int>(row), db_->DBID2RowNumber(ids[row]));
  OneCustomer c;
  ASSERT_EQ(0, db_->GetOneCustomerForEdit(c, 3));
  EXPECT_EQ("c@example.jp", c.data[0]);
  EXPECT_EQ("三", c.data[1]);
  EXPECT_EQ("Y", c.deleteFlag);
  EXPECT_EQ("N", c.dmOk);
  EXPECT_EQ("属性", c.extra[0]);
  EXPECT_EQ("1999/01/02 03:04:05", c.entryDate.ToString());
  EXPECT_EQ("2000/01/02 03:04:05", c.updateDate.ToString());
  EXPECT_EQ(1, db_->GetDirtyFlag());
  // The report keeps the backup's order, 5 then 3, rather than the sorted order; the refused list
  // is empty, so the text ends right after its heading.
  EXPECT_EQ(backupPath_ + "\r\n【復旧した個人情報ID】\r\n5,3\r\n"
                          "【同じメールアドレスが存在したため復旧しなかった個人情報ID】\r\n",
            Report());
  ASSERT_EQ(0, db_->WriteFromMemoryToFile());
  auto rows = ReadCustomerFile(dbPath_);
  ASSERT_EQ(5u, rows.size());
  // After the save, the second row of the file is customer 3, still with its entry date.
  EXPECT_EQ("3", rows[1][0]);
  EXPECT_EQ("1999/01/02 03:04:05", rows[1][54]);
}

TEST_F(BackupTest, AnAddressNowUsedByAnotherCustomerIsRefused) {
  // IDs 4 and 7 differ from the current address only in letter case, and SjisToLower makes both
  // collide with it.
  WriteCustomerFile(backupPath_, {CustomerLine(4, "Taken@Example.jp"), CustomerLine(6, "free@example.jp"),
                                  CustomerLine(7, "TAKEN@example.jp")});
  // Customer 10 is marked deleted, yet its address still blocks the others, because the address
  // set is built from every row.
  WriteCustomerFile(dbPath_, {CustomerLine(10, "taken@example.jp", "", "", "Y")});
  Open();
  EXPECT_EQ(3, Restore());
  EXPECT_EQ(backupPath_ + "\r\n【復旧した個人情報ID】\r\n6\r\n"
                          "【同じメールアドレスが存在したため復旧しなかった個人情報ID】\r\n4,7",
            Report());
  std::vector<int> ids;
  db_->GetDBIDALL(ids);
  // 6 is sorted ahead of 10.
  EXPECT_EQ((std::vector<int>{6, 10}), ids);

  // Only refusals: result 2, and the table order stays.
  WriteCustomerFile(backupPath_, {CustomerLine(4, "taken@example.jp")});
  // This time nothing is restored, so the table is not re-sorted and the restored line of the
  // report stays empty.
  EXPECT_EQ(2, Restore());
  EXPECT_EQ(backupPath_ + "\r\n【復旧した個人情報ID】\r\n\r\n"
                          "【同じメールアドレスが存在したため復旧しなかった個人情報ID】\r\n4",
            Report());
}

TEST_F(BackupTest, TwoBackupCustomersWithOneAddressOrOneIdComeBackOnce) {
  // 2 and 3 share an address apart from case; the two lines with ID 4 share an ID.
  WriteCustomerFile(backupPath_, {CustomerLine(2, "same@example.jp"), CustomerLine(3, "Same@example.jp"),
                                  CustomerLine(4, "x@example.jp"), CustomerLine(4, "y@example.jp")});
  Open();
  EXPECT_EQ(-4, db_->SetDBFromFile());  // no current file at all
  // 2 is restored and its address added to the set, so 3 is refused; the second ID 4 is skipped by
  // restoredIds and is not reported as refused. Both lists are filled, so 3.
  EXPECT_EQ(3, Restore());
  std::vector<int> ids;
  db_->GetDBIDALL(ids);
  EXPECT_EQ((std::vector<int>{2, 4}), ids);
  // The refused list starts right after its heading's CR LF, with 3.
  EXPECT_NE(std::string::npos, Report().find("\r\n3"));
}

// A database refused as damaged is replaced only by a restore, which keeps
// the damaged file beside itself first.
TEST_F(BackupTest, RestoringIntoARefusedDatabaseKeepsTheDamagedFileAside) {
  WriteCustomerFile(backupPath_, {CustomerLine(1, "a@example.jp"), CustomerLine(2, "b@example.jp")});
  // A database line of two fields, which loading refuses as damaged (-5 below).
  WriteScrambled(dbPath_, "\"1\",\"a@example.jp\"\r\n");
  const std::string damaged = ReadBytes(dbPath_);
  // A fixed clock makes the name of the kept damaged file known in advance.
  DateTime::SetClockForTesting([] { return DateTime(2026, 1, 2, 3, 4, 5); });
  CDatabaseEdit& db = Open();
  EXPECT_EQ(-5, db.SetDBFromFile());
  EXPECT_EQ(1, Restore());
  DateTime::SetClockForTesting(nullptr);
  // The restore kept the damaged bytes under a name suffixed with the fixed time.
  EXPECT_EQ(damaged, ReadBytes(dbPath_ + ".damaged-20260102030405"));
  ASSERT_EQ(0, db.WriteFromMemoryToFile());
  // The next save replaces the damaged file with the two restored customers.
  EXPECT_EQ(2u, ReadCustomerFile(dbPath_).size());
}

TEST_F(BackupTest, ABadBackupLeavesTheDatabaseUntouched) {
  WriteCustomerFile(dbPath_, {CustomerLine(1, "a@example.jp")});
  Open();
  struct Case {
    const char* plain;  // null: no file
    int result;
  } cases[] = {{nullptr, -1}, {"", -1}, {"\"1\",\"a@example.jp\"\r\n", -3}};
  for (const Case& c : cases) {
    std::filesystem::remove(backupPath_);
    if (c.plain != nullptr) WriteScrambled(backupPath_, c.plain);
    EXPECT_EQ(c.result, Restore());
    // Each failure returns before the lock is taken, so the count and the dirty flag stay as
    // loaded.
    EXPECT_EQ(1, db_->GetDBCountWithoutDelete());
    EXPECT_EQ(0, db_->GetDirtyFlag());
  }
  EXPECT_FALSE(FileExists((dir_ + "/elsewhere/report.txt").c_str()));
}

TEST_F(BackupTest, RestoreNeedsItsThreeSettings) {
  WriteCustomerFile(backupPath_, {CustomerLine(1, "a@example.jp")});
  Open();
  CDBRestore restore;
  EXPECT_EQ(-2, restore.ActionRestore());
  restore.SetRepairFileName("report.txt");
  // MakeRepairPathName waits for the backup path, so the report path is still empty.
  EXPECT_EQ("", restore.GetRepairPathName());  // no backup path yet
  restore.SetDatabaseEditPtr(db_.get());
  EXPECT_EQ(-2, restore.ActionRestore());
  restore.SetBackupPathName(backupPath_);
  // Setting the backup path splits it and completes the report path from its directory.
  EXPECT_EQ(dir_ + "/elsewhere/report.txt", restore.GetRepairPathName());
  EXPECT_EQ("backup", restore.GetBackupFileNameWithoutExt());
  EXPECT_EQ("dat", restore.GetBackupFileNameExt());
  // No database file was written, so customer 1 is missing and comes back.
  EXPECT_EQ(1, restore.ActionRestore());
}

TEST_F(BackupTest, AReportThatCannotBeWrittenKeepsTheRestore) {
  WriteCustomerFile(backupPath_, {CustomerLine(1, "a@example.jp")});
  Open();
  CDBRestore restore;
  restore.SetDatabaseEditPtr(db_.get());
  // A relative report name is joined to the backup's directory; the subdirectory does not exist,
  // so the report write fails and the result ignores it.
  restore.SetRepairFileName("no/such/dir/report.txt");
  restore.SetBackupPathName(backupPath_);
  EXPECT_EQ(1, restore.ActionRestore());
  EXPECT_EQ(1, db_->GetDBCountWithoutDelete());
}

TEST_F(BackupTest, FileChoicesGoThroughThePrompt) {
  Open();
  CDBBackup backup;
  // The fixture's prompt gives no path yet, so the choice counts as cancelled.
  EXPECT_EQ(0, backup.SelectBackupPathName());  // cancelled
  prompt_.answer = dir_ + "/chosen.dat";
  EXPECT_EQ(1, backup.SelectBackupPathName());
  EXPECT_EQ(prompt_.answer, backup.GetBackupPathName());
  // The cancelled call was recorded too, so the second record belongs to the accepted choice.
  ASSERT_EQ(2u, prompt_.choices.size());
  EXPECT_TRUE(prompt_.choices[1].save);
  EXPECT_EQ("dat", prompt_.choices[1].defaultExtension);
  EXPECT_EQ("個人情報(*.dat)|*.dat||", prompt_.choices[1].filter);
  backup.SetDatabaseEditPtr(db_.get());
  EXPECT_EQ(0, backup.ActionBackup());
  EXPECT_TRUE(FileExists(prompt_.answer.c_str()));

  CDBRestore restore;
  prompt_.answer = dir_ + "/elsewhere/old.001";
  // A generation file: the name is split at the last dot into "old" and "001".
  EXPECT_EQ(1, restore.SelectBackupPathName());
  EXPECT_FALSE(prompt_.choices.back().save);
  EXPECT_EQ("個人情報(*.dat)|*.dat|全て(*.*)|*.*||", prompt_.choices.back().filter);
  EXPECT_EQ("old", restore.GetBackupFileNameWithoutExt());
  EXPECT_EQ("001", restore.GetBackupFileNameExt());
  EXPECT_EQ(prompt_.answer, restore.GetBackupPathName());
  restore.SetRepairFileName("r.txt");
  // The report name is joined to the chosen backup's directory.
  EXPECT_EQ(dir_ + "/elsewhere/r.txt", restore.GetRepairPathName());
}

}  // namespace
