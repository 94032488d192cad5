/*
 * Tests Sequencer against an environment named Shop in a temporary directory, so every counter
 * file lies under <dir>/Shop/. Table-driven cases cover the limits of each counter and damaged
 * counter texts. Other tests cover refused settings, a held counter file, and allocations from
 * several threads and forked processes. The forked processes report their values to the parent
 * through a pipe as raw ints.
 */
#include "storage/sequencer.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/exclusive_file.h"
#include "platform/file_system.h"
#include "platform/temp_dir_test_support.h"
#include "platform/user_prompt.h"
#include "storage/directory.h"
#include "storage/env_manager.h"

namespace {

class SequencerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The counter folders must exist: with one removed, every call fails (MissingDirectoryFails).
    for (const char* sub : {"/Shop/DB", "/Shop/MAIL", "/Shop/EXTRACT"})
      ASSERT_EQ(0, MakeDirectoryCompel((dir_ + sub).c_str()));
    // The stream is closed at once, which leaves an empty Shop.env for SetEnvVariable.
    std::ofstream(dir_ + "/Shop.env");
    ASSERT_EQ(0, env_.SetEnvVariable((dir_ + "/Shop.env").c_str()));
  }
  // Restores the prompt that ConstructorRefusals replaces.
  void TearDown() override { SetUserPrompt(nullptr); }
  std::string File(const char* name) { return dir_ + "/Shop/" + name; }
  void Put(const char* name, const std::string& text) { ASSERT_EQ(0, WriteFileAtomically(File(name).c_str(), text)); }
  std::string Stored(const char* name) {
    std::string text;
    EXPECT_EQ(0, ReadWholeFile(File(name).c_str(), &text));
    return text;
  }

  ScopedTempDir tmp_{"sequencer_test"};
  const std::string dir_ = tmp_.path();
  EnvManager env_;
};

TEST_F(SequencerTest, NewCounterStartsAtZero) {
  Sequencer seq(&env_, SEQ_DB);
  int value = -1;
  EXPECT_NE(0, seq.CurrentValue(&value));
  EXPECT_EQ(0, value);
  // A missing file reads as the initial value 0, which CurrentValue writes without a line end.
  EXPECT_EQ("0", Stored("DB/dbseq.dat"));
  EXPECT_NE(0, seq.NextValue(&value));
  EXPECT_EQ(0, value);
  EXPECT_EQ("1", Stored("DB/dbseq.dat"));
  EXPECT_NE(0, seq.NextValue(&value));
  EXPECT_EQ(1, value);
  EXPECT_NE(0, seq.CurrentValue(&value));
  EXPECT_EQ(2, value);
  EXPECT_EQ("2", Stored("DB/dbseq.dat"));
}

// One NextValue call on a counter file that holds `stored` before the call; handedOut is what
// lands in *value.
struct LimitCase {
  const char* name;
  SeqIDType type;
  const char* file;
  const char* stored;
  int handedOut;
  int result;           // 0: exhausted
  const char* after;    // file afterwards
};

// The stored value reaching the maximum (10000 for MAIL and EXTRACT, 9999999 for DB) fails and
// leaves the file unchanged, but the value is still handed out. Each new value is zero-padded to
// the old file length. "12x" reads 12 and becomes "013". " 7\r\n" (4 bytes) reads 7 and becomes
// "0008". "\n5" has an empty first line, so it counts as 0 and becomes "01". Thirty digits clamp
// to INT_MAX, which is past the maximum.
const LimitCase kLimits[] = {
    {"mail_last", SEQ_MAIL, "MAIL/mailseq.dat", "9999", 9999, 1, "10000"},
    {"mail_exhausted", SEQ_MAIL, "MAIL/mailseq.dat", "10000", 10000, 0, "10000"},
    {"extract_exhausted", SEQ_EXTRACT, "EXTRACT/extrseq.dat", "10000", 10000, 0, "10000"},
    {"extract_beyond", SEQ_EXTRACT, "EXTRACT/extrseq.dat", "12000", 12000, 0, "12000"},
    {"db_last", SEQ_DB, "DB/dbseq.dat", "9999998", 9999998, 1, "9999999"},
    {"db_exhausted", SEQ_DB, "DB/dbseq.dat", "9999999", 9999999, 0, "9999999"},
    // Damaged counters: defined values, and what is written reads back right.
    {"letters", SEQ_MAIL, "MAIL/mailseq.dat", "abc", 0, 1, "001"},
    {"digits_then_letters", SEQ_MAIL, "MAIL/mailseq.dat", "12x", 12, 1, "013"},
    {"leading_zeros", SEQ_MAIL, "MAIL/mailseq.dat", "0010", 10, 1, "0011"},
    {"blank_and_line_end", SEQ_MAIL, "MAIL/mailseq.dat", " 7\r\n", 7, 1, "0008"},
    {"thirty_digits", SEQ_DB, "DB/dbseq.dat", "123456789012345678901234567890", INT_MAX, 0,
     "123456789012345678901234567890"},
    {"empty_first_line", SEQ_MAIL, "MAIL/mailseq.dat", "\n5", 0, 1, "01"},
};

class SequencerLimits : public SequencerTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(SequencerLimits, NextValue) {
  const LimitCase& c = GetParam();
  Put(c.file, c.stored);
  Sequencer seq(&env_, c.type);
  int value = -1;
  // Success is any nonzero result, so it is folded to 1 before comparing.
  EXPECT_EQ(c.result, seq.NextValue(&value) != 0 ? 1 : 0);
  EXPECT_EQ(c.handedOut, value);
  EXPECT_EQ(c.after, Stored(c.file));
  // The padded text must read back as the next value, e.g. "0008" as 8.
  if (c.result != 0) {
    EXPECT_NE(0, seq.CurrentValue(&value));
    EXPECT_EQ(c.handedOut + 1, value);
  }
}

// Each case's name becomes its test name, so names must be unique identifiers.
INSTANTIATE_TEST_SUITE_P(Counters, SequencerLimits, ::testing::ValuesIn(kLimits),
                         [](const ::testing::TestParamInfo<LimitCase>& info) {
                           return std::string(info.param.name);
                         });

// A first line that is not empty but has no digits reads as 0. Unlike an empty file, it is not
// rewritten.
TEST_F(SequencerTest, CurrentValueOfDamagedCounters) {
  Sequencer seq(&env_, SEQ_DB);
  int value = -1;
  Put("DB/dbseq.dat", "123456789012345678901234567890");
  EXPECT_NE(0, seq.CurrentValue(&value));
  EXPECT_EQ(INT_MAX, value);
  // The explicit length keeps the embedded NUL and the bytes after it.
  Put("DB/dbseq.dat", std::string("\0\x01zz", 4));
  EXPECT_NE(0, seq.CurrentValue(&value));
  EXPECT_EQ(0, value);
  EXPECT_EQ(std::string("\0\x01zz", 4), Stored("DB/dbseq.dat"));  // non-empty: unchanged
}

TEST_F(SequencerTest, SetValueReplacesTheCounter) {
  Put("DB/dbseq.dat", "1234");
  Sequencer seq(&env_, SEQ_DB);
  // SetValue replaces the whole text: "1234" becomes "57", with no padding or leftover digits.
  EXPECT_NE(0, seq.SetValue(57));
  EXPECT_EQ("57", Stored("DB/dbseq.dat"));
  int value = -1;
  EXPECT_NE(0, seq.NextValue(&value));
  EXPECT_EQ(57, value);
}

TEST_F(SequencerTest, UnsetOrRefusedSettings) {
  Sequencer unset;
  int value = -1;
  EXPECT_EQ(0, unset.CurrentValue(&value));
  EXPECT_EQ(0, unset.NextValue(&value));
  EXPECT_EQ(0, unset.SetValue(3));
  // Failed calls leave *value untouched.
  EXPECT_EQ(-1, value);
  EXPECT_EQ(0, unset.SetSeqType(SEQ_MAIL));  // no environment yet
  EXPECT_EQ(0, unset.SetEnvManager(nullptr));
  EXPECT_EQ(1, unset.SetEnvManager(&env_));
  EXPECT_EQ(0, unset.SetEnvManager(&env_));  // only once
  // Types outside 0..2 are refused on both sides.
  EXPECT_EQ(0, unset.SetSeqType(static_cast<SeqIDType>(3)));
  EXPECT_EQ(0, unset.SetSeqType(static_cast<SeqIDType>(-1)));
  // The refused types left the type unset, so allocation still fails.
  EXPECT_EQ(0, unset.NextValue(&value));
  EXPECT_EQ(1, unset.SetSeqType(SEQ_EXTRACT));
  EXPECT_NE(0, unset.NextValue(&value));
  // A new EXTRACT counter hands out 0 and stores 1.
  EXPECT_EQ("1", Stored("EXTRACT/extrseq.dat"));

  // The copy has the same environment and type, so it uses the same file and continues at 1.
  Sequencer copy(unset);  // shares the environment
  EXPECT_NE(0, copy.NextValue(&value));
  EXPECT_EQ(1, value);
}

TEST_F(SequencerTest, ConstructorRefusals) {
  struct Prompt : UserPrompt {
    // Records the message text and answers IDOK instead of showing a box.
    int MessageBox(const char* text, const char*, unsigned) override {
      last = text;
      return IDOK;
    }
    std::string last;
  } prompt;
  SetUserPrompt(&prompt);
  EXPECT_THROW(Sequencer(nullptr, SEQ_DB), UserAbortException);
  EXPECT_EQ("Invalid EnvManager Pointer.", prompt.last);
  EXPECT_THROW(Sequencer(&env_, static_cast<SeqIDType>(7)), UserAbortException);
  EXPECT_EQ("Invalid Sequence Type.", prompt.last);
}

TEST_F(SequencerTest, MissingDirectoryFails) {
  // Without the folder the counter file cannot be opened, so all three calls fail.
  std::filesystem::remove_all(dir_ + "/Shop/MAIL");
  Sequencer seq(&env_, SEQ_MAIL);
  int value = -1;
  EXPECT_EQ(0, seq.NextValue(&value));
  EXPECT_EQ(0, seq.CurrentValue(&value));
  EXPECT_EQ(0, seq.SetValue(1));
}

// A holder that does not let go within the bounded wait: the calls report
// the counter as busy and change nothing.
TEST_F(SequencerTest, CounterHeldPastTheWaitFailsAndStaysUnchanged) {
  Put("MAIL/mailseq.dat", "41");
  ExclusiveFile holder;
  ASSERT_EQ(0, holder.Open(File("MAIL/mailseq.dat").c_str(), false));
  Sequencer seq(&env_, SEQ_MAIL);
  int value = -1;
  // Each call waits about two seconds for the holder before it fails.
  EXPECT_EQ(0, seq.NextValue(&value));
  EXPECT_EQ(0, seq.CurrentValue(&value));
  EXPECT_EQ(0, seq.SetValue(5));
  // None of the failed calls wrote to *value.
  EXPECT_EQ(-1, value);
  holder.Close();
  EXPECT_EQ("41", Stored("MAIL/mailseq.dat"));
  EXPECT_NE(0, seq.NextValue(&value));
  EXPECT_EQ(41, value);
}

// A holder that lets go within the wait: the waiting call gets the value.
TEST_F(SequencerTest, CounterHeldBrieflyIsWaitedFor) {
  Put("MAIL/mailseq.dat", "41");
  ExclusiveFile holder;
  ASSERT_EQ(0, holder.Open(File("MAIL/mailseq.dat").c_str(), false));
  // Lets go after 100 ms, well inside the wait of NextValue.
  std::thread release([&holder] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    holder.Close();
  });
  Sequencer seq(&env_, SEQ_MAIL);
  int value = -1;
  EXPECT_NE(0, seq.NextValue(&value));
  // Joined before the checks, so the holder has closed whatever NextValue returned.
  release.join();
  EXPECT_EQ(41, value);
  EXPECT_EQ("42", Stored("MAIL/mailseq.dat"));
}

// Four processes allocate customer IDs at once, each taking every value on
// the first call: no call reports the counter busy, no value is handed out
// twice, and the counter ends right after the last one.
TEST_F(SequencerTest, FourProcessesGetOneThousandDistinctIdsWithoutRetrying) {
  // 4 × 250 = 1000 values, far below the DB maximum, so no call can fail for exhaustion.
  const int kProcesses = 4, kEach = 250;
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  std::vector<pid_t> children;
  for (int c = 0; c < kProcesses; ++c) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The child keeps only the write end; the parent keeps only the read end (after the close at
      // 635), so its read loop ends once every child has exited.
      close(fds[0]);
      Sequencer seq(&env_, SEQ_DB);
      std::vector<int> values;
      for (int i = 0; i < kEach; ++i) {
        int value = -1;
        // Exit code 2 marks a busy report, 1 a short write. _exit skips the test framework's exit
        // handling in the child.
        if (seq.NextValue(&value) == 0) _exit(2);  // reported busy
        values.push_back(value);
      }
      ssize_t size = static_cast<ssize_t>(values.size() * sizeof(int));
      // All of a child's values go out in one write, checked against their full byte count.
      _exit(write(fds[1], values.data(), values.size() * sizeof(int)) == size ? 0 : 1);
    }
    children.push_back(pid);
  }
  close(fds[1]);
  std::vector<int> all;
  int value;
  while (read(fds[0], &value, sizeof value) == static_cast<ssize_t>(sizeof value)) all.push_back(value);
  close(fds[0]);
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }
  std::set<int> distinct(all.begin(), all.end());
  EXPECT_EQ(static_cast<size_t>(kProcesses * kEach), all.size());
  EXPECT_EQ(static_cast<size_t>(kProcesses * kEach), distinct.size());
  // 1000 distinct values plus a final counter of 1000 mean the values were exactly 0..999.
  EXPECT_EQ("1000", Stored("DB/dbseq.dat"));
}

// Takes `count` values, retrying while another allocation holds the file.
std::vector<int> Allocate(EnvManager* env, int count) {
  std::vector<int> values;
  Sequencer seq(env, SEQ_DB);
  // Failed calls are repeated; only successful ones are kept.
  while (static_cast<int>(values.size()) < count) {
    int value = -1;
    if (seq.NextValue(&value) != 0) values.push_back(value);
  }
  return values;
}

TEST_F(SequencerTest, ConcurrentThreadsNeverShareAValue) {
  const int kThreads = 4, kEach = 150;
  std::vector<std::vector<int>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back([&, t] { got[t] = Allocate(&env_, kEach); });
  for (std::thread& t : threads) t.join();
  std::set<int> all;
  for (const auto& values : got) all.insert(values.begin(), values.end());
  // 600 distinct values with smallest 0 and largest 599 must be exactly 0..599.
  EXPECT_EQ(static_cast<size_t>(kThreads * kEach), all.size());
  EXPECT_EQ(0, *all.begin());
  EXPECT_EQ(kThreads * kEach - 1, *all.rbegin());
}

TEST_F(SequencerTest, ConcurrentProcessesNeverShareAValue) {
  const int kChildren = 3, kEach = 100;
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  std::vector<pid_t> children;
  for (int c = 0; c < kChildren; ++c) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      std::vector<int> values = Allocate(&env_, kEach);
      ssize_t size = static_cast<ssize_t>(values.size() * sizeof(int));
      _exit(write(fds[1], values.data(), values.size() * sizeof(int)) == size ? 0 : 1);
    }
    children.push_back(pid);
  }
  close(fds[1]);
  // The parent allocates alongside the children before it reads the pipe.
  std::vector<int> mine = Allocate(&env_, kEach);
  std::vector<int> all(mine);
  int value;
  while (read(fds[0], &value, sizeof value) == static_cast<ssize_t>(sizeof value)) all.push_back(value);
  close(fds[0]);
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::sort(all.begin(), all.end());
  ASSERT_EQ(static_cast<size_t>((kChildren + 1) * kEach), all.size());
  // Sorted with no equal neighbours, 400 values ending at 399 cover 0..399 once each.
  EXPECT_EQ(all.end(), std::adjacent_find(all.begin(), all.end()));
  EXPECT_EQ((kChildren + 1) * kEach - 1, all.back());
}

}  // namespace
