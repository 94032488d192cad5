/*
 * Tests MailListViewer against a real environment set up by the test support. Each test writes
 * rows into maillist.dat, binds a viewer, and checks counts, ID lists, field values and the file
 * written back. The fixture installs a fixed clock, so dates the viewer stamps as now equal
 * kNowText. It also installs a recording prompt, so message boxes can be inspected instead of
 * shown. Parameterised cases cover the load refusals named in the header, and the last tests check
 * the dirty flag, a failing rename and the machine-wide mutex.
 */
#include "mailstore/mail_list_viewer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "mailstore/mail_state.h"
#include "mailstore/mailstore_test_support.h"
#include "platform/named_mutex.h"

namespace {

using namespace mailstore_test;

// Frozen time served by the fixture's clock; kNowText is the text the viewer writes into any date
// field it stamps as now.
const DateTime kNow(2003, 4, 10, 15, 47, 12);
const char* const kNowText = "2003/04/10 15:47:12";

// Members are constructed in declaration order, so the environment, clock and prompt exist before
// list_, and list_ is destroyed first.
class MailListViewerTest : public testing::Test {
 protected:
  // Writes the mail list and binds a viewer to the environment.
  void Load(const Rows& rows) {
    // SetEnvManager loads the file at once, so a 1 here means that load returned 0 or more mails.
    WriteTable(env_.MailList(), rows);
    ASSERT_EQ(1, list_.SetEnvManager(env_.env()));
  }
  // Empties the scratch record, then sets slots 0 to 11 from `row`, which needs at least 12
  // entries.
  void FillScratch(const std::vector<std::string>& row) {
    list_.FormatTemp(-1);
    for (int i = 0; i < kMailListElementCount; ++i) {
      ASSERT_EQ(1, list_.SetNewElementToTemp(row[i].c_str(), i));
    }
  }

  TestEnvironment env_;
  FixedClock clock_{kNow};
  RecordingPrompt prompt_;
  MailListViewer list_;
};

// No rows written: the list loads as 0 mails, and MailID2RowNumber gives -3 for an empty list
// rather than -1 for a missing ID. keepDates 1 keeps the row's own dates, so the written row
// equals MailRow(7, "D") field by field.
TEST_F(MailListViewerTest, EmptyFileIsAListWithoutMailsAndTheFirstInsertSetsTwelveFields) {
  ASSERT_EQ(1, list_.SetEnvManager(env_.env()));
  EXPECT_EQ(0, list_.CountMailList(kMailViewAll));
  EXPECT_EQ(-3, list_.MailID2RowNumber(0));

  FillScratch(MailRow(7, "D"));
  ASSERT_EQ(1, list_.InsertMailList(1));
  ASSERT_EQ(1, list_.WriteAllMailListToFile());
  const Rows rows = ReadTable(env_.MailList());
  ASSERT_EQ(1u, rows.size());
  EXPECT_EQ(MailRow(7, "D"), rows[0]);
}

// One way to make the load refuse the list file, with the result and error code the refusal must
// give.
struct LoadFailureCase {
  const char* name;
  int fields;           // fields of the first record; 0: no file at all
  int secondFields;     // fields of a second record, 0 for none
  int expectedResult;
  int expectedCode;
};

// Any field count other than 12, or a mix of 12 and 11, gives -3 with 7203; only a missing file
// gives -1 with 7201.
const LoadFailureCase kLoadFailures[] = {
    {"MissingFile", 0, 0, -1, 7201},
    {"ElevenFields", 11, 0, -3, 7203},
    {"ThirteenFields", 13, 0, -3, 7203},
    {"DifferingFieldCounts", 12, 11, -3, 7203},
};

class MailListLoadFailureTest : public testing::TestWithParam<LoadFailureCase> {
 protected:
  TestEnvironment env_;
  RecordingPrompt prompt_;
};

// SetEnvManager returns 0 because its own load failed, yet it keeps the environment bound, so
// SetMailListFromFile reloads rather than giving -2; the table must be empty afterwards.
TEST_P(MailListLoadFailureTest, RefusedAndLeftEmpty) {
  const LoadFailureCase& c = GetParam();
  if (c.fields == 0) {
    ASSERT_EQ(0, Fs().Remove(env_.MailList().c_str()));
  } else {
    // Two tables joined: the table writer itself keeps one field count.
    BaseRecordStructer first;
    first.SetElementNumber(c.fields);
    std::vector<const char*> f(c.fields, "1");
    first.InsertString(f.data());
    ASSERT_EQ(1, first.SaveCSVFileCompel(env_.MailList().c_str()));
    if (c.secondFields > 0) {
      std::string whole;
      // The bytes of the 12-field file and of the second table's file are joined and written over
      // the list, so it holds records with two field counts.
      ASSERT_EQ(0, ReadWholeFile(env_.MailList().c_str(), &whole));
      BaseRecordStructer second;
      second.SetElementNumber(c.secondFields);
      std::vector<const char*> g(c.secondFields, "2");
      second.InsertString(g.data());
      const std::string tmp = env_.Data() + "/second.dat";
      ASSERT_EQ(1, second.SaveCSVFileCompel(tmp.c_str()));
      std::string more;
      ASSERT_EQ(0, ReadWholeFile(tmp.c_str(), &more));
      ASSERT_EQ(0, WriteFileAtomically(env_.MailList().c_str(), whole + more));
    }
  }
  MailListViewer list;
  EXPECT_EQ(0, list.SetEnvManager(env_.env()));
  EXPECT_EQ(c.expectedResult, list.SetMailListFromFile());
  EXPECT_EQ(c.expectedCode, list.GetErrMsg().GetLastCode());
  EXPECT_EQ(0, list.CountMailList(kMailViewAll));
  EXPECT_EQ(-3, list.MailID2RowNumber(1));
}

// The case name becomes the test's name suffix, e.g.
// Cases/MailListLoadFailureTest.RefusedAndLeftEmpty/MissingFile.
INSTANTIATE_TEST_SUITE_P(Cases, MailListLoadFailureTest, testing::ValuesIn(kLoadFailures),
                         [](const testing::TestParamInfo<LoadFailureCase>& i) {
                           return std::string(i.param.name);
                         });

// The constructor loads at once; without a list file the load fails, so exactly one message box is
// recorded and UserAbortException is thrown.
TEST(MailListViewerConstructionTest, EnvironmentThatCannotBeLoadedAbortsWith7002) {
  TestEnvironment env;
  RecordingPrompt prompt;
  ASSERT_EQ(0, Fs().Remove(env.MailList().c_str()));
  EXPECT_THROW(MailListViewer list(env.env()), UserAbortException);
  ASSERT_EQ(1u, prompt.boxes.size());
  EXPECT_EQ("環境の設定に失敗しました", prompt.boxes[0].text);
}

// No environment bound: load -2 and write 0, both with 7001; a new ID gives -1 with 7003. A null
// environment is refused with 0.
TEST_F(MailListViewerTest, WithoutEnvironment) {
  EXPECT_EQ(-2, list_.SetMailListFromFile());
  EXPECT_EQ(7001, list_.GetErrMsg().GetLastCode());
  EXPECT_EQ(0, list_.WriteAllMailListToFile());
  EXPECT_EQ(7001, list_.GetErrMsg().GetLastCode());
  EXPECT_EQ(-1, list_.GetNewMailID());
  EXPECT_EQ(7003, list_.GetErrMsg().GetLastCode());
  EXPECT_EQ(0, list_.SetEnvManager(nullptr));
}

// One mail in every state, plus one whose state is no known letter.
class MailListViewsTest : public MailListViewerTest {
 protected:
  // Mail 8 carries S (deleted); mails 9 and 10 carry X and DD.
  void SetUp() override {
    Load({MailRow(1, "D"), MailRow(2, "W"), MailRow(3, "R"), MailRow(4, "A"), MailRow(5, "I"),
          MailRow(6, "C"), MailRow(7, "E"), MailRow(8, "S"), MailRow(9, "X"), MailRow(10, "DD")});
  }
};

struct ViewCase {
  const char* view;
  int count;
  const char* ids;
};

// VALL and VREP select mails 1-7, VDRA the draft, VWAI states W, R, A and I, and VCOM C and E.
// Mails 8-10 appear in none. View codes are case-sensitive, and unknown or null codes select
// nothing.
TEST_F(MailListViewsTest, CountsAndSearchesPerView) {
  const ViewCase cases[] = {
      {"VALL", 7, "1,2,3,4,5,6,7"}, {"VDRA", 1, "1"},         {"VWAI", 4, "2,3,4,5"},
      {"VCOM", 2, "6,7"},           {"VREP", 7, "1,2,3,4,5,6,7"}, {"vall", 0, ""},
      {"VXXX", 0, ""},
  };
  for (const ViewCase& c : cases) {
    EXPECT_EQ(c.count, list_.CountMailList(c.view)) << c.view;
    EXPECT_EQ(c.ids, list_.SearchMailList(c.view)) << c.view;
  }
  EXPECT_EQ(0, list_.CountMailList(nullptr));
}

// Wrapping the result in commas makes ",8," match only the whole ID 8, not 18 or 80. Deleting mail
// 6 (state C) leaves mail 7 as the only mail in the sent view.
TEST_F(MailListViewsTest, DeletedMailIsCountedByNoView) {
  for (const char* view : {"VALL", "VDRA", "VWAI", "VCOM", "VREP"}) {
    EXPECT_EQ(std::string::npos, ("," + list_.SearchMailList(view) + ",").find(",8,")) << view;
  }
  const int before = list_.CountMailList(kMailViewAll);
  ASSERT_EQ(1, list_.DeleteMailList(6));
  EXPECT_EQ(before - 1, list_.CountMailList(kMailViewAll));
  EXPECT_EQ(1, list_.CountMailList(kMailViewSent));
}

// The stale entry checks that the call empties `out` first; the four waiting mails come back in
// file order with the reserved time of their rows.
TEST_F(MailListViewsTest, MailsForSendingAreTheWaitingOnesWithTheirReservedTimes) {
  std::vector<MailSendListData> out{{99, DateTime()}};
  list_.GetMailListForMailSend(out, kMailViewWaiting);
  ASSERT_EQ(4u, out.size());
  const int ids[] = {2, 3, 4, 5};
  for (size_t i = 0; i < out.size(); ++i) {
    EXPECT_EQ(ids[i], out[i].mailId);
    EXPECT_EQ(DateTime(2003, 4, 2, 12, 30, 0), out[i].reserveDate);
  }
}

// The pre-filled text array must end up holding exactly the selected IDs: 10 in mode 0, 9 in mode
// 1 (mail 8 left out), none in mode 2. The int lists return 0 and replace their contents. Only
// mail 8 counts as deleted; 9 and 10 count as live although no view selects them.
TEST_F(MailListViewsTest, IdListsByDeletion) {
  std::vector<std::string> texts{"stale"};
  EXPECT_EQ(10, list_.GetMailIDArray(texts, 0));
  EXPECT_EQ(9, list_.GetMailIDArray(texts, 1));
  EXPECT_EQ(std::find(texts.begin(), texts.end(), "8"), texts.end());
  EXPECT_EQ(0, list_.GetMailIDArray(texts, 2));
  EXPECT_TRUE(texts.empty());

  std::vector<int> deleted{42};
  EXPECT_EQ(0, list_.GetDeleteMailIDArray(deleted));
  EXPECT_EQ(std::vector<int>{8}, deleted);
  EXPECT_EQ(0, list_.GetDeleteMailIDList(deleted));
  EXPECT_EQ(std::vector<int>{8}, deleted);
  std::vector<int> live;
  EXPECT_EQ(0, list_.GetMailIDArrayWithoutDelete(live));
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5, 6, 7, 9, 10}), live);
  EXPECT_EQ(0, list_.GetMailIDListWithoutDelete(live));
  EXPECT_EQ(9u, live.size());
}

// Index 1 is mail 2 because the cache keeps file order. The element length counts bytes of the
// stored text, so a multibyte title counts its encoded bytes. Unknown mail 77 gives an empty
// field, length 0, and 7004 from GetOneMailViewData.
TEST_F(MailListViewsTest, ViewCacheDecodesEveryRecord) {
  list_.GetMailList();
  ASSERT_EQ(10, list_.mailViewDataCount);
  ASSERT_EQ(10u, list_.mailViewData.size());
  const MailViewData& d = *list_.mailViewData[1];
  EXPECT_EQ(2, d.mailId);
  EXPECT_EQ("件名2", d.title);
  EXPECT_EQ("全員", d.address);
  EXPECT_EQ("W", d.state);
  EXPECT_EQ(DateTime(2003, 4, 1, 10, 0, 0), d.entryDate);
  EXPECT_EQ(DateTime(2003, 4, 2, 12, 30, 0), d.reserveDate);
  EXPECT_EQ(5, d.sentAll);
  EXPECT_EQ(1, d.sentError);
  EXPECT_EQ(2, d.sentOpen);
  EXPECT_EQ(DateTime(2003, 4, 1, 9, 0, 0), d.addressDate);
  EXPECT_EQ("NN", d.flags);

  MailViewData one;
  EXPECT_EQ(1, list_.GetOneMailViewData(7, one));
  EXPECT_EQ("E", one.state);
  EXPECT_EQ(0, list_.GetOneMailViewData(77, one));
  EXPECT_EQ(7004, list_.GetErrMsg().GetLastCode());
  EXPECT_EQ("件名3", list_.GetMailListElement(3, MAILLIST_TITLE));
  EXPECT_EQ(static_cast<int>(std::string("件名3").size()),
            list_.GetMailListElementLength(3, MAILLIST_TITLE));
  EXPECT_EQ("", list_.GetMailListElement(77, MAILLIST_TITLE));
  EXPECT_EQ(0, list_.GetMailListElementLength(77, MAILLIST_TITLE));
}

// Clearing each slot in turn shows that all 12 must be non-empty; a duplicate ID 1 is refused too.
// After every refusal the list still holds only mail 1.
TEST_F(MailListViewerTest, InsertRefusesAnyEmptySlotAndAnExistingId) {
  Load({MailRow(1, "D")});
  for (int slot = 0; slot < kMailListElementCount; ++slot) {
    FillScratch(MailRow(2, "D"));
    list_.SetNewElementToTemp("", slot);
    EXPECT_EQ(0, list_.InsertMailList(1)) << "slot " << slot;
    EXPECT_EQ(7006, list_.GetErrMsg().GetLastCode());
  }
  FillScratch(MailRow(1, "W"));
  EXPECT_EQ(0, list_.InsertMailList(1));
  EXPECT_EQ(7006, list_.GetErrMsg().GetLastCode());
  // An ID the list could never find again by its number.
  FillScratch(MailRow(2, "D"));
  list_.SetNewElementToTemp("02", MAILLIST_MAILID);
  EXPECT_EQ(0, list_.InsertMailList(1));
  EXPECT_EQ(1, list_.CountMailList(kMailViewAll));
}

// Mail 1 (keepDates 0) gets kNowText as its created, changed and address dates but keeps its
// reserved time; mail 2 (keepDates 1) keeps the row's own dates.
TEST_F(MailListViewerTest, InsertSetsTheDatesUnlessAskedToKeepThem) {
  Load({});
  FillScratch(MailRow(1, "D"));
  ASSERT_EQ(1, list_.InsertMailList(0));
  FillScratch(MailRow(2, "D"));
  ASSERT_EQ(1, list_.InsertMailList(1));
  EXPECT_EQ(kNowText, list_.GetMailListElement(1, MAILLIST_ENTRYDATE));
  EXPECT_EQ(kNowText, list_.GetMailListElement(1, MAILLIST_RENEWALDATE));
  EXPECT_EQ(kNowText, list_.GetMailListElement(1, MAILLIST_ADDRESSDATE));
  EXPECT_EQ("2003/04/02 12:30:00", list_.GetMailListElement(1, MAILLIST_RESERVEDATE));
  EXPECT_EQ(MailRow(2, "D")[MAILLIST_ENTRYDATE], list_.GetMailListElement(2, MAILLIST_ENTRYDATE));
  EXPECT_EQ(MailRow(2, "D")[MAILLIST_ADDRESSDATE],
            list_.GetMailListElement(2, MAILLIST_ADDRESSDATE));
}

// The null title fails with 7005 and leaves that slot empty, so the correction that follows is
// refused with 7006; FormatTemp of a missing mail gives 7004.
TEST_F(MailListViewerTest, NullTextLeavesTheSlotEmpty) {
  Load({MailRow(1, "D")});
  ASSERT_EQ(1, list_.FormatTemp(1));
  EXPECT_EQ(0, list_.SetNewElementToTemp(nullptr, MAILLIST_TITLE));
  EXPECT_EQ(7005, list_.GetErrMsg().GetLastCode());
  EXPECT_EQ(0, list_.CorrectMailList(1));
  EXPECT_EQ(7006, list_.GetErrMsg().GetLastCode());
  EXPECT_EQ(0, list_.FormatTemp(5));
  EXPECT_EQ(7004, list_.GetErrMsg().GetLastCode());
}

// Scratch loaded from mail 1 cannot correct mail 2 (7006), and mail 2 stays as written; a missing
// mail fails with 7004. A pin-point change stamps the changed date; an empty text is refused and
// the title keeps its last value.
TEST_F(MailListViewerTest, CorrectionRules) {
  Load({MailRow(1, "D"), MailRow(2, "D")});
  // Slot 0 must be the target's ID.
  ASSERT_EQ(1, list_.FormatTemp(1));
  EXPECT_EQ(0, list_.CorrectMailList(2));
  EXPECT_EQ(7006, list_.GetErrMsg().GetLastCode());
  EXPECT_EQ(MailRow(2, "D")[MAILLIST_TITLE], list_.GetMailListElement(2, MAILLIST_TITLE));
  EXPECT_EQ(0, list_.CorrectMailList(3));
  EXPECT_EQ(7004, list_.GetErrMsg().GetLastCode());

  EXPECT_EQ(1, list_.CorrectMailListPinPoint("新しい件名", 2, MAILLIST_TITLE));
  EXPECT_EQ("新しい件名", list_.GetMailListElement(2, MAILLIST_TITLE));
  EXPECT_EQ(kNowText, list_.GetMailListElement(2, MAILLIST_RENEWALDATE));
  EXPECT_EQ(0, list_.CorrectMailListPinPoint("x", 3, MAILLIST_TITLE));
  EXPECT_EQ(0, list_.CorrectMailListPinPoint("", 2, MAILLIST_TITLE));
  EXPECT_EQ("新しい件名", list_.GetMailListElement(2, MAILLIST_TITLE));
}

// Mail 1's record, renumbered 3 and changed, is encoded back; keepDates 1 lets its entry date
// survive the round trip.
TEST_F(MailListViewerTest, ViewDataRoundTrip) {
  Load({MailRow(1, "D")});
  MailViewData d;
  ASSERT_EQ(1, list_.GetOneMailViewData(1, d));
  d.mailId = 3;
  d.state = "W";
  d.sentAll = 12;
  ASSERT_EQ(1, list_.InsertMailListFromMailViewData(d, 1));
  MailViewData back;
  ASSERT_EQ(1, list_.GetOneMailViewData(3, back));
  EXPECT_EQ("W", back.state);
  EXPECT_EQ(12, back.sentAll);
  EXPECT_EQ(d.entryDate, back.entryDate);
  back.state = "C";
  ASSERT_EQ(1, list_.CorrectMailListFromMailViewData(back));
  EXPECT_EQ("C", list_.GetMailListElement(3, MAILLIST_STATE));
  // A date-time that is not set would leave a field empty.
  back.addressDate = DateTime();
  EXPECT_EQ(0, list_.CorrectMailListFromMailViewData(back));
  EXPECT_EQ(7006, list_.GetErrMsg().GetLastCode());
}

// Deletion changes only the state to S and stamps the changed date; restoring gives D, not the
// earlier C. Deleting an unknown mail fails.
TEST_F(MailListViewerTest, DeleteKeepsEverythingButStateAndRestoreMakesADraft) {
  Load({MailRow(1, "C")});
  ASSERT_EQ(1, list_.DeleteMailList(1));
  std::vector<std::string> expected = MailRow(1, "S");
  expected[MAILLIST_RENEWALDATE] = kNowText;
  for (int i = 0; i < kMailListElementCount; ++i) {
    EXPECT_EQ(expected[i], list_.GetMailListElement(1, i)) << i;
  }
  ASSERT_EQ(1, list_.UnDeleteMailList(1));
  EXPECT_EQ("D", list_.GetMailListElement(1, MAILLIST_STATE));
  EXPECT_EQ(0, list_.DeleteMailList(2));
}

// Mails 5 to 204 use 200 consecutive IDs. With the sequence at 5, the tries 5..204 are all taken,
// so the call gives up. At 6, tries 6..204 are taken, 205 is the 200th try and free, and the
// counter then holds 206.
TEST_F(MailListViewerTest, NewIdsSkipUsedValuesAndGiveUpAfterTwoHundred) {
  Rows rows;
  for (int id = 5; id < 205; ++id) rows.push_back(MailRow(id, "D"));
  Load(rows);
  const std::string counter = env_.Data() + "/MAIL/mailseq.dat";
  ASSERT_EQ(0, WriteFileAtomically(counter.c_str(), "5"));
  EXPECT_EQ(-1, list_.GetNewMailID());
  EXPECT_EQ(7003, list_.GetErrMsg().GetLastCode());
  EXPECT_EQ("新規メールIDの取得に失敗しました", std::string(list_.GetErrMsg().GetLastMsg()));

  ASSERT_EQ(0, WriteFileAtomically(counter.c_str(), "6"));
  EXPECT_EQ(205, list_.GetNewMailID());
  std::string next;
  ASSERT_EQ(0, ReadWholeFile(counter.c_str(), &next));
  EXPECT_EQ("206", next);
}

// Mail 1 has flags NY, so the copy gets Y plus Y. Title, address and reserved time are copied; the
// dates become now, the counters 0 and the state D.
TEST_F(MailListViewerTest, CopiesAreDraftsWithZeroCountersAndTheSourcesHtmlLetter) {
  Load({MailRow(1, "C", "NY"), MailRow(2, "E", "N")});
  int copy = -1;
  ASSERT_EQ(1, list_.RecordReprint(1, copy));
  MailViewData d;
  ASSERT_EQ(1, list_.GetOneMailViewData(copy, d));
  EXPECT_EQ("件名1", d.title);
  EXPECT_EQ("全員", d.address);
  EXPECT_EQ("D", d.state);
  EXPECT_EQ(DateTime(2003, 4, 2, 12, 30, 0), d.reserveDate);
  EXPECT_EQ(kNow, d.entryDate);
  EXPECT_EQ(kNow, d.renewalDate);
  EXPECT_EQ(kNow, d.addressDate);
  EXPECT_EQ(0, d.sentAll);
  EXPECT_EQ(0, d.sentError);
  EXPECT_EQ(0, d.sentOpen);
  EXPECT_EQ("YY", d.flags);

  // The short form marks the copy with "Y" alone; the HTML upgrade then
  // makes it a plain-text copy.
  ASSERT_EQ(1, list_.RecordReprint(2));
  // The new copy is the last draft in file order, so its ID follows the last comma.
  const std::string ids = list_.SearchMailList(kMailViewDrafts);
  const int copy2 = std::stoi(ids.substr(ids.rfind(',') + 1));
  EXPECT_EQ("Y", list_.GetMailListElement(copy2, MAILLIST_FLAGS));
  // Only one-letter flags grow: the copy's Y becomes YN and mail 2's N becomes NN, while mail 1's
  // NY stays.
  EXPECT_EQ(0, list_.Update4AddHtmlMailAbility());
  EXPECT_EQ("YN", list_.GetMailListElement(copy2, MAILLIST_FLAGS));
  EXPECT_EQ("NN", list_.GetMailListElement(2, MAILLIST_FLAGS));
  EXPECT_EQ("NY", list_.GetMailListElement(1, MAILLIST_FLAGS));
  // The upgrade wrote the file.
  const Rows rows = ReadTable(env_.MailList());
  // Rows are mails 1 and 2 plus the two copies; row 1 is mail 2.
  ASSERT_EQ(4u, rows.size());
  EXPECT_EQ("NN", rows[1][MAILLIST_FLAGS]);

  // An unknown source mail fails with 7004.
  EXPECT_EQ(0, list_.RecordReprint(99, copy));
  EXPECT_EQ(7004, list_.GetErrMsg().GetLastCode());
}

// With nothing changed the write returns 1 without touching the file, so the other program's two
// rows survive; the compel form rewrites the single loaded row.
TEST_F(MailListViewerTest, WritesOnlyAfterAChange) {
  Load({MailRow(1, "D")});
  // Another program has replaced the file since the load: an unchanged
  // list does not overwrite it.
  WriteTable(env_.MailList(), {MailRow(1, "D"), MailRow(2, "W")});
  EXPECT_EQ(1, list_.WriteAllMailListToFile());
  EXPECT_EQ(2u, ReadTable(env_.MailList()).size());
  EXPECT_EQ(1, list_.WriteAllMailListToFileCompel());
  EXPECT_EQ(1u, ReadTable(env_.MailList()).size());
}

// Fails every rename: the temporary file can never replace the list.
class NoRenameFileSystem : public ForwardingFileSystem {
 public:
  // Forwards every call except Rename to the real file system.
  NoRenameFileSystem() : ForwardingFileSystem(RealFileSystem()) {}
  int Rename(const char*, const char*) override { return -1; }
};

// The deletion leaves a pending change. With renames failing, the write returns 0 with 7204 and
// the file still shows D. The change stays pending, so once the test file system is removed the
// next write stores S.
TEST_F(MailListViewerTest, FailedWriteKeepsTheOldFileAndTheChange) {
  Load({MailRow(1, "D")});
  ASSERT_EQ(1, list_.DeleteMailList(1));
  NoRenameFileSystem failing;
  SetFileSystemForTesting(&failing);
  EXPECT_EQ(0, list_.WriteAllMailListToFile());
  SetFileSystemForTesting(nullptr);
  EXPECT_EQ(7204, list_.GetErrMsg().GetLastCode());
  EXPECT_EQ("D", ReadTable(env_.MailList())[0][MAILLIST_STATE]);
  EXPECT_EQ(1, list_.WriteAllMailListToFile());
  EXPECT_EQ("S", ReadTable(env_.MailList())[0][MAILLIST_STATE]);
}

// Another thread holds a second handle on the same named mutex. DeleteMailList must still be
// waiting after 50 ms, and must finish with state S once the lock is released.
TEST_F(MailListViewerTest, OperationsWaitForTheNamedMutex) {
  Load({MailRow(1, "D")});
  NamedMutex other("MAIL_LIST_VIEWER_MUTEX");
  std::atomic<bool> holding{false};
  std::atomic<bool> release{false};
  // The main thread spins until the owner holds the lock, so the user thread starts only after
  // that.
  std::thread owner([&] {
    NamedMutexLock lock(other);
    holding = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  while (!holding) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::atomic<bool> done{false};
  std::thread user([&] {
    list_.DeleteMailList(1);
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(done);
  release = true;
  owner.join();
  user.join();
  EXPECT_TRUE(done);
  EXPECT_EQ("S", list_.GetMailListElement(1, MAILLIST_STATE));
}

// Unknown letters come back as they are; E has bit 64 and unknown letters 0. The open rate is the
// first argument over the second to one decimal, e.g. 1 and 3 give 33.3 %, and a zero total gives
// 0.0 %.
TEST(MailStateTest, TextsBitsAndOpenRate) {
  EXPECT_EQ("下書き", MailStateText("D"));
  EXPECT_EQ("送信中断中", MailStateText("I"));
  EXPECT_EQ("削除済み", MailStateText("S"));
  EXPECT_EQ("Q", MailStateText("Q"));
  EXPECT_EQ(64, MailStateBit("E"));
  EXPECT_EQ(0, MailStateBit("Q"));
  EXPECT_EQ("送信待ち", HistoryStateText("W"));
  EXPECT_EQ("?", HistoryStateText("?"));
  EXPECT_EQ("有", HistoryOpenFlagText("Y"));
  EXPECT_EQ("無", HistoryOpenFlagText("N"));
  EXPECT_EQ("33.3 %", FormatOpenRate(1, 3));
  EXPECT_EQ("0.0 %", FormatOpenRate(0, 3));
  EXPECT_EQ("0.0 %", FormatOpenRate(3, 0));
}

}  // namespace
