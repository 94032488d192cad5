// Damaged mail-store files: one stray byte never shortens a list. The file
// is refused whole with the class's own code, stays byte for byte, and no
// later write of the object that refused it replaces it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>

#include "customers/database_edit.h"
#include "mailstore/extract_list_viewer.h"
#include "mailstore/extract_result_detail.h"
#include "mailstore/history_list_viewer.h"
#include "mailstore/mail_list_viewer.h"
#include "mailstore/mail_state.h"
#include "mailstore/mail_writer.h"
#include "mailstore/mailstore_test_support.h"
#include "storage/system_option.h"

namespace {

using namespace mailstore_test;

class DamagedStoreTest : public testing::Test {
 protected:
  TestEnvironment env_;
  RecordingPrompt prompt_;
};

// Send history of mail 1 with rows A (1, "C"), C (3, "W"), D (4, "E"); a
// quote in A's Message-ID runs to the end of the file.
TEST_F(DamagedStoreTest, SendHistoryWithAStrayQuote) {
  WriteTable(env_.MailList(), {MailRow(1, "C")});
  env_.MakeMailFolder(1);
  WriteCustomers(env_, {{1, "a@x.jp"}, {3, "c@x.jp"}, {4, "d@x.jp"}});
  const std::string path = env_.MailFile(1, "hist");
  WriteTable(path, {{"1", "C", "0", "N", "<a@shop>", "2003/04/01 10:00:00"},
                    {"3", "W", "0", "N", "<c@shop>", "2003/04/01 10:00:00"},
                    {"4", "E", "1", "N", "<d@shop>", "2003/04/01 10:00:00"}});
  InsertStrayQuote(path, "<a@");
  const std::string damaged = RawFile(path);

  MailListViewer list;
  SystemOption options;
  CDatabaseEdit db;
  ASSERT_EQ(1, list.SetEnvManager(env_.env()));
  ASSERT_EQ(1, options.SetEnvManager(env_.env()));
  ASSERT_EQ(1, db.SetEnvManager(env_.env()));
  HistoryListViewer history(env_.env(), &options, &db, &list, 1);
  ASSERT_EQ(0, options.SetSODataToMemoryPinPoint(54, std::string("Y")));

  EXPECT_EQ(-23, history.GetHDataFromFileToMemory());
  EXPECT_EQ(5203, history.GetErrMsg().GetLastCode());
  std::vector<HistorySet> rows;
  EXPECT_EQ(0, history.GetHDataFromMemoryToStruct(rows, -1, -1));
  // Not "no record": A was delivered and must not be mailed again.
  EXPECT_EQ(-23, history.CheckRetrySendOK(1, 0));
  EXPECT_EQ(5203, history.GetErrMsg().GetLastCode());

  HistorySet added;
  added.customerId = 5;
  added.state = "W";
  added.lastSendDate = DateTime(2003, 4, 2, 0, 0, 0);
  ASSERT_EQ(0, history.SetHDataFromStructToMemory(added));
  EXPECT_EQ(-24, history.WriteHDataFromMemoryToFile());
  EXPECT_EQ(5204, history.GetErrMsg().GetLastCode());
  EXPECT_NE(std::string::npos, std::string(history.GetErrMsg().GetLastMsg()).find("履歴ファイルの書式が異常です"));
  EXPECT_EQ(-24, history.WriteHDataFromMemoryToFileCompel());
  EXPECT_EQ(damaged, RawFile(path));
}

// Mail list with mails 0, 1, 2 and one quote in the first record.
TEST_F(DamagedStoreTest, MailListWithAStrayQuote) {
  WriteTable(env_.MailList(), {MailRow(0, "D"), MailRow(1, "C"), MailRow(2, "W")});
  InsertStrayQuote(env_.MailList(), "件名");
  const std::string damaged = RawFile(env_.MailList());
  // A complete mail folder without a row: the repair must not take the
  // unread list for an empty one and bring it back as a bare draft.
  env_.MakeMailFolder(1);
  for (const char* kind : {"mail", "meli", "merd"}) WriteTable(env_.MailFile(1, kind), {{"s", "b"}});

  MailListViewer list;
  EXPECT_EQ(0, list.SetEnvManager(env_.env()));
  EXPECT_EQ(7203, list.GetErrMsg().GetLastCode());
  EXPECT_EQ(0, list.CountMailList(kMailViewAll));
  EXPECT_EQ(-3, list.RepairMailList());
  EXPECT_EQ(7203, list.GetErrMsg().GetLastCode());
  EXPECT_TRUE(prompt_.boxes.empty());

  list.FormatTemp(-1);
  const std::vector<std::string> row = MailRow(7, "D");
  for (int i = 0; i < kMailListElementCount; ++i) list.SetNewElementToTemp(row[i].c_str(), i);
  ASSERT_EQ(1, list.InsertMailList(1));
  EXPECT_EQ(0, list.WriteAllMailListToFile());
  EXPECT_EQ(7204, list.GetErrMsg().GetLastCode());
  EXPECT_EQ(0, list.WriteAllMailListToFileCompel());
  EXPECT_EQ(damaged, RawFile(env_.MailList()));

  // A fresh load refuses it again; nothing was lost on the way.
  MailListViewer again;
  EXPECT_EQ(0, again.SetEnvManager(env_.env()));
  EXPECT_EQ(damaged, RawFile(env_.MailList()));
}

// The other tables of the store: each refuses its damaged file with its own
// code and never saves over it.
struct DamagedFileCase {
  const char* name;
  int loadCode;
  int saveCode;
  // Writes a good file, damages it, loads it through the class, changes
  // something and saves; the codes after the load and after the save.
  std::function<std::pair<int, int>(TestEnvironment&, std::string* path)> run;
};

const DamagedFileCase kDamagedFiles[] = {
    {"MailBodies", 12201, 12202,
     [](TestEnvironment& env, std::string* path) {
       env.MakeMailFolder(3);
       *path = env.MailFile(3, "mail");
       WriteTable(*path, {{"件名", "本文"}, {"i件名", "i本文"}});
       InsertStrayQuote(*path, "件名");
       MailWriter w;
       w.SetTermNum(7);
       w.SetEnvManager(env.env());
       w.SetMailFromFile(3);
       const int loaded = w.GetErrMsg().GetLastCode();
       w.SetMailRecordToMemory("新", "新", TERM_NORMAL);
       EXPECT_EQ(0, w.WriteMailAllTypeToFile());
       return std::make_pair(loaded, w.GetErrMsg().GetLastCode());
     }},
    {"AddressListCatalogue", 11201, 11202,
     [](TestEnvironment& env, std::string* path) {
       *path = env.Data() + "/EXTRACT/extrlist.dat";
       WriteTable(*path, {{"1", "一", "2003/01/01 00:00:00", "2003/01/01 00:00:00"},
                          {"2", "二", "2003/01/01 00:00:00", "2003/01/01 00:00:00"}});
       InsertStrayQuote(*path, "2003/01/01");
       ExtractListViewer lists;
       lists.SetEnvManager(env.env());
       EXPECT_GT(0, lists.SetExtractListFromFile());
       const int loaded = lists.GetErrMsg().GetLastCode();
       EXPECT_EQ(0, lists.WriteAllExtractListToFileCompel());
       return std::make_pair(loaded, lists.GetErrMsg().GetLastCode());
     }},
    {"RecipientIds", 3203, 3205,
     [](TestEnvironment& env, std::string* path) {
       WriteTable(env.MailList(), {MailRow(3, "D")});
       env.MakeMailFolder(3);
       *path = env.MailFile(3, "meli");
       WriteTable(*path, {{"1"}, {"2"}, {"3"}});
       InsertStrayQuote(*path, "1");
       MailListViewer list;
       list.SetEnvManager(env.env());
       ExtractResultDetail ids;
       ids.SetEnvManager(env.env());
       ids.SetMailListViewer(&list);
       EXPECT_EQ(0, ids.SetTypeAndID(ERTYPE_MAIL, 3));
       EXPECT_EQ(-33, ids.GetDBIDListFromFileToMemory());
       const int loaded = ids.GetErrMsg().GetLastCode();
       std::vector<int> one = {9};
       ids.SetDBIDFromCListInt(one, 0, 0);
       EXPECT_EQ(-35, ids.WriteAllOnMemoryDBIDToFileCompel());
       return std::make_pair(loaded, ids.GetErrMsg().GetLastCode());
     }},
};

class DamagedFileTest : public DamagedStoreTest, public testing::WithParamInterface<DamagedFileCase> {};

TEST_P(DamagedFileTest, RefusedAndNeverSavedOver) {
  std::string path;
  const auto codes = GetParam().run(env_, &path);
  EXPECT_EQ(GetParam().loadCode, codes.first);
  EXPECT_EQ(GetParam().saveCode, codes.second);
  // Still the damaged file: it does not load, and it was not replaced.
  BaseRecordStructer table;
  EXPECT_EQ(-3, table.LoadCSVFile(path.c_str()));
}

INSTANTIATE_TEST_SUITE_P(Files, DamagedFileTest, testing::ValuesIn(kDamagedFiles),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
