// The registration queue's defences against untrusted mail, the files of
// both queues and the processed-message set.
#include <gtest/gtest.h>

#include "engine/processed_messages.h"
#include "engine/refusal_queue.h"
#include "engine/registration_queue.h"
#include "mailstore/mailstore_test_support.h"
#include "platform/temp_dir_test_support.h"

namespace {

using mailstore_test::ReadTable;
using mailstore_test::Rows;
using mailstore_test::WriteTable;

// A 56-column request row: column 1 holds the sender address, and one other column may carry a
// value.
std::vector<std::string> Request(const std::string& address, int element = 2, const std::string& value = "") {
  std::vector<std::string> row(56);
  row[1] = address;
  row[element] = value;
  return row;
}

struct CleanCase {
  const char* name;
  std::string value;
  std::string stored;
};

class CleanValueTest : public ::testing::TestWithParam<CleanCase> {};

TEST_P(CleanValueTest, Stored) { EXPECT_EQ(GetParam().stored, RegistrationQueue::CleanValue(GetParam().value)); }

// A bad byte anywhere empties the whole value. Longer text is cut to 1024 bytes: 1023 x plus a
// two-byte character is 1025 bytes, so the character is dropped; 1022 x plus one is exactly 1024
// and is kept.
const CleanCase kClean[] = {
    {"Ascii", "Tanaka", "Tanaka"},
    {"ShiftJis", "田中", "田中"},
    {"HalfWidthKana", "ﾀﾅｶ", "ﾀﾅｶ"},
    {"LoneLeadByte", std::string("abc\x82"), ""},
    {"BadTrailByte", std::string("\x82\x20"), ""},
    {"ControlByte", std::string("a\x01z"), ""},
    {"ByteNeverInShiftJis", std::string("ab\xfd"), ""},
    {"CutAtLimit", std::string(1100, 'x'), std::string(1024, 'x')},
    // The cut never splits a double-byte character.
    {"CutBeforeSplitCharacter", std::string(1023, 'x') + "田", std::string(1023, 'x')},
    {"ExactlyAtLimit", std::string(1022, 'x') + "田", std::string(1022, 'x') + "田"},
};

// Each case is named by its name field, so a failure shows which value broke.
INSTANTIATE_TEST_SUITE_P(Values, CleanValueTest, ::testing::ValuesIn(kClean),
                         [](const auto& info) { return std::string(info.param.name); });

class QueueFilesTest : public ::testing::Test {
 protected:
  std::string Path(const char* name) { return dir_.path() + "/" + name; }
  ScopedTempDir dir_;
};

// Addresses match without regard to case. The replacement keeps the first row's position but
// stores the new spelling and value, and Save writes column 0 as -1.
TEST_F(QueueFilesTest, RepeatedAddressReplacesTheQueuedRequest) {
  RegistrationQueue queue(Path("autoreg.dat"));
  ASSERT_EQ(0, queue.Load());
  EXPECT_EQ(RegistrationQueue::ADD_APPENDED, queue.Add(Request("a@example.jp", 2, "Old")));
  EXPECT_EQ(RegistrationQueue::ADD_APPENDED, queue.Add(Request("b@example.jp")));
  EXPECT_EQ(RegistrationQueue::ADD_REPLACED, queue.Add(Request("A@EXAMPLE.jp", 2, "New")));
  ASSERT_EQ(0, queue.Save());

  Rows rows = ReadTable(Path("autoreg.dat"));
  ASSERT_EQ(2u, rows.size());
  EXPECT_EQ("A@EXAMPLE.jp", rows[0][1]);
  EXPECT_EQ("New", rows[0][2]);
  EXPECT_EQ("-1", rows[0][0]);
}

// At kMaxRows a new address gets ADD_FULL, while an address already queued can still be replaced
// without changing the count.
TEST_F(QueueFilesTest, FullQueueTakesNoNewAddressButStillReplaces) {
  RegistrationQueue queue(Path("autoreg.dat"));
  for (int i = 0; i < RegistrationQueue::kMaxRows; ++i)
    ASSERT_EQ(RegistrationQueue::ADD_APPENDED, queue.Add(Request("u" + std::to_string(i) + "@example.jp")));
  EXPECT_EQ(RegistrationQueue::ADD_FULL, queue.Add(Request("late@example.jp")));
  EXPECT_EQ(RegistrationQueue::ADD_REPLACED, queue.Add(Request("u7@example.jp", 2, "again")));
  EXPECT_EQ(RegistrationQueue::kMaxRows, queue.Count());
}

// An empty address, a 1025-byte one, and one with a control byte are all refused, and none of them
// adds a row.
TEST_F(QueueFilesTest, RequestsWithoutUsableAddressAreRefused) {
  RegistrationQueue queue(Path("autoreg.dat"));
  EXPECT_EQ(RegistrationQueue::ADD_NO_ADDRESS, queue.Add(Request("")));
  EXPECT_EQ(RegistrationQueue::ADD_NO_ADDRESS, queue.Add(Request(std::string(1020, 'a') + "@x.jp")));
  EXPECT_EQ(RegistrationQueue::ADD_NO_ADDRESS, queue.Add(Request(std::string("a\x01") + "@x.jp")));
  EXPECT_EQ(0, queue.Count());
}

// Rows of another width are kept, not thrown away; a damaged file is never
// overwritten.
TEST_F(QueueFilesTest, LoadKeepsRowsOfAnotherWidthAndRefusesDamagedFiles) {
  // A 55-column row loads padded to 56 columns, so column 55 reads as empty.
  WriteTable(Path("autoreg.dat"), {std::vector<std::string>(55, "v")});
  RegistrationQueue narrow(Path("autoreg.dat"));
  ASSERT_EQ(0, narrow.Load());
  ASSERT_EQ(1, narrow.Count());
  EXPECT_EQ("v", narrow.Rows()[0][54]);
  EXPECT_EQ("", narrow.Rows()[0][55]);

  // A refusal row with an extra column keeps only its address.
  WriteTable(Path("autoref.dat"), {{"a@example.jp", "extra"}});
  RefusalQueue wide(Path("autoref.dat"));
  ASSERT_EQ(0, wide.Load());
  EXPECT_EQ((std::vector<std::string>{"a@example.jp"}), wide.Addresses());

  // A file of blank lines counts as damaged: Load fails, and Save then refuses, leaving the bytes
  // on disk as they were.
  ASSERT_EQ(0, WriteFileAtomically(Path("autoref.dat").c_str(), "\n\n"));
  RefusalQueue damaged(Path("autoref.dat"));
  EXPECT_EQ(-1, damaged.Load());
  damaged.Add("b@example.jp");
  EXPECT_EQ(-1, damaged.Save());
  std::string contents;
  ReadWholeFile(Path("autoref.dat").c_str(), &contents);
  EXPECT_EQ("\n\n", contents);
}

// Both a missing file and a zero-byte file load successfully as empty queues.
TEST_F(QueueFilesTest, MissingAndEmptyFilesAreEmptyQueues) {
  RefusalQueue missing(Path("autoref.dat"));
  EXPECT_EQ(0, missing.Load());
  EXPECT_EQ(0, missing.Count());
  ASSERT_EQ(0, WriteFileAtomically(Path("autoreg.dat").c_str(), ""));
  RegistrationQueue empty(Path("autoreg.dat"));
  EXPECT_EQ(0, empty.Load());
  EXPECT_EQ(0, empty.Count());
}

// Prune keeps only the listed UIDs of the named account, so UA goes for shop but stays for old;
// the result must survive a Save and a fresh Load.
TEST_F(QueueFilesTest, ProcessedSetPrunesOnlyItsOwnAccount) {
  ProcessedMessages set(Path("popdone.dat"));
  ASSERT_EQ(0, set.Load());
  set.Add("shop@pop:110", "UA");
  set.Add("shop@pop:110", "UB");
  set.Add("old@pop:110", "UA");
  set.Prune("shop@pop:110", {"UB"});
  ASSERT_EQ(0, set.Save());

  ProcessedMessages again(Path("popdone.dat"));
  ASSERT_EQ(0, again.Load());
  EXPECT_FALSE(again.Contains("shop@pop:110", "UA"));
  EXPECT_TRUE(again.Contains("shop@pop:110", "UB"));
  EXPECT_TRUE(again.Contains("old@pop:110", "UA"));
}

// The server UID gets prefix U; without one the Message-ID gets prefix M; without both, a
// 32-hex-digit digest of the text gets prefix H.
TEST_F(QueueFilesTest, MessageKeyPrefersTheServersUid) {
  EXPECT_EQ("U17", ProcessedMessages::MessageKey("17", "m@x", "text"));
  EXPECT_EQ("Mm@x", ProcessedMessages::MessageKey("", "m@x", "text"));
  EXPECT_EQ("H1cb251ec0d568de6a929b520c4aed8d1", ProcessedMessages::MessageKey("", "", "text"));
}

}  // namespace
