/*
 * Tests of OneMailMaker and InitOneMail, run against a test environment with a fixed clock, a
 * recording prompt and a mail list bound to that environment. Each test builds a maker, stores,
 * reads or copies a mail, then checks the list table and the body file by reading them back with
 * ReadTable. Parameterized suites cover the rounding of the reserved time and the stores that are
 * refused. A forwarding file system that refuses file or folder creation drives the error paths.
 * SetUp must bind the list to the environment before any maker uses it.
 */
#include "mailstore/one_mail_maker.h"

#include <gtest/gtest.h>

#include "mailstore/mail_list_viewer.h"
#include "mailstore/mailstore_test_support.h"

namespace {

using namespace mailstore_test;

// Every date the maker stamps into the list reads as kNowText. An empty mail made at this time
// reserves 15:50:00, because minute 47 rounds up to 50 and the seconds drop.
const DateTime kNow(2003, 4, 10, 15, 47, 12);
const char* const kNowText = "2003/04/10 15:47:12";

struct RoundingCase {
  const char* name;
  DateTime now;
  DateTime expected;
};

// A time already on a multiple of ten only loses its seconds, one minute past moves to the next
// ten, and 23:55 on the last day of the year carries into the next day, month and year.
const RoundingCase kRoundingCases[] = {
    {"UpToNextTen", DateTime(2003, 4, 10, 10, 55, 30), DateTime(2003, 4, 10, 11, 0, 0)},
    {"OnTheTenDropsSeconds", DateTime(2003, 4, 10, 10, 20, 40), DateTime(2003, 4, 10, 10, 20, 0)},
    {"OneMinutePast", DateTime(2003, 4, 10, 10, 21, 0), DateTime(2003, 4, 10, 10, 30, 0)},
    {"NextDay", DateTime(2003, 12, 31, 23, 55, 0), DateTime(2004, 1, 1, 0, 0, 0)},
};

class InitOneMailTest : public testing::TestWithParam<RoundingCase> {};

// The mail starts with stale fields to show that InitOneMail replaces them: the address is emptied
// and the one-element subject vector becomes seven empty texts.
TEST_P(InitOneMailTest, ReservedTimeIsRoundedUpToTenMinutes) {
  FixedClock clock(GetParam().now);
  OneMail mail;
  mail.address = "old";
  mail.subjects = {"x"};
  InitOneMail(mail);
  EXPECT_EQ(GetParam().expected, mail.reserveDate);
  EXPECT_EQ("", mail.address);
  EXPECT_EQ(std::vector<std::string>(7), mail.subjects);
  EXPECT_EQ(std::vector<std::string>(7), mail.bodies);
}

INSTANTIATE_TEST_SUITE_P(Cases, InitOneMailTest, testing::ValuesIn(kRoundingCases),
                         [](const testing::TestParamInfo<RoundingCase>& i) {
                           return std::string(i.param.name);
                         });

class OneMailMakerTest : public testing::Test {
 protected:
  // The makers below take this list in their constructors, so it needs the environment first.
  void SetUp() override { ASSERT_EQ(1, list_.SetEnvManager(env_.env())); }

  // Starting from InitOneMail gives both vectors seven texts. Only the ordinary version (0) and
  // the i-mode version (1) are filled, and 2..6 stay empty. The parameters let the failure cases
  // empty the ordinary subject or body.
  OneMail Mail(const std::string& subject = "ご案内", const std::string& body = "本文です") {
    OneMail m;
    InitOneMail(m);
    m.address = "全顧客";
    m.reserveDate = DateTime(2003, 5, 1, 9, 0, 0);
    m.subjects[0] = subject;
    m.bodies[0] = body;
    m.subjects[1] = "携帯向け";
    m.bodies[1] = "短い本文";
    return m;
  }

  TestEnvironment env_;
  FixedClock clock_{kNow};
  RecordingPrompt prompt_;
  MailListViewer list_;
};

TEST_F(OneMailMakerTest, NewMailGetsIdFolderRowAndBodyFile) {
  OneMailMaker maker(env_.env(), &list_, -1);
  OneMail mail = Mail();
  ASSERT_EQ(0, maker.SetOneMailData(mail, 'Y'));
  const int id = maker.GetMailID();
  ASSERT_GE(id, 0);

  const Rows rows = ReadTable(env_.MailList());
  ASSERT_EQ(1u, rows.size());
  // The row holds the ID, the title taken from subject 0, the address, state "D", three clock
  // stamps, the reserved time, three zero counters, one more stamp and the flags. The flags are
  // "NY" for type 'Y'.
  const std::vector<std::string> expected{std::to_string(id), "ご案内", "全顧客", "D", kNowText,
                                          kNowText, "2003/05/01 09:00:00", "0", "0", "0",
                                          kNowText, "NY"};
  EXPECT_EQ(expected, rows[0]);
  // The body file has one subject/body record per terminal type: seven records, with the unused
  // ones empty.
  const Rows bodies = ReadTable(env_.MailFile(id, "mail"));
  ASSERT_EQ(7u, bodies.size());
  EXPECT_EQ((std::vector<std::string>{"ご案内", "本文です"}), bodies[0]);
  EXPECT_EQ((std::vector<std::string>{"携帯向け", "短い本文"}), bodies[1]);
  EXPECT_EQ((std::vector<std::string>{"", ""}), bodies[6]);

  // Saving the same mail again updates it instead of creating another.
  mail.subjects[0] = "ご案内（訂正）";
  // The second store passes 'N' but the flags stay "NY", because the type is fixed only when the
  // mail is created.
  ASSERT_EQ(0, maker.SetOneMailData(mail, 'N'));
  EXPECT_EQ(id, maker.GetMailID());
  const Rows again = ReadTable(env_.MailList());
  ASSERT_EQ(1u, again.size());
  EXPECT_EQ("ご案内（訂正）", again[0][MAILLIST_TITLE]);
  EXPECT_EQ("NY", again[0][MAILLIST_FLAGS]);
  EXPECT_EQ("ご案内（訂正）", ReadTable(env_.MailFile(id, "mail"))[0][0]);
}

TEST_F(OneMailMakerTest, ReadsBackWhatWasStored) {
  OneMailMaker maker(env_.env(), &list_, -1);
  OneMail mail = Mail();
  ASSERT_EQ(0, maker.SetOneMailData(mail, 'N'));
  OneMailMaker reader(env_.env(), &list_, maker.GetMailID());
  OneMail back;
  ASSERT_EQ(0, reader.GetOneMailData(back));
  EXPECT_EQ(mail.address, back.address);
  EXPECT_EQ(mail.reserveDate, back.reserveDate);
  EXPECT_EQ(mail.subjects, back.subjects);
  EXPECT_EQ(mail.bodies, back.bodies);

  OneMailMaker fresh(env_.env(), &list_, -1);
  ASSERT_EQ(0, fresh.GetOneMailData(back));
  EXPECT_EQ("", back.subjects[0]);
  EXPECT_EQ(DateTime(2003, 4, 10, 15, 50, 0), back.reserveDate);
}

struct StoreFailureCase {
  const char* name;
  int subjectsSize;
  const char* subject;
  const char* body;
  const char* address;
  int expected;
  int code;
};

// Six subjects are refused with -99/8999. An empty ordinary subject or body is caught by the
// maker's own checks. An empty address passes those checks, but the list rejects the row, which
// gives -9/8201.
const StoreFailureCase kStoreFailures[] = {
    {"SixSubjects", 6, "s", "b", "a", -99, 8999},
    {"EmptyOrdinarySubject", 7, "", "b", "a", -13, 8401},
    {"EmptyOrdinaryBody", 7, "s", "", "a", -14, 8402},
    // The mail list takes no empty field.
    {"EmptyAddress", 7, "s", "b", "", -9, 8201},
};

class OneMailStoreFailureTest : public OneMailMakerTest,
                                public testing::WithParamInterface<StoreFailureCase> {};

TEST_P(OneMailStoreFailureTest, RefusedWithItsCode) {
  const StoreFailureCase& c = GetParam();
  OneMailMaker maker(env_.env(), &list_, -1);
  OneMail mail = Mail(c.subject, c.body);
  mail.address = c.address;
  mail.subjects.resize(c.subjectsSize);
  // The other terminal types have texts: only the ordinary version counts.
  EXPECT_EQ(c.expected, maker.SetOneMailData(mail, 'N'));
  EXPECT_EQ(c.code, maker.GetErrMsg().GetLastCode());
  // In every case the maker still has no mail, so a retry stores a new mail again.
  EXPECT_EQ(-1, maker.GetMailID());
}

INSTANTIATE_TEST_SUITE_P(Cases, OneMailStoreFailureTest, testing::ValuesIn(kStoreFailures),
                         [](const testing::TestParamInfo<StoreFailureCase>& i) {
                           return std::string(i.param.name);
                         });

// The checks run in the order environment (-11), list (-12), mail ID (-7). Each step binds one
// more part and the next error shows. The setters accept only the first binding, so a second call
// returns 0.
TEST_F(OneMailMakerTest, MissingPartsAreReportedInOrder) {
  OneMail mail = Mail();
  OneMailMaker none;
  EXPECT_EQ(-11, none.SetOneMailData(mail, 'N'));
  EXPECT_EQ(-11, none.GetOneMailData(mail));
  ASSERT_EQ(1, none.SetEnvManager(env_.env()));
  EXPECT_EQ(-12, none.SetOneMailData(mail, 'N'));
  EXPECT_EQ(-12, none.OneMailReprint(0));
  ASSERT_EQ(1, none.SetMailListViewer(&list_));
  EXPECT_EQ(-7, none.SetOneMailData(mail, 'N'));
  EXPECT_EQ(-7, none.GetOneMailData(mail));
  // The list is empty, so ID 3 is unknown: -5 with code 8008. -1 is always accepted.
  EXPECT_EQ(-5, none.SetMailID(3));
  EXPECT_EQ(8008, none.GetErrMsg().GetLastCode());
  EXPECT_EQ(0, none.SetMailID(-1));
  EXPECT_EQ(0, none.SetEnvManager(env_.env()));
  EXPECT_EQ(0, none.SetMailListViewer(&list_));

  std::vector<std::string> six(6, "x");
  EXPECT_EQ(-99, none.SetOneMailData("a", kNow, six, std::vector<std::string>(7, "y")));
}

TEST_F(OneMailMakerTest, ConstructorWithAnUnknownMailAborts) {
  // ID 5 is not in the empty list, so the constructor shows exactly one message box and throws.
  EXPECT_THROW(OneMailMaker(env_.env(), &list_, 5), UserAbortException);
  ASSERT_EQ(1u, prompt_.boxes.size());
  EXPECT_EQ("Invalid Terminal Number.", prompt_.boxes[0].text);
}

TEST_F(OneMailMakerTest, HtmlMailStaysHtmlAndAOneLetterFlagGetsTheType) {
  // Mail 1 has the two-letter flags "NY" and mail 2 the one-letter flags "Y". Storing both with
  // 'N' keeps "NY" and turns "Y" into "YN", adding the type letter.
  WriteTable(env_.MailList(), {MailRow(1, "W", "NY"), MailRow(2, "C", "Y")});
  ASSERT_EQ(2, list_.SetMailListFromFile());
  for (int id : {1, 2}) {
    OneMailMaker maker(env_.env(), &list_, id);
    OneMail mail = Mail();
    ASSERT_EQ(0, maker.SetOneMailData(mail, 'N')) << id;
  }
  const Rows rows = ReadTable(env_.MailList());
  EXPECT_EQ("NY", rows[0][MAILLIST_FLAGS]);
  EXPECT_EQ("YN", rows[1][MAILLIST_FLAGS]);
  // Storing makes a draft and keeps creation date and counters.
  EXPECT_EQ("D", rows[0][MAILLIST_STATE]);
  EXPECT_EQ("D", rows[1][MAILLIST_STATE]);
  EXPECT_EQ(MailRow(1, "W")[MAILLIST_ENTRYDATE], rows[0][MAILLIST_ENTRYDATE]);
  EXPECT_EQ(kNowText, rows[0][MAILLIST_RENEWALDATE]);
  // The counter value "5" comes from the row written by MailRow and survives the rewrite. Only the
  // state and the renewal date change.
  EXPECT_EQ("5", rows[0][MAILLIST_SENTALL]);
  EXPECT_EQ(MailRow(1, "W")[MAILLIST_ADDRESSDATE], rows[0][MAILLIST_ADDRESSDATE]);
  // The folder that was missing has been made.
  EXPECT_EQ(7u, ReadTable(env_.MailFile(2, "mail")).size());
}

TEST_F(OneMailMakerTest, CopyOfADeletedMailIsADraft) {
  OneMailMaker maker(env_.env(), &list_, -1);
  OneMail mail = Mail();
  ASSERT_EQ(0, maker.SetOneMailData(mail, "Y"));  // the type letter given as a text
  const int source = maker.GetMailID();
  EXPECT_EQ("NY", list_.GetMailListElement(source, MAILLIST_FLAGS));
  // Deleting only marks the row: it stays in the list with state "S". That is why the list holds
  // two rows after the copy.
  ASSERT_EQ(1, list_.DeleteMailList(source));
  ASSERT_EQ(1, list_.WriteAllMailListToFile());

  OneMailMaker copier(env_.env(), &list_, -2);
  ASSERT_EQ(0, copier.OneMailReprint(source));
  const int copy = copier.GetMailID();
  EXPECT_NE(source, copy);
  EXPECT_EQ("D", list_.GetMailListElement(copy, MAILLIST_STATE));
  // The copy is a fresh draft with flags "YY", and its body file matches the source's record for
  // record.
  EXPECT_EQ("YY", list_.GetMailListElement(copy, MAILLIST_FLAGS));
  EXPECT_EQ("S", list_.GetMailListElement(source, MAILLIST_STATE));
  EXPECT_EQ(ReadTable(env_.MailFile(source, "mail")), ReadTable(env_.MailFile(copy, "mail")));
  EXPECT_EQ(2u, ReadTable(env_.MailList()).size());

  // -1 is not a stored mail and 999 is absent, so both copies are refused with 8008.
  EXPECT_EQ(-5, copier.OneMailReprint(-1));
  EXPECT_EQ(-5, copier.OneMailReprint(999));
  EXPECT_EQ(8008, copier.GetErrMsg().GetLastCode());
}

// Refuses to create files whose name contains `part`.
class RefusingFileSystem : public ForwardingFileSystem {
 public:
  explicit RefusingFileSystem(std::string part)
      : ForwardingFileSystem(RealFileSystem()), part_(std::move(part)) {}
  // Only modes starting with 'w' are refused. Reads, and modes such as "a" or "r+", still reach
  // the real file system.
  FILE* Open(const char* path, const char* mode) override {
    if (std::string(path).find(part_) != std::string::npos && mode[0] == 'w') return nullptr;
    return target_.Open(path, mode);
  }
  int MakeDirectory(const char* path) override {
    // With "MAKEDIR" every folder creation fails, whatever the path.
    if (part_ == "MAKEDIR") return -1;
    return target_.MakeDirectory(path);
  }

 private:
  std::string part_;
};

TEST_F(OneMailMakerTest, FailedBodyWriteLeavesTheRowInPlace) {
  OneMailMaker maker(env_.env(), &list_, -1);
  OneMail mail = Mail();
  // The row is written before the body file, so when the body write fails with -10/8202 the list
  // already holds the new row.
  RefusingFileSystem fs("/mail0.dat");
  SetFileSystemForTesting(&fs);
  const int r = maker.SetOneMailData(mail, 'N');
  // Restoring the default file system right after the call keeps the refusal from reaching the
  // ReadTable checks and later tests.
  SetFileSystemForTesting(nullptr);
  EXPECT_EQ(-10, r);
  EXPECT_EQ(8202, maker.GetErrMsg().GetLastCode());
  EXPECT_EQ(1u, ReadTable(env_.MailList()).size());
}

TEST_F(OneMailMakerTest, FolderThatCannotBeMadeGivesMinus8) {
  OneMailMaker maker(env_.env(), &list_, -1);
  OneMail mail = Mail();
  RefusingFileSystem fs("MAKEDIR");
  SetFileSystemForTesting(&fs);
  const int r = maker.SetOneMailData(mail, 'N');
  SetFileSystemForTesting(nullptr);
  EXPECT_EQ(-8, r);
  EXPECT_EQ(8010, maker.GetErrMsg().GetLastCode());
  // The folder is made before the row, so a folder failure (-8/8010) leaves the list empty.
  EXPECT_TRUE(ReadTable(env_.MailList()).empty());
}

}  // namespace
