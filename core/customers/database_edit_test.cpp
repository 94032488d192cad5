/*
 * Runs CDatabaseEdit through gtest in a customer test environment: loading refused and accepted
 * files, registering, updating, deleting and saving customers, drawing IDs from the counter file,
 * searching, listings, group-by and element descriptions. Each test first writes the database file
 * through fixture helpers, either as raw content that WriteScrambled stores in scrambled form or
 * as field rows through WriteCustomerFile. Only then does it open the object. Results are checked
 * through return values and GetErrMsg codes, and also by reading the saved file back. The
 * table-driven cases run as parameterized suites named after each case.
 */
#include "customers/database_edit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "customers/db_backup.h"
#include "customers/test_environment.h"
#include "storage/err_msg.h"

namespace {

using DatabaseEditTest = CustomerEnvTest;

// ---- loading --------------------------------------------------------------

std::string QuotedLine(int fields, const std::string& first = "1") {
  // One CRLF-terminated line of `fields` quoted fields, the first holding `first` and the rest
  // empty; QuotedLine(3) is "1","","" followed by CRLF.
  std::string line = "\"" + first + "\"";
  for (int i = 1; i < fields; ++i) line += ",\"\"";
  return line + "\r\n";
}

// One refused-file case: whether a file is written at all, its content, and the result and error
// code SetDBFromFile must give for it.
struct LoadCase {
  const char* name;
  bool exists;
  std::string (*plain)();  // file content before scrambling
  int result;
  int code;
};

// A single bad line refuses the whole file even when the lines around it are valid. 55 and 57
// fields fail alike with -5 (10203). The extra quote after 1 in the last case keeps the quoted run
// open past the line end, which is refused the same way.
const LoadCase kLoadCases[] = {
    {"Missing", false, [] { return std::string(); }, -4, 10201},
    {"Empty", true, [] { return std::string(); }, -2, 10202},
    {"OnlyBlankLines", true, [] { return std::string("\r\n\r\n"); }, -2, 10202},
    {"FiftyFiveFields", true, [] { return QuotedLine(55); }, -5, 10203},
    {"FiftySevenFields", true, [] { return QuotedLine(57); }, -5, 10203},
    {"SecondLineShort", true,
     [] { return QuotedLine(56, "1") + QuotedLine(55, "2") + QuotedLine(56, "3"); }, -5, 10203},
    {"InvalidLineInTheMiddle", true,
     [] { return QuotedLine(56, "1") + "\"2\"x,\"\"\r\n" + QuotedLine(56, "3"); }, -5, 10203},
    {"EndsInsideAQuotedField", true, [] { return QuotedLine(56, "1") + "\"2\",\"abc"; }, -5, 10203},
    {"StrayQuoteRunsToTheEnd", true,
     [] { return QuotedLine(56, "1\"") + QuotedLine(56, "2") + QuotedLine(56, "3"); }, -5, 10203},
};

class LoadTest : public CustomerEnvTest, public ::testing::WithParamInterface<LoadCase> {};

// A refused load must leave an empty table and index, a clean object and a byte-identical file;
// the second half shows what a later registration may write.
TEST_P(LoadTest, RefusesTheFileWholeAndLeavesItUntouched) {
  const LoadCase& c = GetParam();
  // For the missing case nothing is written, so `before` reads a file that does not exist; the
  // FileExists check below then proves the zero-returning save created none.
  if (c.exists) WriteScrambled(dbPath_, c.plain());
  const std::string before = ReadBytes(dbPath_);

  CDatabaseEdit& db = Open();
  EXPECT_EQ(c.result, db.SetDBFromFile());
  EXPECT_EQ(c.code, db.GetErrMsg().GetLastCode());
  std::vector<int> ids;
  EXPECT_EQ(0, db.GetDBIDALL(ids));
  EXPECT_EQ(-1, db.GetMaxDBID());
  EXPECT_EQ(-1, db.DBID2RowNumber(1));
  // Nothing was changed, so nothing is written over the refused file.
  EXPECT_EQ(0, db.WriteFromMemoryToFile());
  EXPECT_EQ(before, ReadBytes(dbPath_));
  EXPECT_EQ(c.exists, FileExists(dbPath_.c_str()));

  // A registration into the empty table: a damaged file is not replaced by
  // the new customer alone; a missing or empty one is.
  OneCustomer added;
  db.GetOneCustomerForNew(added, 1);
  added.data[0] = "new@example.jp";
  // Only the -5 cases carry 10203. A missing (10201) or empty (10202) file may be replaced by the
  // new customer, but a damaged one must not be.
  const bool damaged = c.code == 10203;
  EXPECT_EQ(damaged ? -11 : 0, db.SetOneCustomerInfo(added, 1));
  if (damaged) {
    EXPECT_EQ(10204, db.GetErrMsg().GetLastCode());
    // The save error text repeats the reason the file was refused at load time, so the user learns
    // why the save was not done.
    EXPECT_NE(std::string::npos,
              std::string(db.GetErrMsg().GetLastMsg()).find("個人情報データベースファイルの形式が異常です"));
    EXPECT_EQ(-11, db.WriteFromMemoryToFile());
    EXPECT_EQ(before, ReadBytes(dbPath_));
    // The registration stays in memory and the object stays dirty, so nothing is lost even though
    // the file is not overwritten.
    EXPECT_EQ(1, db.GetDirtyFlag());
  } else {
    EXPECT_EQ(1u, ReadCustomerFile(dbPath_).size());
  }
}

// The name generator turns each case name into the test name, e.g.
// Files/LoadTest.RefusesTheFileWholeAndLeavesItUntouched/Missing.
INSTANTIATE_TEST_SUITE_P(Files, LoadTest, ::testing::ValuesIn(kLoadCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DatabaseEditTest, AFileWithoutFinalLineEndOrWithBlankLinesLoads) {
  // Writes customer 1, a blank line, then customer 2 with its final CRLF cut off by substr. Both
  // load, and ID 2 landing on row 1 shows the blank line takes no row.
  WriteScrambled(dbPath_, QuotedLine(56, "1") + "\r\n" + QuotedLine(56, "2").substr(0, QuotedLine(56, "2").size() - 2));
  CDatabaseEdit& db = Open();
  EXPECT_EQ(2, db.SetDBFromFile());
  EXPECT_EQ(1, db.DBID2RowNumber(2));
}

// Rows follow file order, not ID order. The largest ID is 9, so 3 is a gap (-1), while 10 and -1
// fall outside 0..9 (-2). A fresh load is not dirty.
TEST_F(DatabaseEditTest, LoadsEveryCustomerAndIndexesThem) {
  WriteCustomerFile(dbPath_, {CustomerLine(5, "a@example.jp"), CustomerLine(2, "b@example.jp"),
                              CustomerLine(9, "c@example.jp")});
  CDatabaseEdit& db = Open();
  EXPECT_EQ(3, db.SetDBFromFile());
  EXPECT_EQ(9, db.GetMaxDBID());
  EXPECT_EQ(0, db.DBID2RowNumber(5));
  EXPECT_EQ(1, db.DBID2RowNumber(2));
  EXPECT_EQ(2, db.DBID2RowNumber(9));
  EXPECT_EQ(-1, db.DBID2RowNumber(3));   // a gap
  EXPECT_EQ(-2, db.DBID2RowNumber(10));  // above the largest
  EXPECT_EQ(-2, db.DBID2RowNumber(-1));
  EXPECT_EQ(0, db.GetDirtyFlag());
}

// The largest ID, 2000000000, is far beyond the two rows. Lookups must still work, and a new
// customer appended as row 2 must be found through the same index.
TEST_F(DatabaseEditTest, AFileWithAHugeIdLoadsWithoutAHugeIndex) {
  WriteCustomerFile(dbPath_, {CustomerLine(2000000000, "a@example.jp"), CustomerLine(3, "b@example.jp")});
  CDatabaseEdit& db = Open();
  EXPECT_EQ(2, db.SetDBFromFile());
  EXPECT_EQ(2000000000, db.GetMaxDBID());
  EXPECT_EQ(0, db.DBID2RowNumber(2000000000));
  EXPECT_EQ(1, db.DBID2RowNumber(3));
  EXPECT_EQ(-1, db.DBID2RowNumber(4));
  OneCustomer c;
  CDatabaseEdit::InitOneCustomer(c);
  EXPECT_EQ(-1, c.id);
  c.data[0] = "new@example.jp";
  EXPECT_EQ(0, db.SetOneCustomerInfo(c, 0));
  EXPECT_EQ(2, db.DBID2RowNumber(c.id));
}

// Each refused constructor argument shows one message through the prompt and throws; shown[0] and
// back() compare the exact texts of the two messages.
TEST_F(DatabaseEditTest, ConstructorWithoutEnvironmentTellsTheUserAndAborts) {
  EXPECT_THROW(CDatabaseEdit db(nullptr), UserAbortException);
  ASSERT_EQ(1u, prompt_.shown.size());
  EXPECT_EQ("環境の設定に失敗しました", prompt_.shown[0]);
  EXPECT_THROW(CDatabaseEdit db(&env_, nullptr), UserAbortException);
  EXPECT_EQ("システム設定の設定に失敗しました", prompt_.shown.back());
}

// Without an environment every operation fails with -12 (10001). With an environment but no
// options, the element descriptions fail with -14 (10003) instead.
TEST_F(DatabaseEditTest, OperationsWithoutEnvironmentFail) {
  CDatabaseEdit db;
  OneCustomer c;
  InitOneCustomer(c);
  EXPECT_EQ(-12, db.SetDBFromFile());
  EXPECT_EQ(10001, db.GetErrMsg().GetLastCode());
  EXPECT_EQ(-12, db.SetOneCustomerInfo(c, 1));
  EXPECT_EQ(-12, db.SetOneCustomerInfoForRepair(c));
  std::vector<DB_Element_Info> info;
  EXPECT_EQ(-12, db.Get_DBElementInfo(info, std::string(56, '1')));
  EXPECT_EQ(0, db.SetEnvManager(nullptr));
  EXPECT_EQ(1, db.SetEnvManager(&env_));
  EXPECT_EQ(0, db.SetEnvManager(&env_));  // once only
  EXPECT_EQ(-14, db.Get_DBElementInfo(info, std::string(56, '1')));
  EXPECT_EQ(10003, db.GetErrMsg().GetLastCode());
}

// ---- registering and changing customers -----------------------------------

TEST_F(DatabaseEditTest, NewCustomerOnAnEmptyDatabaseIsSavedWith56Fields) {
  // A missing file (-4) still allows registration into the empty table, and saving with saveNow 1
  // creates the file.
  CDatabaseEdit& db = Open();
  EXPECT_EQ(-4, db.SetDBFromFile());
  OneCustomer c;
  ASSERT_EQ(0, db.GetOneCustomerForNew(c, 1));
  EXPECT_EQ(-1, c.id);
  EXPECT_EQ("Y", c.dmOk);
  EXPECT_EQ("Y", c.otherMailOk);
  // data is shifted by one against the file columns because column 0 holds the ID; the checks
  // below find the mail address in column 1 and the surname in column 2.
  c.data[kElementEMail - 1] = "taro@example.jp";
  c.data[kElementNameSei - 1] = "山田";
  c.extra[0] = "A値";
  // SetOneCustomerInfo sets both dates itself, so this value never reaches the file; columns 54
  // and 55 get the same current time.
  c.updateDate = DateTime(1999, 1, 1, 0, 0, 0);  // not used
  ASSERT_EQ(0, db.SetOneCustomerInfo(c, 1));
  // ID 0 is taken from the counter, which is stored back as "1"; the save inside the call clears
  // the dirty flag.
  EXPECT_EQ(0, c.id);  // the first counter value
  EXPECT_EQ(0, db.GetDirtyFlag());
  EXPECT_EQ("1", ReadBytes(seqPath_));

  auto rows = ReadCustomerFile(dbPath_);
  ASSERT_EQ(1u, rows.size());
  ASSERT_EQ(56u, rows[0].size());
  EXPECT_EQ("0", rows[0][0]);
  EXPECT_EQ("taro@example.jp", rows[0][1]);
  EXPECT_EQ("山田", rows[0][2]);
  EXPECT_EQ("Y", rows[0][21]);
  EXPECT_EQ("A値", rows[0][28]);
  EXPECT_EQ("2024/05/06 07:08:09", rows[0][54]);
  EXPECT_EQ(rows[0][54], rows[0][55]);
}

// An update keeps the registration date read from the file, while the update date takes the time
// set by SetNow. With saveNow 0 the object stays dirty until WriteFromMemoryToFile.
TEST_F(DatabaseEditTest, UpdateKeepsTheRegistrationDateAndRenewsTheUpdateDate) {
  WriteCustomerFile(dbPath_, {CustomerLine(7, "a@example.jp", "旧姓")});
  CDatabaseEdit& db = Open();
  OneCustomer c;
  ASSERT_EQ(0, db.GetOneCustomerForEdit(c, 7));
  EXPECT_EQ("2001/02/03 04:05:06", c.entryDate.ToString());
  c.data[kElementNameSei - 1] = "新姓";
  SetNow(DateTime(2024, 6, 1, 12, 0, 0));
  ASSERT_EQ(0, db.SetOneCustomerInfo(c, 0));
  EXPECT_EQ(1, db.GetDirtyFlag());
  ASSERT_EQ(0, db.WriteFromMemoryToFile());
  EXPECT_EQ(0, db.GetDirtyFlag());
  auto rows = ReadCustomerFile(dbPath_);
  ASSERT_EQ(1u, rows.size());
  EXPECT_EQ("7", rows[0][0]);
  EXPECT_EQ("新姓", rows[0][2]);
  EXPECT_EQ("2001/02/03 04:05:06", rows[0][54]);
  EXPECT_EQ("2024/06/01 12:00:00", rows[0][55]);
}

// An unknown ID leaves the table untouched: the read resets `c` to new-customer values, and the
// write and delete both return -3. The single-element read reports -6 for the ID and -2 (10005)
// for element 56.
TEST_F(DatabaseEditTest, UnknownIdsChangeNothing) {
  WriteCustomerFile(dbPath_, {CustomerLine(1, "a@example.jp")});
  CDatabaseEdit& db = Open();
  OneCustomer c;
  c.data[0] = "filled@example.jp";
  EXPECT_EQ(-3, db.GetOneCustomerForEdit(c, 4));
  EXPECT_EQ(10006, db.GetErrMsg().GetLastCode());
  EXPECT_EQ("", c.data[0]);  // new-customer values
  c.id = 4;
  EXPECT_EQ(-3, db.SetOneCustomerInfo(c, 1));
  EXPECT_EQ(-3, db.DeleteCustomer(4));
  EXPECT_EQ(0, db.GetDirtyFlag());
  std::string out;
  EXPECT_EQ(-6, db.GetOneCustomerDataPinPoint(out, 1, 4));
  EXPECT_EQ(-2, db.GetOneCustomerDataPinPoint(out, 56, 1));
  EXPECT_EQ(10005, db.GetErrMsg().GetLastCode());
  EXPECT_EQ(0, db.GetOneCustomerDataPinPoint(out, 1, 1));
  EXPECT_EQ("a@example.jp", out);
}

TEST_F(DatabaseEditTest, ReadingCutsTheFlagsAndDates) {
  // The fifth argument is the delete flag and the sixth the registration date, here with trailing
  // text that reading must cut off.
  auto line = CustomerLine(1, "a@example.jp", "", "", "Yes", "2001/02/03 04:05:06xyz");
  line[kElementDMOK] = "NO";
  line[kElementBirthday] = "1970/01/05 00:00:00 and more";
  WriteCustomerFile(dbPath_, {line});
  CDatabaseEdit& db = Open();
  OneCustomer c;
  ASSERT_EQ(0, db.GetOneCustomerForEdit(c, 1));
  EXPECT_EQ("N", c.dmOk);
  EXPECT_EQ("Y", c.deleteFlag);
  EXPECT_EQ("1970/01/05 00:00:00", c.data[kElementBirthday - 1]);
  EXPECT_EQ("2001/02/03 04:05:06", c.entryDate.ToString());
}

// Deleting only sets column 53 to "Y", so the row and its ID stay in GetDBIDALL. Undeleting
// empties that column again.
TEST_F(DatabaseEditTest, DeleteAndUndeleteKeepTheRecord) {
  WriteCustomerFile(dbPath_, {CustomerLine(1, "a@example.jp"), CustomerLine(2, "b@example.jp")});
  CDatabaseEdit& db = Open();
  EXPECT_EQ(2, db.GetDBCountWithoutDelete());
  ASSERT_EQ(0, db.DeleteCustomer(2));
  EXPECT_EQ(1, db.GetDBCountWithoutDelete());
  std::vector<int> ids;
  EXPECT_EQ(1, db.GetDeleteCustomerList(ids));
  EXPECT_EQ(std::vector<int>{2}, ids);
  EXPECT_EQ(1, db.GetDBIDWithoutDelete(ids));
  EXPECT_EQ(std::vector<int>{1}, ids);
  EXPECT_EQ(2, db.GetDBIDALL(ids));
  ASSERT_EQ(0, db.WriteFromMemoryToFile());
  auto rows = ReadCustomerFile(dbPath_);
  ASSERT_EQ(2u, rows.size());
  EXPECT_EQ("Y", rows[1][53]);

  ASSERT_EQ(0, db.UnDeleteCustomer(2));
  EXPECT_EQ(2, db.GetDBCountWithoutDelete());
  ASSERT_EQ(0, db.WriteFromMemoryToFile());
  EXPECT_EQ("", ReadCustomerFile(dbPath_)[1][53]);
}

TEST_F(DatabaseEditTest, NewIdsSkipValuesInUseForAtMost200Tries) {
  std::vector<std::vector<std::string>> lines;
  // IDs 10..209 occupy exactly 200 counter values.
  for (int id = 10; id < 210; ++id) lines.push_back(CustomerLine(id, "x" + std::to_string(id) + "@example.jp"));
  WriteCustomerFile(dbPath_, lines);
  CDatabaseEdit& db = Open();
  WriteSeq("10");
  // From counter value 10, all 200 tries hit taken IDs 10..209, so no ID is found.
  EXPECT_EQ(-9, db.GetNewDBID());  // 10 .. 209 are all taken
  EXPECT_EQ(10009, db.GetErrMsg().GetLastCode());
  WriteSeq("11");
  // From 11, the tries 11..209 (199 values) are taken and the 200th, 210, is free; the counter
  // then holds the next value, 211.
  EXPECT_EQ(210, db.GetNewDBID());  // 199 taken values skipped
  EXPECT_EQ("211", ReadBytes(seqPath_));
  WriteSeq("9999999");  // exhausted counter
  EXPECT_EQ(-9, db.GetNewDBID());
  OneCustomer c;
  InitOneCustomer(c);
  // A new customer (ID -1) that cannot get an ID is refused, and `c.id` stays -1.
  EXPECT_EQ(-9, db.SetOneCustomerInfo(c, 0));
  EXPECT_EQ(-1, c.id);
}

// Every rename fails, so the atomic save cannot replace the file. The old bytes survive, the
// change stays in memory with the dirty flag set, and a save after the real file system returns
// writes it.
TEST_F(DatabaseEditTest, SaveFailureKeepsTheOldFileAndTheChange) {
  WriteCustomerFile(dbPath_, {CustomerLine(1, "a@example.jp")});
  const std::string before = ReadBytes(dbPath_);
  CDatabaseEdit& db = Open();
  struct FailingRename : ForwardingFileSystem {
    using ForwardingFileSystem::ForwardingFileSystem;
    int Rename(const char*, const char*) override { return -1; }
  } failing(RealFileSystem());
  OneCustomer c;
  ASSERT_EQ(0, db.GetOneCustomerForEdit(c, 1));
  c.data[1] = "changed";
  SetFileSystemForTesting(&failing);
  EXPECT_EQ(-11, db.SetOneCustomerInfo(c, 1));
  EXPECT_EQ(10204, db.GetErrMsg().GetLastCode());
  EXPECT_EQ(1, db.GetDirtyFlag());
  EXPECT_EQ(-11, db.WriteFromMemoryToFile());
  SetFileSystemForTesting(nullptr);
  EXPECT_EQ(before, ReadBytes(dbPath_));
  EXPECT_EQ(0, db.WriteFromMemoryToFile());
  EXPECT_EQ("changed", ReadCustomerFile(dbPath_)[0][2]);
}

// CDBBackup reads the table through its friend access; the unsaved change must still be marked
// dirty afterwards, so the following save writes it.
TEST_F(DatabaseEditTest, ABackupInBetweenDoesNotSwallowUnsavedChanges) {
  WriteCustomerFile(dbPath_, {CustomerLine(1, "a@example.jp")});
  CDatabaseEdit& db = Open();
  OneCustomer c;
  ASSERT_EQ(0, db.GetOneCustomerForEdit(c, 1));
  c.data[1] = "changed";
  ASSERT_EQ(0, db.SetOneCustomerInfo(c, 0));
  CDBBackup backup;
  backup.SetDatabaseEditPtr(&db);
  backup.SetBackupPathName(dir_ + "/backup.dat");
  ASSERT_EQ(0, backup.ActionBackup());
  ASSERT_EQ(0, db.WriteFromMemoryToFile());
  EXPECT_EQ("changed", ReadCustomerFile(dbPath_)[0][2]);
}

// Work-row slots run 0..55; 56 and -1 are both refused with 10005.
TEST_F(DatabaseEditTest, WorkRowSlotsAreChecked) {
  CDatabaseEdit& db = Open();
  EXPECT_EQ(0, db.SetElementOneCustomerTemp("x", 55));
  EXPECT_EQ(-2, db.SetElementOneCustomerTemp("x", 56));
  EXPECT_EQ(-2, db.SetElementOneCustomerTemp("x", -1));
  EXPECT_EQ(10005, db.GetErrMsg().GetLastCode());
}

// ---- searching --------------------------------------------------------------

class SearchTest : public CustomerEnvTest {
 protected:
  // Every search case runs on this table of rows in file order: IDs 4, 8, 2, 6.
  void SetUp() override {
    CustomerEnvTest::SetUp();
    // Rows: IDs 4, 8, 2, 6; the address of 8 and 6 differs only in case, 2 is deleted.
    WriteCustomerFile(dbPath_, {CustomerLine(4, "a@example.jp"), CustomerLine(8, "Same@Example.JP"),
                                CustomerLine(2, "b@example.jp", "", "", "Y"),
                                CustomerLine(6, "same@example.jp")});
    Open();
  }
};

// The direction is a plain int so that the BadDirection case can give 2; each case is run through
// both overloads.
struct SearchCase {
  const char* name;
  int element;
  const char* key;
  int startId;
  int direction;
  int result;
};

// Forward from -1 hits row 1 (ID 8) and backward from -1 hits row 3 (ID 6). Forward from 8 skips
// the start row and reaches 6, while forward from the last row (6) finds nothing. ID 3 is not in
// the table, hence -6.
const SearchCase kSearchCases[] = {
    {"ForwardFindsTheFirstRow", 1, "same@example.jp", -1, 0, 8},
    {"BackwardFindsTheLastRow", 1, "same@example.jp", -1, 1, 6},
    {"CaseInsensitive", 1, "SAME@EXAMPLE.JP", -1, 0, 8},
    {"StartIsNeverTheResult", 1, "same@example.jp", 8, 0, 6},
    {"BackwardFromAStart", 1, "same@example.jp", 6, 1, 8},
    {"ForwardFromTheLastRow", 1, "same@example.jp", 6, 0, -1},
    {"DeletedCustomersAreSearched", 1, "b@example.jp", -1, 0, 2},
    {"NotFound", 1, "none@example.jp", -1, 0, -1},
    {"EmptyKeyMatchesAnEmptyField", 2, "", -1, 0, 4},
    {"BadElement", 56, "x", -1, 0, -2},
    {"UnknownStart", 1, "x", 3, 0, -6},
    {"BadDirection", 1, "x", -1, 2, -7},
};

class SearchCaseTest : public SearchTest, public ::testing::WithParamInterface<SearchCase> {};

TEST_P(SearchCaseTest, Finds) {
  const SearchCase& c = GetParam();
  EXPECT_EQ(c.result, db_->SearchCustomerOneElement(c.element, c.key, c.startId,
                                                    static_cast<Direction>(c.direction)));
  // Callers also pass the direction as a plain 0 or 1.
  EXPECT_EQ(c.result, db_->SearchCustomerOneElement(c.element, c.key, c.startId, c.direction));
}

INSTANTIATE_TEST_SUITE_P(Cases, SearchCaseTest, ::testing::ValuesIn(kSearchCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SearchTest, DoubleByteTrailBytesAreNotLowerCased) {
  // "ア" is 0x83 0x41 and "ャ" 0x83 0x61 in Shift-JIS: lower-casing the trail
  // byte would make them equal.
  OneCustomer c;
  InitOneCustomer(c);
  c.data[kElementNameSei - 1] = "ア";
  // The new customer is appended as a fifth row and gets its ID from the counter, stored back in
  // `c.id`.
  ASSERT_EQ(0, db_->SetOneCustomerInfo(c, 0));
  EXPECT_EQ(-1, db_->SearchCustomerOneElement(2, "ャ", -1, SEARCH_FORWARD));
  EXPECT_EQ(c.id, db_->SearchCustomerOneElement(2, "ア", -1, SEARCH_FORWARD));
}

// ---- listings ---------------------------------------------------------------

TEST_F(DatabaseEditTest, ListsLiveCustomersInRange) {
  // ID 3 is deleted, leaving 5, 1, 9 live. From 2 with no upper bound gives 5 and 9 (2); 2..8
  // gives only 5 (1).
  WriteCustomerFile(dbPath_, {CustomerLine(5, "a@x.jp"), CustomerLine(1, "b@x.jp"),
                              CustomerLine(3, "c@x.jp", "", "", "Y"), CustomerLine(9, "d@x.jp")});
  CDatabaseEdit& db = Open();
  EXPECT_EQ(3, db.GetDBForListSize(-1, -1));
  EXPECT_EQ(2, db.GetDBForListSize(2, -1));
  EXPECT_EQ(1, db.GetDBForListSize(2, 8));
  std::vector<CDbCustomerID> list(1);  // sized too small: resized, not overrun
  ASSERT_EQ(3, db.GetDBForList(&list, -1, -1));
  ASSERT_EQ(3u, list.size());
  EXPECT_EQ(5, list[0].id);
  EXPECT_EQ(1, list[1].id);
  EXPECT_EQ(9, list[2].id);
}

// Customer 11 has an empty prefecture, so "" comes last. The deleted customer 10 shows up only
// with withDeleted 1, placed before "" by its earlier row.
TEST_F(DatabaseEditTest, GroupByKeepsTheOrderOfFirstAppearance) {
  const char* prefectures[10] = {"東京都", "大阪府", "東京都", "北海道", "大阪府",
                                 "東京都", "北海道", "北海道", "東京都", "大阪府"};
  std::vector<std::vector<std::string>> lines;
  for (int i = 0; i < 10; ++i) {
    lines.push_back(CustomerLine(i, "c" + std::to_string(i) + "@x.jp", "", prefectures[i]));
  }
  lines.push_back(CustomerLine(10, "deleted@other.jp", "", "沖縄県", "Y"));
  // An address without "@" is grouped whole, as "noat" shows below.
  lines.push_back(CustomerLine(11, "noat", "", ""));
  WriteCustomerFile(dbPath_, lines);
  CDatabaseEdit& db = Open();
  std::vector<std::string> out;
  ASSERT_EQ(4, db.GetDBElementGroupBy(kElementPrefecture, out, 0));
  EXPECT_EQ((std::vector<std::string>{"東京都", "大阪府", "北海道", ""}), out);
  ASSERT_EQ(5, db.GetDBElementGroupBy(kElementPrefecture, out, 1));
  EXPECT_EQ((std::vector<std::string>{"東京都", "大阪府", "北海道", "沖縄県", ""}), out);
  EXPECT_EQ(-2, db.GetDBElementGroupBy(56, out, 0));
  EXPECT_TRUE(out.empty());

  ASSERT_EQ(2, db.GetDBElementGroupByForMailAddress(out, 0));
  EXPECT_EQ((std::vector<std::string>{"@x.jp", "noat"}), out);
  ASSERT_EQ(3, db.GetDBElementGroupByForMailAddress(out, 1));
  EXPECT_EQ("@other.jp", out[1]);
}

TEST_F(DatabaseEditTest, GroupByOverManyRowsFindsEveryDistinctValue) {
  // Enough rows for the full 1000 buckets; values that share their first
  // bytes land in one bucket and must still all be told apart.
  std::vector<std::vector<std::string>> lines;
  // Values repeat every 5000 rows, so the first appearance of pref-k is row k, and out[k] must be
  // "pref-k".
  for (int i = 0; i < 100000; ++i) {
    lines.push_back(CustomerLine(i, "", "", "pref-" + std::to_string(i % 5000)));
  }
  WriteCustomerFile(dbPath_, lines);
  CDatabaseEdit& db = Open();
  std::vector<std::string> out;
  ASSERT_EQ(5000, db.GetDBElementGroupBy(kElementPrefecture, out, 0));
  EXPECT_EQ("pref-0", out[0]);
  EXPECT_EQ("pref-4999", out[4999]);
}

// ---- element descriptions -----------------------------------------------------

TEST_F(DatabaseEditTest, ElementInfoChecksTheSelection) {
  // The selection is checked before anything is filled: 55 characters gives -15 (10401), a '2'
  // gives -16 (10402), and `info` stays empty.
  CDatabaseEdit& db = Open();
  std::vector<DB_Element_Info> info;
  EXPECT_EQ(-15, db.Get_DBElementInfo(info, std::string(55, '1')));
  EXPECT_EQ(10401, db.GetErrMsg().GetLastCode());
  std::string two(56, '0');
  two[10] = '2';
  EXPECT_EQ(-16, db.Get_DBElementInfo(info, two));
  EXPECT_EQ(10402, db.GetErrMsg().GetLastCode());
  EXPECT_TRUE(info.empty());
}

// Option slot 15 holds attribute B's name, which replaces the default name at element 29.
// SetExtraType(1, 1) and SetExtraType(19, 2) set the types seen at elements 29 and 47. Attribute A
// at 28 keeps its default name and type 0.
TEST_F(DatabaseEditTest, ElementInfoTakesTheExtraAttributesFromTheOptions) {
  std::string name = "会員ランク";
  ASSERT_EQ(0, options_.SetSODataToMemoryPinPoint(15, name));  // attribute B
  SetExtraType(1, 1);
  SetExtraType(19, 2);
  CDatabaseEdit& db = Open();
  std::vector<DB_Element_Info> info;
  ASSERT_EQ(0, db.Get_DBElementInfo(info, std::string(56, '1')));
  ASSERT_EQ(56u, info.size());
  struct Row {
    int element;
    const char* name;
    int type;
  } rows[] = {{0, "個人情報ID", 1},      {1, "メールアドレス", 0},    {8, "誕生日", 0},
              {19, "携帯番号(0*0)", 0},  {21, "DM送付可否", 0},       {23, "余白1", 0},
              {28, "拡張属性A", 0},      {29, "会員ランク", 1},       {47, "拡張属性T", 2},
              {52, "余白10", 0},         {53, "削除フラグ", 0},       {54, "登録日時", 2},
              {55, "更新日時", 2}};
  for (const Row& r : rows) {
    EXPECT_EQ(r.element, info[r.element].element);
    EXPECT_EQ(r.name, info[r.element].name) << r.element;
    EXPECT_EQ(r.type, info[r.element].type) << r.element;
  }
  // Only positions 1 and 55 are "1", so exactly two descriptions come back, in element order.
  std::string some(56, '0');
  some[1] = some[55] = '1';
  info.clear();
  ASSERT_EQ(0, db.Get_DBElementInfo(info, some));
  ASSERT_EQ(2u, info.size());
  EXPECT_EQ(1, info[0].element);
  EXPECT_EQ(55, info[1].element);
}

}  // namespace
