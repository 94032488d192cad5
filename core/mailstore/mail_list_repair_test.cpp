// The repair of the mail list at load: a complete mail folder without a row
// comes back as a draft; nothing else is touched.

#include <gtest/gtest.h>

#include "mailstore/mail_list_viewer.h"
#include "mailstore/mail_state.h"
#include "mailstore/mailstore_test_support.h"

namespace {

using namespace mailstore_test;

const DateTime kNow(2003, 4, 10, 15, 47, 12);

const char* const kRestHtml =
    "This is a multi-part message in MIME format.\r\n"
    "Content-Type: multipart/alternative;\r\n boundary=\"b1\"\r\n";

class MailListRepairTest : public testing::Test {
 protected:
  // A mail folder with the files named in `files` ("mail", "meli", "merd",
  // "hist"); the body file's ordinary subject is `subject`.
  void MakeFolder(const std::string& name, const std::vector<std::string>& files,
                  const std::string& subject = "復旧される件名", const std::string& body = "本文") {
    const std::string folder = env_.Data() + "/MAIL/" + name;
    ASSERT_EQ(0, Fs().MakeDirectory(folder.c_str()));
    for (const std::string& f : files) {
      const std::string path = folder + "/" + f + name + ".dat";
      if (f == "mail") {
        Rows bodies{{subject, body}};
        for (int i = 1; i < 7; ++i) bodies.push_back({"", ""});
        WriteTable(path, bodies);
      } else if (f == "meli") {
        WriteTable(path, {{"1"}, {"2"}});
      } else if (f == "merd") {
        WriteTable(path, Rows(15, {"-1", "E", "", "Y", "", "", "Y"}));
      }
    }
  }

  std::string ExpectedMessage(const std::string& ids) {
    return "メールID: " + ids +
           " を復旧しました\r\n\r\n"
           "なお、データの不足により、下記の項目は復旧できません\r\n"
           "[宛先名称] [状態] [送信日時] [作成日時] [更新日時]\r\n"
           "これらの項目は、確認の上、必要があれば手動で修正をしてください";
  }

  TestEnvironment env_;
  FixedClock clock_{kNow};
  RecordingPrompt prompt_;
};

TEST_F(MailListRepairTest, CompleteFolderWithoutRowComesBackAsDraft) {
  const Rows before{MailRow(1, "C"), MailRow(3, "S")};
  WriteTable(env_.MailList(), before);
  MakeFolder("12", {"mail", "meli", "merd"}, "消えた件名", kRestHtml);
  WriteTable(env_.MailFile(12, "hist"),
             {{"1", "W", "2", "N", "<a@x>", "2003/04/01 10:00:00"},
              {"2", "C", "1", "Y", "<b@x>", "2003/04/01 10:00:00"},
              {"3", "E", "0", "Y", "<c@x>", "2003/04/01 10:00:00"},
              {"4", "E", "-1", "N", "<d@x>", "2003/04/01 10:00:00"},
              {"5", "C", "0", "N", "<e@x>", "2003/04/01 10:00:00"}});
  const std::string meli = env_.MailFile(12, "meli");
  ASSERT_EQ(0, system(("touch -d '2003-03-03 03:04:05' '" + meli + "'").c_str()));

  MailListViewer list;
  ASSERT_EQ(1, list.SetEnvManager(env_.env()));
  EXPECT_EQ(2, list.CountMailList(kMailViewAll));  // the deleted mail is in no view

  const Rows rows = ReadTable(env_.MailList());
  ASSERT_EQ(3u, rows.size());
  EXPECT_EQ(before[0], rows[0]);
  EXPECT_EQ(before[1], rows[1]);
  const std::vector<std::string> expected{
      "12", "消えた件名", "（修復のため不明）", "D", "2003/04/10 15:47:12",
      "2003/04/10 15:47:12",
      // Reserved time: now with the minutes rounded down to ten.
      "2003/04/10 15:40:00",
      // W with 2 retries, C with 1, E with 0, E marked -1, C with 0.
      "7", "5", "2", "2003/03/03 03:04:05", "NY"};
  EXPECT_EQ(expected, rows[2]);

  ASSERT_EQ(1u, prompt_.boxes.size());
  EXPECT_EQ(ExpectedMessage("12"), prompt_.boxes[0].text);
  EXPECT_EQ("メール一覧にエラーがありました", prompt_.boxes[0].caption);
  EXPECT_EQ(static_cast<unsigned>(MB_ICONINFORMATION), prompt_.boxes[0].type & MB_ICONMASK);
}

TEST_F(MailListRepairTest, OnlyCompleteFoldersNamedLikeNewIdsAreRepaired) {
  const Rows before{MailRow(3, "S")};
  WriteTable(env_.MailList(), before);
  const std::vector<std::string> all{"mail", "meli", "merd"};
  MakeFolder("3", all);     // the folder of a deleted mail
  MakeFolder("0012", all);  // leading zero
  MakeFolder("12a", all);   // not a number
  MakeFolder("14", {"mail", "meli"});
  MakeFolder("16", {"mail", "merd"});
  ASSERT_EQ(0, Fs().MakeDirectory(env_.MailFile(16, "meli").c_str()));  // a folder, no file
  ASSERT_EQ(0, WriteFileAtomically((env_.Data() + "/MAIL/17").c_str(), "not a folder"));
  std::string file;
  ASSERT_EQ(0, ReadWholeFile(env_.MailList().c_str(), &file));

  MailListViewer list;
  ASSERT_EQ(1, list.SetEnvManager(env_.env()));
  EXPECT_TRUE(prompt_.boxes.empty());
  std::string after;
  ASSERT_EQ(0, ReadWholeFile(env_.MailList().c_str(), &after));
  EXPECT_EQ(file, after);
  EXPECT_EQ(-1, list.MailID2RowNumber(12));
  EXPECT_EQ(-1, list.MailID2RowNumber(14));
}

TEST_F(MailListRepairTest, SeveralMailsAreNamedInOneMessage) {
  const std::vector<std::string> all{"mail", "meli", "merd"};
  MakeFolder("15", all, "十五");
  MakeFolder("12", all, "十二", "plain text");
  MakeFolder("0", all, "零");
  MailListViewer list;
  ASSERT_EQ(1, list.SetEnvManager(env_.env()));
  ASSERT_EQ(1u, prompt_.boxes.size());
  EXPECT_EQ(ExpectedMessage("0, 12, 15"), prompt_.boxes[0].text);
  // No history: zero counters; a plain body: "NN".
  MailViewData d;
  ASSERT_EQ(1, list.GetOneMailViewData(12, d));
  EXPECT_EQ("十二", d.title);
  EXPECT_EQ(0, d.sentAll);
  EXPECT_EQ(0, d.sentError);
  EXPECT_EQ(0, d.sentOpen);
  EXPECT_EQ("NN", d.flags);
  EXPECT_EQ(3u, ReadTable(env_.MailList()).size());

  // The next load finds nothing left to repair.
  MailListViewer again;
  ASSERT_EQ(1, again.SetEnvManager(env_.env()));
  EXPECT_EQ(1u, prompt_.boxes.size());
  EXPECT_EQ(3, again.CountMailList(kMailViewDrafts));
}

TEST_F(MailListRepairTest, BodyWithoutSubjectCannotBeGivenARow) {
  MakeFolder("20", {"mail", "meli", "merd"}, "");
  MailListViewer list;
  ASSERT_EQ(1, list.SetEnvManager(env_.env()));
  EXPECT_TRUE(prompt_.boxes.empty());
  EXPECT_EQ(0, list.CountMailList(kMailViewAll));
}

}  // namespace
