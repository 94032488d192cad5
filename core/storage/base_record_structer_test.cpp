#include "storage/base_record_structer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/date_time.h"
#include "platform/file_system.h"
#include "platform/temp_dir_test_support.h"
#include "storage/csv_scramble.h"
#include "storage/damaged_file.h"

namespace {

// Appends a record of the given texts.
int Insert(BaseRecordStructer& t, std::vector<std::string> fields) {
  std::vector<const char*> p;
  for (auto& f : fields) p.push_back(f.c_str());
  return t.InsertString(p.data());
}

std::vector<std::string> Column(const BaseRecordStructer& t, int element) {
  std::vector<std::string> out;
  for (int row = 0; row < t.GetRecordNumber(); ++row) out.push_back(t.GetStringElement(element, row));
  return out;
}

// A table of one column holding the given texts.
void Fill(BaseRecordStructer& t, const std::vector<std::string>& texts) {
  t.SetElementNumber(1);
  for (auto& s : texts) ASSERT_EQ(1, Insert(t, {s}));
}

TEST(RecordTable, FreshTableAndFieldAccess) {
  BaseRecordStructer t;
  EXPECT_EQ(0, t.GetElementNumber());
  EXPECT_EQ(0, t.GetRecordNumber());
  EXPECT_EQ(0, Insert(t, {"x"}));  // no columns yet
  t.SetElementNumber(3);
  ASSERT_EQ(1, Insert(t, {"a", "", "漢字"}));
  const char* withNull[] = {"b", nullptr, "c"};
  ASSERT_EQ(1, t.InsertString(withNull));
  EXPECT_EQ(0, t.InsertString(nullptr));
  EXPECT_EQ(2, t.GetRecordNumber());
  EXPECT_EQ("漢字", t.GetStringElement(2, 0));
  EXPECT_EQ("", t.GetStringElement(1, 1));
  EXPECT_EQ("", t.GetStringElement(3, 0));
  EXPECT_EQ("", t.GetStringElement(0, 2));
  EXPECT_EQ("", t.GetStringElement(-1, 0));
}

TEST(RecordTable, GrowthRule) {
  BaseRecordStructer t;
  t.SetElementNumber(3);
  EXPECT_EQ(0, t.GetCapacity());
  ASSERT_EQ(1, Insert(t, {"1", "2", "3"}));
  EXPECT_EQ(11, t.GetCapacity());
  for (int i = 1; i < 11; ++i) ASSERT_EQ(1, Insert(t, {"1", "2", "3"}));
  EXPECT_EQ(11, t.GetCapacity());
  ASSERT_EQ(1, Insert(t, {"1", "2", "3"}));  // the 12th
  EXPECT_EQ(16, t.GetCapacity());

  // Large tables grow by at most 5,000.
  BaseRecordStructer big;
  big.SetElementNumber(1);
  int capacity = 0;
  for (int i = 0; i < 20001; ++i) {
    ASSERT_EQ(1, Insert(big, {"x"}));
    if (big.GetCapacity() != capacity) {
      if (capacity >= 20000) {
        EXPECT_EQ(capacity + 5000, big.GetCapacity());
      }
      capacity = big.GetCapacity();
    }
  }
  EXPECT_EQ(20001, big.GetRecordNumber());
}

TEST(RecordTable, CorrectAndDelete) {
  BaseRecordStructer t;
  Fill(t, {"A", "B", "C"});
  EXPECT_EQ(1, Insert(t, {"D"}));
  const char* replacement[] = {"b2"};
  EXPECT_EQ(1, t.CorrectString(replacement, 1));
  EXPECT_EQ(0, t.CorrectString(replacement, 4));
  EXPECT_EQ(0, t.CorrectString(replacement, -1));
  EXPECT_EQ((std::vector<std::string>{"A", "b2", "C", "D"}), Column(t, 0));

  EXPECT_EQ(1, t.DeleteString(3));  // the last row
  EXPECT_EQ((std::vector<std::string>{"A", "b2", "C"}), Column(t, 0));
  EXPECT_EQ(1, t.DeleteString(0));
  EXPECT_EQ((std::vector<std::string>{"b2", "C"}), Column(t, 0));
  EXPECT_EQ(0, t.DeleteString(2));
  EXPECT_EQ(0, t.DeleteString(-1));

  t.DeleteAllString();
  EXPECT_EQ(0, t.GetRecordNumber());
  EXPECT_EQ(10, t.GetCapacity());
  EXPECT_EQ(0, t.DeleteString(0));  // empty table
  EXPECT_EQ(1, Insert(t, {"again"}));
}

TEST(RecordTable, CorrectStringMayReuseItsOwnText) {
  BaseRecordStructer t;
  t.SetElementNumber(2);
  Insert(t, {"left", "right"});
  std::string a = t.GetStringElement(1, 0), b = t.GetStringElement(0, 0);
  const char* swapped[] = {a.c_str(), b.c_str()};
  ASSERT_EQ(1, t.CorrectString(swapped, 0));
  EXPECT_EQ("right", t.GetStringElement(0, 0));
  EXPECT_EQ("left", t.GetStringElement(1, 0));
}

TEST(RecordTable, FullSortAppliesThePermutationToEveryColumn) {
  BaseRecordStructer t;
  t.SetElementNumber(2);
  Insert(t, {"A", "a"});
  Insert(t, {"B", "b"});
  Insert(t, {"C", "c"});
  EXPECT_EQ(1, t.FullSort("2,0,1"));
  EXPECT_EQ((std::vector<std::string>{"C", "A", "B"}), Column(t, 0));
  EXPECT_EQ((std::vector<std::string>{"c", "a", "b"}), Column(t, 1));

  BaseRecordStructer cycle;
  Fill(cycle, {"0", "1", "2", "3", "4", "5"});
  EXPECT_EQ(1, cycle.FullSort("3,5,4,0,2,1"));
  EXPECT_EQ((std::vector<std::string>{"3", "5", "4", "0", "2", "1"}), Column(cycle, 0));
}

TEST(RecordTable, FullSortRefusesAnythingButAPermutation) {
  BaseRecordStructer t;
  Fill(t, {"A", "B", "C"});
  for (const char* bad : {"0,1", "0,1,2,3", "0,0,1", "0,1,3", "0,1,-2", "0,,1", "a,b,c", "",
                          "0,1,2,", "0,1,99999999999999999999"}) {
    EXPECT_EQ(0, t.FullSort(bad)) << bad;
    EXPECT_EQ((std::vector<std::string>{"A", "B", "C"}), Column(t, 0)) << bad;
  }
  EXPECT_EQ(0, t.FullSort(nullptr));
  BaseRecordStructer empty;
  empty.SetElementNumber(1);
  EXPECT_EQ(1, empty.FullSort(""));
}

TEST(RecordTable, OptimizeMemory) {
  BaseRecordStructer t;
  t.SetElementNumber(2);
  for (int i = 0; i < 100; ++i) Insert(t, {"x", "y"});
  // 100 records: capacity has grown in steps to at least 100.
  int capacity = t.GetCapacity();
  while (t.GetRecordNumber() > 20) t.DeleteString(0);
  t.OptimizeMomory();
  EXPECT_EQ(30, t.GetCapacity());
  EXPECT_NE(capacity, t.GetCapacity());
  t.OptimizeMomory();  // 10 unused of 30: half of 20 records is not less
  EXPECT_EQ(30, t.GetCapacity());
  while (t.GetRecordNumber() > 2) t.DeleteString(0);
  t.OptimizeMomory();
  EXPECT_EQ(10, t.GetCapacity());  // at least 10
  EXPECT_EQ((std::vector<std::string>{"x", "x"}), Column(t, 0));
  while (t.GetRecordNumber() > 0) t.DeleteString(0);
  t.OptimizeMomory();
  EXPECT_EQ(10, t.GetCapacity());
}

TEST(RecordTable, OptimizeMemoryKeepsAtMost5000Spare) {
  BaseRecordStructer t;
  t.SetElementNumber(1);
  for (int i = 0; i < 40000; ++i) Insert(t, {"x"});
  for (int i = 0; i < 25000; ++i) t.DeleteString(t.GetRecordNumber() - 1);
  t.OptimizeMomory();
  EXPECT_EQ(20000, t.GetCapacity());
}

TEST(RecordTable, DirtyFlag) {
  BaseRecordStructer t;
  EXPECT_EQ(0, t.IsDirty());
  t.SetElementNumber(1);
  EXPECT_EQ(1, t.IsDirty());
}

// Rows 0..9 with element 0 "ab0", "xx1", "ab2", ... and element 1 for the
// case and multi-byte searches.
class SearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    t_.SetElementNumber(2);
    const char* second[] = {"Taro", "TARO", "ソフト", "アイ", "表示", "taro", "x", "ＡＢ", "ab", "ａｂ"};
    for (int i = 0; i < 10; ++i) {
      std::string first = (i % 2 == 0 ? "ab" : "xx") + std::to_string(i);
      Insert(t_, {first, second[i]});
    }
  }
  BaseRecordStructer t_;
};

TEST_F(SearchTest, ForwardAndBackwardWithStep) {
  EXPECT_EQ(2, t_.TotalAgreementReference("ab2", 0, 0, 1));
  EXPECT_EQ(-1, t_.TotalAgreementReference("ab2", 0, 3, 1));
  EXPECT_EQ(4, t_.FrontAgreementReference("ab", 0, 3, 1));
  EXPECT_EQ(4, t_.FrontAgreementReference("ab", 0, 5, -1));
  EXPECT_EQ(0, t_.FrontAgreementReference("ab", 0, 1, -1));
  EXPECT_EQ(-1, t_.FrontAgreementReference("ab", 0, 1, 2));  // rows 1, 3, 5, 7, 9
  EXPECT_EQ(9, t_.PartialAgreementReference("9", 0, 0, 3));
  EXPECT_EQ(-1, t_.PartialAgreementReference("8", 0, 0, 3));
  // Steps that would overflow the row number just leave the table.
  EXPECT_EQ(8, t_.PartialAgreementReference("b8", 0, 8, 2147483647));
  EXPECT_EQ(-1, t_.PartialAgreementReference("b8", 0, 9, 2147483647));
  EXPECT_EQ(-1, t_.PartialAgreementReference("b8", 0, 0, -2147483647 - 1));
}

TEST_F(SearchTest, CaseAndMultiByteAwareness) {
  EXPECT_EQ(0, t_.TotalAgreementReferenceSameUpLow("tArO", 1, 0, 1));
  EXPECT_EQ(5, t_.TotalAgreementReferenceSameUpLow("TARO", 1, 2, 1));
  EXPECT_EQ(-1, t_.TotalAgreementReference("TARO", 1, 2, 1));
  EXPECT_EQ(8, t_.TotalAgreementReferenceSameUpLow("AB", 1, 0, 1));
  // ア is 0x83 0x41: its trail byte 'A' is not folded to 'a'.
  EXPECT_EQ(-1, t_.TotalAgreementReferenceSameUpLow("\x83\x61\x83\x43", 1, 0, 1));
  EXPECT_EQ(3, t_.TotalAgreementReferenceSameUpLow("アイ", 1, 0, 1));
  // ソフト holds the bytes 0x5C ('\\') and 0x74 ('t') only as trail bytes.
  EXPECT_EQ(-1, t_.PartialAgreementReference("\\", 1, 0, 1));
  EXPECT_EQ(-1, t_.PartialAgreementReference("\x5C\x83", 1, 0, 1));
  EXPECT_EQ(2, t_.PartialAgreementReference("フト", 1, 0, 1));
  EXPECT_EQ(4, t_.PartialAgreementReference("示", 1, 0, 1));
}

TEST_F(SearchTest, BadArguments) {
  for (auto search : {&BaseRecordStructer::TotalAgreementReference,
                      &BaseRecordStructer::TotalAgreementReferenceSameUpLow,
                      &BaseRecordStructer::FrontAgreementReference,
                      &BaseRecordStructer::PartialAgreementReference}) {
    EXPECT_EQ(-2, (t_.*search)("", 0, 0, 1));
    EXPECT_EQ(-2, (t_.*search)(nullptr, 0, 0, 1));
    EXPECT_EQ(-2, (t_.*search)("ab", 2, 0, 1));
    EXPECT_EQ(-2, (t_.*search)("ab", -1, 0, 1));
    EXPECT_EQ(-2, (t_.*search)("ab", 0, 10, 1));
    EXPECT_EQ(-2, (t_.*search)("ab", 0, -1, 1));
    EXPECT_EQ(-2, (t_.*search)("ab", 0, 0, 0));
  }
  BaseRecordStructer empty;
  empty.SetElementNumber(1);
  EXPECT_EQ(-2, empty.TotalAgreementReference("a", 0, 0, 1));
}

// Files on disk.
class RecordFileTest : public ::testing::Test {
 protected:
  void TearDown() override { SetFileSystemForTesting(nullptr); }

  // Writes the lines scrambled as the data files store them.
  void PutScrambled(std::string plain) {
    BytesEncode(&plain);
    ASSERT_EQ(0, WriteFileAtomically(path_.c_str(), plain));
  }
  std::string Raw() {
    std::string s;
    ReadWholeFile(path_.c_str(), &s);
    return s;
  }
  std::string Plain() {
    std::string s = Raw();
    BytesDecode(&s);
    return s;
  }
  std::vector<std::string> DirectoryNames() {
    std::vector<DirEntry> entries;
    Fs().List(dir_.c_str(), &entries);
    std::vector<std::string> names;
    for (auto& e : entries) names.push_back(e.name);
    return names;
  }
  const char* path() { return path_.c_str(); }
  ScopedTempDir tmp_{"record_table_test"};
  const std::string dir_ = tmp_.path();
  const std::string path_ = tmp_.Path("database.dat");
};

TEST_F(RecordFileTest, SaveAndLoadRoundTrip) {
  BaseRecordStructer t;
  t.SetElementNumber(3);
  Insert(t, {"1", "山田 \"太郎\"", "a,b"});
  Insert(t, {"2", "", "line1\r\nline2"});
  ASSERT_EQ(1, t.SaveCSVFile(path()));
  EXPECT_EQ(0, t.IsDirty());
  EXPECT_EQ("\"1\",\"山田 \"\"太郎\"\"\",\"a,b\"\r\n\"2\",\"\",\"line1\r\nline2\"\r\n", Plain());

  BaseRecordStructer u;
  ASSERT_EQ(0, u.LoadCSVFile(path()));
  EXPECT_EQ(0, u.IsDirty());
  EXPECT_EQ(3, u.GetElementNumber());
  EXPECT_EQ(2, u.GetRecordNumber());
  EXPECT_EQ("山田 \"太郎\"", u.GetStringElement(1, 0));
  EXPECT_EQ("line1\r\nline2", u.GetStringElement(2, 1));
}

TEST_F(RecordFileTest, LoadResults) {
  BaseRecordStructer t;
  EXPECT_EQ(-1, t.LoadCSVFile((dir_ + "/missing.dat").c_str()));
  EXPECT_EQ(-1, t.LoadCSVFile(nullptr));

  PutScrambled("");
  EXPECT_EQ(-2, t.LoadCSVFile(path()));
  EXPECT_EQ(0, t.GetElementNumber());

  PutScrambled("\r\n\"a\"\r\n");
  EXPECT_EQ(-4, t.LoadCSVFile(path()));
  PutScrambled("a\"b\",c\r\n");
  EXPECT_EQ(-4, t.LoadCSVFile(path()));

  PutScrambled("\"a\",\"b\"\r\n\"c\",\"d\"\r\n\"e\"\r\n\"f\",\"g\"\r\n");
  EXPECT_EQ(-3, t.LoadCSVFile(path()));
  EXPECT_EQ(0, t.GetRecordNumber());  // nothing half-read stays
  EXPECT_EQ(0, t.GetElementNumber());
  EXPECT_EQ(1, t.IsDirty());  // a failed load is not the file's content

  // A blank line holds no record and must not cut off the ones after it,
  // or the next save would drop them.
  PutScrambled("\"a\"\r\n\"b\"\r\n\r\n\"c\"\r\n\r\n");
  EXPECT_EQ(0, t.LoadCSVFile(path()));
  EXPECT_EQ(3, t.GetRecordNumber());
  EXPECT_EQ("c", t.GetStringElement(0, 2));

  // A broken line in the middle is a damaged file, not its end.
  PutScrambled("\"a\"\r\n\"b\"\r\nx\"y\"z\r\n\"c\"\r\n");
  EXPECT_EQ(-3, t.LoadCSVFile(path()));
}

TEST_F(RecordFileTest, SaveWritesOnlyAChangedTableAndCompelAlways) {
  PutScrambled("\"a\",\"b\"\r\n");
  BaseRecordStructer t;
  ASSERT_EQ(0, t.LoadCSVFile(path()));

  struct CountingOpens : ForwardingFileSystem {
    using ForwardingFileSystem::ForwardingFileSystem;
    FILE* Open(const char* p, const char* mode) override {
      if (mode[0] == 'w') ++writes;
      return target_.Open(p, mode);
    }
    int writes = 0;
  } counting(RealFileSystem());
  SetFileSystemForTesting(&counting);
  EXPECT_EQ(1, t.SaveCSVFile(path()));
  EXPECT_EQ(0, counting.writes);
  EXPECT_EQ(1, t.SaveCSVFileCompel(path()));
  EXPECT_EQ(1, counting.writes);
  SetFileSystemForTesting(nullptr);

  const char* changed[] = {"c", "d"};
  t.CorrectString(changed, 0);
  EXPECT_EQ(1, t.SaveCSVFile(path()));
  EXPECT_EQ("\"c\",\"d\"\r\n", Plain());
}

// The save replaces the file only once the new one is complete and synced:
// whichever step fails, the old file stays whole, no temporary file is left
// and the table stays marked as changed.
struct FailingStep : ForwardingFileSystem {
  enum Step { kOpen, kWrite, kWriteLater, kSync, kClose, kRename };
  explicit FailingStep(Step s) : ForwardingFileSystem(RealFileSystem()), step(s) {}
  FILE* Open(const char* p, const char* mode) override {
    if (step == kOpen && mode[0] == 'w') return nullptr;
    return target_.Open(p, mode);
  }
  size_t Write(FILE* s, const void* d, size_t n) override {
    ++writes;
    if (step == kWrite || (step == kWriteLater && writes > 100)) return n / 2;  // disk full
    return target_.Write(s, d, n);
  }
  int Sync(FILE* s) override { return step == kSync ? -1 : target_.Sync(s); }
  int Close(FILE* s) override {
    int r = target_.Close(s);
    return step == kClose ? -1 : r;
  }
  int Rename(const char* f, const char* t) override {
    return step == kRename ? -1 : target_.Rename(f, t);
  }
  Step step;
  int writes = 0;
};

std::string StepName(const ::testing::TestParamInfo<FailingStep::Step>& info) {
  static const char* const kNames[] = {"open", "write", "write_later", "sync", "close", "rename"};
  return kNames[info.param];
}

class FailedSaveTest : public RecordFileTest,
                       public ::testing::WithParamInterface<FailingStep::Step> {};

TEST_P(FailedSaveTest, KeepsTheOldFileWhole) {
  PutScrambled("\"old\",\"file\"\r\n");
  std::string before = Raw();
  BaseRecordStructer t;
  t.SetElementNumber(2);
  for (int i = 0; i < 1000; ++i) Insert(t, {"new", std::to_string(i)});

  FailingStep failing(GetParam());
  SetFileSystemForTesting(&failing);
  int saved = t.SaveCSVFile(path());
  int compelled = t.SaveCSVFileCompel(path());
  SetFileSystemForTesting(nullptr);

  EXPECT_EQ(0, saved);
  EXPECT_EQ(0, compelled);
  EXPECT_EQ(1, t.IsDirty());
  EXPECT_EQ(before, Raw());
  EXPECT_EQ(std::vector<std::string>{"database.dat"}, DirectoryNames());

  // Once the disk works again the same table is saved.
  ASSERT_EQ(1, t.SaveCSVFile(path()));
  BaseRecordStructer u;
  ASSERT_EQ(0, u.LoadCSVFile(path()));
  EXPECT_EQ(1000, u.GetRecordNumber());
}

INSTANTIATE_TEST_SUITE_P(Steps, FailedSaveTest,
                         ::testing::Values(FailingStep::kOpen, FailingStep::kWrite,
                                           FailingStep::kWriteLater, FailingStep::kSync,
                                           FailingStep::kClose, FailingStep::kRename),
                         StepName);

TEST_F(RecordFileTest, SaveIntoAMissingDirectoryFails) {
  BaseRecordStructer t;
  t.SetElementNumber(1);
  Insert(t, {"x"});
  EXPECT_EQ(0, t.SaveCSVFile((dir_ + "/no/such/file.dat").c_str()));
  EXPECT_EQ(1, t.IsDirty());
}

// Whatever the file holds, a load gives one of its results and leaves a
// table whose every field can be read.
struct BadFile {
  const char* name;
  std::string plain;  // scrambled before writing
  int result;
  int records;
};

std::string Junk(size_t n, unsigned seed) {
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    s.push_back(static_cast<char>(seed >> 16));
  }
  return s;
}

const BadFile kBadFiles[] = {
    {"cr_only_line_ends", "\"a\",\"b\"\r\"c\",\"d\"\r", -4, 0},
    // Every record of a data file ends in its line end: a last line without
    // one is a cut file, however well its quotes happen to balance.
    {"cr_only_unquoted", "a,b\rc,d\r", -3, 0},
    {"truncated_in_quoted_field", "\"a\",\"b\"\r\n\"c\",\"unfini", -3, 0},
    {"truncated_in_second_field", "\"a\",\"b\"\r\n\"c\",", -3, 0},
    {"truncated_in_first_quoted_field", "\"a\",\"b\"\r\n\"c", -3, 0},
    {"truncated_to_one_field", "\"a\",\"b\"\r\nc", -3, 0},
    {"truncated_before_line_end", "\"a\",\"b\"\r\n\"c\",\"d\"", -3, 0},
    {"only_line_cut", "\"a\",\"b", -3, 0},
    // The fields are C strings: a NUL byte would silently cut one.
    {"nul_bytes", std::string("\"a\0b\",\"c\"\r\n", 11), -3, 0},
    {"unbalanced_quote_to_the_end", "\"a\",\"b\"\r\n\"c\r\n\"d\",\"e\"\r\n", -3, 0},
    // One stray double quote, a single flipped byte: it opens a field that
    // runs to the end of the file.
    {"stray_quote_in_unquoted_line", "\"1\",\"a\"\r\nx\"y,z\r\n\"2\",\"b\"\r\n\"3\",\"c\"\r\n", -3, 0},
    {"stray_quote_in_first_line", "\"1\",\"a\"b\"\r\n\"2\",\"b\"\r\n", -3, 0},
    {"cut_inside_last_quoted_field", "\"1\",\"a\"\r\n\"2\",\"b", -3, 0},
    {"junk_after_the_records", "\"1\",\"a\"\r\n\"2\",\"b\"\r\n\x1a", -3, 0},
    {"stray_quote_only", "\"", -3, 0},
};

class BadFileTest : public RecordFileTest, public ::testing::WithParamInterface<BadFile> {};

TEST_P(BadFileTest, GivesAResultCode) {
  PutScrambled(GetParam().plain);
  BaseRecordStructer t;
  EXPECT_EQ(GetParam().result, t.LoadCSVFile(path()));
  EXPECT_EQ(GetParam().records, t.GetRecordNumber());
}

INSTANTIATE_TEST_SUITE_P(Files, BadFileTest, ::testing::ValuesIn(kBadFiles),
                         [](const auto& info) { return std::string(info.param.name); });

// A refused file is never written over by the table that refused it: not
// the empty table, not records added to it, not a forced save. Only a
// deliberate replacement (ReleaseRefusedFile, or the file moved away) frees
// the path, and a good load of it lifts the refusal.
TEST_F(RecordFileTest, RefusedFileIsNeverWrittenOver) {
  PutScrambled("\"1\",\"a\"\r\nx\"y,z\r\n\"2\",\"b\"\r\n");
  const std::string damaged = Raw();
  BaseRecordStructer t;
  ASSERT_EQ(-3, t.LoadCSVFile(path()));
  EXPECT_EQ(1, t.IsRefusedFile(path()));
  EXPECT_EQ(0, t.SaveCSVFile(path()));
  t.SetElementNumber(2);
  Insert(t, {"9", "new"});
  EXPECT_EQ(0, t.SaveCSVFile(path()));
  EXPECT_EQ(0, t.SaveCSVFileCompel(path()));
  EXPECT_EQ(1, t.IsDirty());
  EXPECT_EQ(damaged, Raw());
  EXPECT_EQ(std::vector<std::string>{"database.dat"}, DirectoryNames());

  // Other files are written as ever.
  EXPECT_EQ(1, t.SaveCSVFileCompel((dir_ + "/other.dat").c_str()));

  DateTime::SetClockForTesting([] { return DateTime(2026, 3, 4, 5, 6, 7); });
  const std::string kept = t.ReleaseRefusedFile(path());
  DateTime::SetClockForTesting(nullptr);
  EXPECT_EQ(path_ + ".damaged-20260304050607", kept);
  EXPECT_EQ(0, t.IsRefusedFile(path()));
  std::string keptBytes;
  ASSERT_EQ(0, ReadWholeFile(kept.c_str(), &keptBytes));
  EXPECT_EQ(damaged, keptBytes);
  EXPECT_EQ(1, t.SaveCSVFileCompel(path()));  // the save to other.dat left it clean
  EXPECT_EQ("\"9\",\"new\"\r\n", Plain());
  EXPECT_EQ("", t.ReleaseRefusedFile(path()));  // nothing refused any more
}

TEST_F(RecordFileTest, RefusalEndsWithAGoodLoadOrTheFileMovedAway) {
  PutScrambled("\"1\",\"a\"\r\n\"2\",\"b");
  BaseRecordStructer t;
  ASSERT_EQ(-3, t.LoadCSVFile(path()));
  PutScrambled("\"1\",\"a\"\r\n\"2\",\"b\"\r\n");  // mended by hand
  ASSERT_EQ(0, t.LoadCSVFile(path()));
  EXPECT_EQ(0, t.IsRefusedFile(path()));
  EXPECT_EQ(1, t.SaveCSVFileCompel(path()));

  PutScrambled("\"1\",\"a\"\r\n\"2\",\"b");
  ASSERT_EQ(-3, t.LoadCSVFile(path()));
  ASSERT_NE("", KeepDamagedFile(path()));  // someone else keeps it aside
  t.SetElementNumber(1);
  Insert(t, {"fresh"});
  EXPECT_EQ(1, t.SaveCSVFile(path()));
  EXPECT_EQ("\"fresh\"\r\n", Plain());

  // Missing and empty files are not damaged: a new table may take the path.
  BaseRecordStructer u;
  const std::string missing = dir_ + "/missing.dat";
  EXPECT_EQ(-1, u.LoadCSVFile(missing.c_str()));
  EXPECT_EQ(0, u.IsRefusedFile(missing.c_str()));
  u.SetElementNumber(1);
  Insert(u, {"x"});
  EXPECT_EQ(1, u.SaveCSVFile(missing.c_str()));
}

// A good file loads and saves back byte for byte, blank lines aside.
TEST_F(RecordFileTest, GoodFileSavesBackUnchanged) {
  const std::string plain =
      "\"1\",\"\"\"q\"\"\",\"a,b\"\r\n\"2\",\"line1\r\nline2\",\"\"\r\n\"3\",\"\",\"\x81\x40\"\r\n";
  PutScrambled(plain);
  const std::string before = Raw();
  BaseRecordStructer t;
  ASSERT_EQ(0, t.LoadCSVFile(path()));
  EXPECT_EQ(3, t.GetRecordNumber());
  ASSERT_EQ(1, t.SaveCSVFileCompel(path()));
  EXPECT_EQ(before, Raw());
}

TEST_F(RecordFileTest, KeepDamagedFileNeverReplacesAnEarlierKeptFile) {
  DateTime::SetClockForTesting([] { return DateTime(2026, 12, 31, 23, 59, 58); });
  PutScrambled("first");
  const std::string first = KeepDamagedFile(path());
  PutScrambled("second");
  const std::string second = KeepDamagedFile(path());
  DateTime::SetClockForTesting(nullptr);
  EXPECT_EQ(path_ + ".damaged-20261231235958", first);
  EXPECT_EQ(path_ + ".damaged-20261231235958-2", second);
  EXPECT_FALSE(FileExists(path()));
  EXPECT_EQ("", KeepDamagedFile(path()));  // nothing left to keep
  EXPECT_EQ("", KeepDamagedFile(nullptr));
  std::string text;
  ASSERT_EQ(0, ReadWholeFile(first.c_str(), &text));
  BytesDecode(&text);
  EXPECT_EQ("first", text);
}

TEST_F(RecordFileTest, BinaryJunkNeverCrashes) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    std::string junk = Junk(1000 + seed * 997, seed);
    ASSERT_EQ(0, WriteFileAtomically(path(), junk));
    BaseRecordStructer t;
    int result = t.LoadCSVFile(path());
    EXPECT_TRUE(result == 0 || result == -3 || result == -4) << seed << ": " << result;
    for (int row = 0; row < t.GetRecordNumber(); ++row) {
      for (int e = 0; e < t.GetElementNumber(); ++e) t.GetStringElement(e, row);
    }
    if (result == 0) {
      EXPECT_EQ(1, t.SaveCSVFileCompel(path()));
    }
  }
}

TEST_F(RecordFileTest, MegabyteLines) {
  std::string big(1 << 20, 'x');
  PutScrambled("\"" + big + "\",\"1\"\r\n" + big + ",2\r\n");
  BaseRecordStructer t;
  ASSERT_EQ(0, t.LoadCSVFile(path()));
  ASSERT_EQ(2, t.GetRecordNumber());
  EXPECT_EQ(big, t.GetStringElement(0, 0));
  EXPECT_EQ(big, t.GetStringElement(0, 1));
  EXPECT_EQ("2", t.GetStringElement(1, 1));
}

}  // namespace
