/*
 * Tests MailWriter against a throw-away environment from mailstore_test_support, with a
 * RecordingPrompt that captures message boxes. Each test's fixture writer already has terminal
 * count 7 and the environment, and folder MAIL/3/ exists. The tests cover the set-once setters,
 * constructor aborts, preparation errors, padding of short files, damaged files, element and type
 * checks, the advisory length limits, assigning a new mail's ID and a failed write.
 */
#include "mailstore/mail_writer.h"

#include <gtest/gtest.h>

#include "mailstore/mailstore_test_support.h"

namespace {

using namespace mailstore_test;

class MailWriterTest : public testing::Test {
 protected:
  // Members are built in declaration order, so env_ and prompt_ exist before writer_, and the
  // prompt is registered before any box could be shown.
  void SetUp() override {
    ASSERT_EQ(1, writer_.SetTermNum(7));
    ASSERT_EQ(1, writer_.SetEnvManager(env_.env()));
    env_.MakeMailFolder(3);
  }
  TestEnvironment env_;
  RecordingPrompt prompt_;
  MailWriter writer_;
};

TEST_F(MailWriterTest, SettersTakeOneValueOnce) {
  MailWriter w;
  EXPECT_EQ(0, w.SetTermNum(0));
  EXPECT_EQ(1, w.SetTermNum(7));
  EXPECT_EQ(0, w.SetTermNum(7));
  EXPECT_EQ(0, w.SetEnvManager(nullptr));
  EXPECT_EQ(1, w.SetEnvManager(env_.env()));
  EXPECT_EQ(0, w.SetEnvManager(env_.env()));
  // A fresh writer has ID -2, which is neither a new mail (-1) nor a loaded one.
  EXPECT_EQ(-2, MailWriter().GetMailID());
}

TEST_F(MailWriterTest, ConstructorAbortsOnABadTerminalCount) {
  // The count is checked before the environment, so count 0 gives the count's text even though the
  // environment is valid.
  EXPECT_THROW(MailWriter(env_.env(), 0), UserAbortException);
  ASSERT_EQ(1u, prompt_.boxes.size());
  EXPECT_EQ("端末数の設定に失敗しました", prompt_.boxes[0].text);
  EXPECT_THROW(MailWriter(nullptr, 7), UserAbortException);
  EXPECT_EQ("環境の設定に失敗しました", prompt_.boxes[1].text);
}

TEST_F(MailWriterTest, PreparationNeedsIdEnvironmentAndCount) {
  EXPECT_EQ(0, writer_.SetMailFromFile(-2));
  EXPECT_EQ(12005, writer_.GetErrMsg().GetLastCode());
  MailWriter noEnv;
  noEnv.SetTermNum(7);
  EXPECT_EQ(0, noEnv.SetMailFromFile(1));
  EXPECT_EQ(12001, noEnv.GetErrMsg().GetLastCode());
  MailWriter noCount;
  noCount.SetEnvManager(env_.env());
  EXPECT_EQ(0, noCount.SetMailFromFile(1));
  EXPECT_EQ(12003, noCount.GetErrMsg().GetLastCode());
}

TEST_F(MailWriterTest, ShortFileReadsAsSevenRecords) {
  // Only three of the seven records are written, to check the padding.
  WriteTable(env_.MailFile(3, "mail"), {{"件名", "本文"}, {"i件名", "i本文"}, {"ez件名", ""}});
  ASSERT_EQ(1, writer_.SetMailFromFile(3));
  EXPECT_EQ(0, writer_.GetNewFileFlag());
  EXPECT_EQ("件名", writer_.GetMailElement(0, TERM_NORMAL));
  EXPECT_EQ("i本文", writer_.GetMailElement(1, TERM_IMODE));
  for (int t = 3; t < 7; ++t) {
    EXPECT_EQ("", writer_.GetMailElement(0, static_cast<TermType>(t)));
    EXPECT_EQ("", writer_.GetMailElement(1, static_cast<TermType>(t)));
  }
  // The terminal type may also be given as a plain number.
  EXPECT_EQ("i件名", writer_.GetMailElement(0, 1));
  // The length is the byte size of the stored text, not its character count.
  EXPECT_EQ(4, writer_.GetMailElementLength(1, 0));
  // Filling the missing records is a change: the next write completes the file.
  ASSERT_EQ(1, writer_.WriteMailAllTypeToFile());
  EXPECT_EQ(7u, ReadTable(env_.MailFile(3, "mail")).size());
}

TEST_F(MailWriterTest, MissingOrDamagedFilesReadAsEmptyTexts) {
  // MAIL/3/ exists but holds no body file: preparation still succeeds with empty texts, and
  // records can be replaced.
  ASSERT_EQ(1, writer_.SetMailFromFile(3));
  EXPECT_EQ("", writer_.GetMailElement(0, TERM_NORMAL));
  EXPECT_EQ(0, writer_.SetMailRecordToMemory("s", "b", TERM_PALDIO));

  // Lines of differing field counts.
  const std::string path = env_.MailFile(3, "mail");
  // Joining the raw bytes of a two-field table and a three-field table gives one file whose lines
  // differ in field count.
  WriteTable(path, {{"a", "b"}});
  std::string two;
  ASSERT_EQ(0, ReadWholeFile(path.c_str(), &two));
  WriteTable(path, {{"a", "b", "c"}});
  std::string three;
  ASSERT_EQ(0, ReadWholeFile(path.c_str(), &three));
  ASSERT_EQ(0, WriteFileAtomically(path.c_str(), two + three));
  // A fresh writer, so the 12201 checked below can come only from this load.
  MailWriter w;
  w.SetTermNum(7);
  w.SetEnvManager(env_.env());
  ASSERT_EQ(1, w.SetMailFromFile(3));
  EXPECT_EQ(12201, w.GetErrMsg().GetLastCode());
  EXPECT_EQ("", w.GetMailElement(0, TERM_NORMAL));
  EXPECT_EQ("", w.GetMailElement(1, TERM_PALDIO));
}

TEST_F(MailWriterTest, ElementAndTypeAreChecked) {
  ASSERT_EQ(1, writer_.SetMailFromFile(-1));
  EXPECT_EQ(1, writer_.GetNewFileFlag());
  EXPECT_EQ("", writer_.GetMailElement(2, TERM_NORMAL));
  EXPECT_EQ(12007, writer_.GetErrMsg().GetLastCode());
  // 7 is one past the last terminal type.
  EXPECT_EQ("", writer_.GetMailElement(0, static_cast<TermType>(7)));
  EXPECT_EQ(12008, writer_.GetErrMsg().GetLastCode());
  // The length goes through GetMailElement, so a refused type gives 0.
  EXPECT_EQ(0, writer_.GetMailElementLength(1, static_cast<TermType>(-1)));
  // SetMailRecordToMemory checks the range against the record count and only returns -2.
  EXPECT_EQ(-2, writer_.SetMailRecordToMemory("s", "b", static_cast<TermType>(7)));
  EXPECT_EQ("", writer_.GetMailElement(0, 7));
  EXPECT_EQ(12008, writer_.GetErrMsg().GetLastCode());
  EXPECT_EQ(-2, writer_.SetMailRecordToMemory("s", "b", -1));
  EXPECT_EQ(0, writer_.SetMailRecordToMemory("s", "b", 6));
  EXPECT_EQ("s", writer_.GetMailElement(0, TERM_PALDIO));
}

TEST_F(MailWriterTest, OverlongTextsAreStoredWithAWarning) {
  ASSERT_EQ(1, writer_.SetMailFromFile(-1));
  // Each text is one byte over its limit.
  const std::string subject(129, 's');
  const std::string body(10241, 'b');
  EXPECT_EQ(0, writer_.SetMailRecordToMemory(subject.c_str(), "body", TERM_NORMAL));
  EXPECT_EQ(12009, writer_.GetErrMsg().GetLastCode());
  writer_.GetErrMsg().Clear();
  EXPECT_EQ(0, writer_.SetMailRecordToMemory("s", body.c_str(), TERM_EZWEB));
  EXPECT_EQ(12009, writer_.GetErrMsg().GetLastCode());
  writer_.GetErrMsg().Clear();
  // Texts exactly at both limits leave no code, which is why the code reads 0 after Clear.
  const std::string limit(128, 's');
  EXPECT_EQ(0, writer_.SetMailRecordToMemory(limit.c_str(), std::string(10240, 'b').c_str(),
                                             TERM_JSKY));
  EXPECT_EQ(0, writer_.GetErrMsg().GetLastCode());
  // The overlong texts are kept whole despite the warning.
  EXPECT_EQ(subject, writer_.GetMailElement(0, TERM_NORMAL));
  EXPECT_EQ(10241, writer_.GetMailElementLength(1, TERM_EZWEB));
}

TEST_F(MailWriterTest, NewMailIsWrittenOnceItHasAnId) {
  ASSERT_EQ(1, writer_.SetMailFromFile(-1));
  // The CR LF inside the body must survive the write and read, as the check at the end shows.
  writer_.SetMailRecordToMemory("件名", "本文\r\n二行目", TERM_NORMAL);
  // A prepared new mail has no path yet, so writing is refused with 12006.
  EXPECT_EQ(0, writer_.WriteMailAllTypeToFile());
  EXPECT_EQ(12006, writer_.GetErrMsg().GetLastCode());
  EXPECT_EQ(0, writer_.SetNewMailID(-1));
  EXPECT_EQ(12005, writer_.GetErrMsg().GetLastCode());
  ASSERT_EQ(1, writer_.SetNewMailID(3));
  // Once the ID is 3, it is no longer -1, so a second ID is refused.
  EXPECT_EQ(0, writer_.SetNewMailID(4));
  EXPECT_EQ(12006, writer_.GetErrMsg().GetLastCode());
  ASSERT_EQ(1, writer_.WriteMailAllTypeToFile());
  const Rows rows = ReadTable(env_.MailFile(3, "mail"));
  ASSERT_EQ(7u, rows.size());
  EXPECT_EQ((std::vector<std::string>{"件名", "本文\r\n二行目"}), rows[0]);
}

TEST_F(MailWriterTest, UnwritableFolderGives12202) {
  ASSERT_EQ(1, writer_.SetMailFromFile(-1));
  // The writer does not create the missing folder, so the save itself fails.
  ASSERT_EQ(1, writer_.SetNewMailID(8));  // MAIL/8/ does not exist
  EXPECT_EQ(0, writer_.WriteMailAllTypeToFile());
  EXPECT_EQ(12202, writer_.GetErrMsg().GetLastCode());
}

}  // namespace
