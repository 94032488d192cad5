/*
 * Tests SystemOption, the in-memory copy of an environment's 90-element options file, through its
 * load, read, write and attribute calls. Each test builds a temp directory holding a Shop folder
 * and a Shop.env file, and points an EnvManager at it; the options file is Shop/systemoption.dat.
 * Every failure checked here pairs a negative return with a 4xxx code in GetErrMsg, e.g. -3 with
 * 4003 for a wrong field count, or -24 with 4204 for a refused write. The tests fix these write
 * rules: a plain write happens only after a change, the forced write writes regardless, and a
 * failed rename keeps the old file. A damaged file is never written over, and a written file ends
 * with mode 0600.
 */
#include "storage/system_option.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/date_time.h"
#include "platform/file_system.h"
#include "platform/temp_dir_test_support.h"
#include "platform/user_prompt.h"
#include "storage/csv_scramble.h"
#include "storage/directory.h"

namespace {

// The defaults of a fresh options file, element by element.
const char* const kDefaults[90] = {
    "", "", "110", "0", "", "", "Y", "N", "", "25", "", "N", "N", "N",
    "拡張属性A", "拡張属性B", "拡張属性C", "拡張属性D", "拡張属性E", "拡張属性F", "拡張属性G",
    "拡張属性H", "拡張属性I", "拡張属性J", "拡張属性K", "拡張属性L", "拡張属性M", "拡張属性N",
    "拡張属性O", "拡張属性P", "拡張属性Q", "拡張属性R", "拡張属性S", "拡張属性T",
    "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0",
    "N", "", "Y", "", "110", "0", "", "", "Y", "N", "Y", "3", "60", "N", "Y", "N", "", "", "",
    "Y", "Y", "N", "0", "0", "0", "0", "", "N", "", "", "", "", "", "", "", "Y2"};

// Replaces the user prompt for a test: it records each message text and answers IDOK, so no dialog
// waits for input.
class RecordingPrompt : public UserPrompt {
 public:
  int MessageBox(const char* text, const char*, unsigned) override {
    shown.push_back(text);
    return IDOK;
  }
  std::vector<std::string> shown;
};

class SystemOptionTest : public ::testing::Test {
 protected:
  // Each step must succeed before any test runs. The Shop folder is where systemoption.dat lives,
  // and SetEnvVariable takes the path of the env file.
  void SetUp() override {
    ASSERT_EQ(0, MakeDirectoryCompel((dir_ + "/Shop").c_str()));
    ASSERT_EQ(0, WriteFileAtomically((dir_ + "/Shop.env").c_str(), ""));
    ASSERT_EQ(0, env_.SetEnvVariable((dir_ + "/Shop.env").c_str()));
  }
  // Clears both hooks even when a test's ASSERT failed midway, so an installed file system or
  // prompt never leaks into the next test.
  void TearDown() override {
    SetFileSystemForTesting(nullptr);
    SetUserPrompt(nullptr);
  }
  // Writes a fresh default options file for environment Shop under the temp directory; a later
  // test shows this also replaces an existing file.
  void WriteDefaults() { ASSERT_EQ(0, env_.MakeSystemOptionRenew("Shop", (dir_ + "/").c_str())); }
  // A file of the given lines of `fields` quoted texts each.
  void PutLines(std::vector<int> fieldCounts) {
    // Fields are the quoted numbers 0, 1, 2 and so on, and each line ends with CRLF; e.g. {2}
    // gives "0","1". The text is then passed through BytesEncode, because that is the form the
    // loader reads.
    std::string plain;
    for (int count : fieldCounts) {
      for (int i = 0; i < count; ++i) plain += (i > 0 ? ",\"" : "\"") + std::to_string(i) + "\"";
      plain += "\r\n";
    }
    BytesEncode(&plain);
    ASSERT_EQ(0, WriteFileAtomically(path_.c_str(), plain));
  }
  // Returns the stored, still-encoded bytes, so comparisons are byte for byte.
  std::string Raw() {
    std::string s;
    ReadWholeFile(path_.c_str(), &s);
    return s;
  }

  // Members initialise in declaration order, so tmp_ exists before dir_ and path_ read their paths
  // from it.
  ScopedTempDir tmp_{"system_option_test"};
  const std::string dir_ = tmp_.path();
  const std::string path_ = tmp_.Path("Shop/systemoption.dat");
  // Shared by every SystemOption a test creates, so all of them see the same file.
  EnvManager env_;
};

TEST_F(SystemOptionTest, DefaultFileGivesTheDefaultsOfEveryElement) {
  WriteDefaults();
  SystemOption so(&env_);
  std::vector<std::string> all;
  ASSERT_EQ(0, so.GetSODataFromMemoryToAllData(all));
  ASSERT_EQ(90u, all.size());
  // A whole-record read of the fresh file must match the defaults element by element.
  for (int i = 0; i < 90; ++i) EXPECT_EQ(kDefaults[i], all[i]) << "element " << i;

  std::vector<std::string> names;
  ASSERT_EQ(0, so.GetSOExtractDataFromMemory(names));
  ASSERT_EQ(20u, names.size());
  EXPECT_EQ("拡張属性A", names.front());
  EXPECT_EQ("拡張属性T", names.back());
  std::vector<int> types;
  ASSERT_EQ(0, so.GetSOExtractTypeFromMemory(types));
  EXPECT_EQ(std::vector<int>(20, 0), types);

  // Every element is stored as a quoted text, numbers included, so a fresh
  // file and the same options written back are the same bytes.
  std::string fresh = Raw();
  // Writing the unchanged data back with the forced write must reproduce the fresh bytes exactly.
  ASSERT_EQ(0, so.WriteSODataFromMemoryToFileCompel());
  EXPECT_EQ(fresh, Raw());
}

// A default-constructed object has no environment. Every call then fails with -1 and code 4001;
// the code is checked after the first call and again after the last.
TEST_F(SystemOptionTest, WithoutEnvironmentEverythingFailsWith4001) {
  SystemOption so;
  std::string value;
  std::vector<std::string> all(90);
  std::vector<int> types;
  EXPECT_EQ(-1, so.GetSODataFromFileToMemory());
  EXPECT_EQ(4001, so.GetErrMsg().GetLastCode());
  EXPECT_EQ(-1, so.WriteSODataFromMemoryToFile());
  EXPECT_EQ(-1, so.WriteSODataFromMemoryToFileCompel());
  EXPECT_EQ(-1, so.GetSODataFromMemoryToAllData(all));
  EXPECT_EQ(-1, so.SetSODataFromAllDataToMemory(all));
  EXPECT_EQ(-1, so.GetSODataFromMemoryPinPoint(0, value));
  EXPECT_EQ(-1, so.SetSODataToMemoryPinPoint(0, value));
  EXPECT_EQ(-1, so.GetSOExtractDataFromMemory(all));
  EXPECT_EQ(-1, so.GetSOExtractTypeFromMemory(types));
  EXPECT_EQ(4001, so.GetErrMsg().GetLastCode());
}

TEST_F(SystemOptionTest, EnvironmentIsTakenOnce) {
  WriteDefaults();
  SystemOption so;
  // SetEnvManager returns 0 for null, 1 when it takes the first environment, and 0 when called
  // again. No explicit load is made before the read of element 89.
  EXPECT_EQ(0, so.SetEnvManager(nullptr));
  EXPECT_EQ(1, so.SetEnvManager(&env_));
  EXPECT_EQ(0, so.SetEnvManager(&env_));
  std::string value;
  EXPECT_EQ(0, so.GetSODataFromMemoryPinPoint(89, value));
  EXPECT_EQ("Y2", value);
}

TEST_F(SystemOptionTest, NullEnvironmentInTheConstructorAborts) {
  RecordingPrompt prompt;
  SetUserPrompt(&prompt);
  // A null environment in the constructor shows exactly one message and then throws
  // UserAbortException.
  EXPECT_THROW(SystemOption so(nullptr), UserAbortException);
  ASSERT_EQ(1u, prompt.shown.size());
  EXPECT_EQ("環境の設定に失敗しました", prompt.shown[0]);
}

struct LoadCase {
  const char* name;
  // Each number is the field count of one line of the file.
  std::vector<int> lines;  // field counts; empty: an empty file
  int result;
  int code;
};

// There are two error families. -3/4003 is a record of the wrong size or count: 89 fields, 91
// fields, or two full records. -23/4203 is a file whose lines disagree in field count, which is
// the same code a stray quote gives.
const LoadCase kLoads[] = {
    {"good", {90}, 0, 0},
    {"empty_file", {}, -22, 4202},
    {"eighty_nine_fields", {89}, -3, 4003},
    {"ninety_one_fields", {91}, -3, 4003},
    {"two_records", {90, 90}, -3, 4003},
    {"field_counts_differ", {90, 89}, -23, 4203},
};

class SystemOptionLoad : public SystemOptionTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(SystemOptionLoad, ResultAndCode) {
  const LoadCase& c = GetParam();
  if (c.lines.empty()) {
    // The empty case writes a zero-byte file directly.
    ASSERT_EQ(0, WriteFileAtomically(path_.c_str(), ""));
  } else {
    PutLines(c.lines);
  }
  SystemOption so;
  so.SetEnvManager(&env_);
  EXPECT_EQ(c.result, so.GetSODataFromFileToMemory());
  // Only failures have a code to compare.
  if (c.result != 0) {
    EXPECT_EQ(c.code, so.GetErrMsg().GetLastCode());
  }
}

INSTANTIATE_TEST_SUITE_P(Files, SystemOptionLoad, ::testing::ValuesIn(kLoads),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SystemOptionTest, MissingAndBrokenFiles) {
  SystemOption so(&env_);
  // With no file at all the load gives -21/4201. A file holding only an encoded blank line gives
  // -25/4205. After that failed load, a pin-point read reports -3/4003, so the object holds no
  // usable record.
  EXPECT_EQ(-21, so.GetSODataFromFileToMemory());
  EXPECT_EQ(4201, so.GetErrMsg().GetLastCode());
  std::string blank = "\r\n";
  BytesEncode(&blank);
  ASSERT_EQ(0, WriteFileAtomically(path_.c_str(), blank));
  EXPECT_EQ(-25, so.GetSODataFromFileToMemory());
  EXPECT_EQ(4205, so.GetErrMsg().GetLastCode());
  std::string value;
  EXPECT_EQ(-3, so.GetSODataFromMemoryPinPoint(0, value));
  EXPECT_EQ(4003, so.GetErrMsg().GetLastCode());
}

// One stray double quote inside field 2 of the user's options: refused as
// damaged, never written over by the object, and kept beside itself when the
// defaults replace it on purpose.
TEST_F(SystemOptionTest, StrayQuoteIsDamageAndTheFileIsKept) {
  WriteDefaults();
  {
    SystemOption so(&env_);
    ASSERT_EQ(0, so.SetSODataToMemoryPinPoint(8, std::string("smtp.example.jp")));
    ASSERT_EQ(0, so.WriteSODataFromMemoryToFile());
  }
  std::string plain = Raw();
  BytesDecode(&plain);
  // Finds element 2's quoted default 110 and puts a quote right after its first digit, so the
  // field reads "1"10".
  const size_t field2 = plain.find("\"110\"");
  ASSERT_NE(std::string::npos, field2);
  plain.insert(field2 + 2, "\"");
  BytesEncode(&plain);
  ASSERT_EQ(0, WriteFileAtomically(path_.c_str(), plain));
  const std::string damaged = Raw();

  // A fresh object, so that the damaged file is the one it loads.
  SystemOption so;
  so.SetEnvManager(&env_);
  EXPECT_EQ(-23, so.GetSODataFromFileToMemory());
  EXPECT_EQ(4203, so.GetErrMsg().GetLastCode());
  std::vector<std::string> all(90, "x");
  // Replacing the whole record in memory is still accepted after the failed load. Both writes then
  // refuse, because the file on disk is damaged, and its bytes stay untouched.
  ASSERT_EQ(0, so.SetSODataFromAllDataToMemory(all));
  EXPECT_EQ(-24, so.WriteSODataFromMemoryToFile());
  EXPECT_EQ(4204, so.GetErrMsg().GetLastCode());
  EXPECT_EQ(-24, so.WriteSODataFromMemoryToFileCompel());
  EXPECT_EQ(damaged, Raw());

  // A fixed clock makes the name of the kept copy predictable: the file's own name plus .damaged-
  // and the clock's time.
  DateTime::SetClockForTesting([] { return DateTime(2026, 5, 6, 7, 8, 9); });
  ASSERT_EQ(0, env_.MakeSystemOptionRenew("Shop", (dir_ + "/").c_str()));
  DateTime::SetClockForTesting(nullptr);
  std::string kept;
  ASSERT_EQ(0, ReadWholeFile((path_ + ".damaged-20260506070809").c_str(), &kept));
  EXPECT_EQ(damaged, kept);
  // The same object that was refused now loads the new defaults and writes, so an earlier failed
  // load does not stick.
  EXPECT_EQ(0, so.GetSODataFromFileToMemory());
  EXPECT_EQ(0, so.SetSODataFromAllDataToMemory(all));
  EXPECT_EQ(0, so.WriteSODataFromMemoryToFile());

  // A good file is replaced without a kept copy.
  ASSERT_EQ(0, env_.MakeSystemOptionRenew("Shop", (dir_ + "/").c_str()));
  // Only two entries remain in Shop, the options file and the one kept copy, so replacing a good
  // file adds no copy.
  std::vector<DirEntry> entries;
  ASSERT_EQ(0, Fs().List((dir_ + "/Shop").c_str(), &entries));
  EXPECT_EQ(2u, entries.size());
}

TEST_F(SystemOptionTest, WrongShapeIsNeverWrittenBack) {
  PutLines({89});
  std::string before = Raw();
  SystemOption so(&env_);
  // An 89-field file is refused with -3/4003 by both writes and by a pin-point set, and it stays
  // byte-equal.
  EXPECT_EQ(-3, so.WriteSODataFromMemoryToFile());
  EXPECT_EQ(4003, so.GetErrMsg().GetLastCode());
  EXPECT_EQ(-3, so.WriteSODataFromMemoryToFileCompel());
  std::string value = "x";
  EXPECT_EQ(-3, so.SetSODataToMemoryPinPoint(0, value));
  EXPECT_EQ(before, Raw());

  // A whole new record replaces the damaged one.
  std::vector<std::string> all(kDefaults, kDefaults + 90);
  // A whole new record is the way out of a wrong-shape file, because it replaces every element at
  // once.
  ASSERT_EQ(0, so.SetSODataFromAllDataToMemory(all));
  ASSERT_EQ(0, so.WriteSODataFromMemoryToFile());
  SystemOption again(&env_);
  std::vector<std::string> read;
  ASSERT_EQ(0, again.GetSODataFromMemoryToAllData(read));
  EXPECT_EQ(all, read);
}

TEST_F(SystemOptionTest, PinPointIndexes) {
  WriteDefaults();
  SystemOption so(&env_);
  std::string value;
  // Valid indexes are 0..89. Both -1 and 90 give -4/4004, for a get and for a set alike.
  EXPECT_EQ(0, so.GetSODataFromMemoryPinPoint(89, value));
  EXPECT_EQ(-4, so.GetSODataFromMemoryPinPoint(90, value));
  EXPECT_EQ(4004, so.GetErrMsg().GetLastCode());
  EXPECT_EQ(-4, so.GetSODataFromMemoryPinPoint(-1, value));
  EXPECT_EQ(-4, so.SetSODataToMemoryPinPoint(90, value));
  std::vector<std::string> wrong(89);
  // A whole record must hold exactly 90 items; 89 gives -5/4005.
  EXPECT_EQ(-5, so.SetSODataFromAllDataToMemory(wrong));
  EXPECT_EQ(4005, so.GetErrMsg().GetLastCode());
}

TEST_F(SystemOptionTest, WritesOnlyAfterAChange) {
  WriteDefaults();
  SystemOption so(&env_);

  struct CountingOpens : ForwardingFileSystem {
    using ForwardingFileSystem::ForwardingFileSystem;
    // Counts opens whose mode starts with w, which are writes, and forwards every open to the real
    // file system.
    FILE* Open(const char* p, const char* mode) override {
      if (mode[0] == 'w') ++writes;
      return target_.Open(p, mode);
    }
    int writes = 0;
  } counting(RealFileSystem());
  SetFileSystemForTesting(&counting);
  // With no change the plain write opens nothing. After one set it writes once; repeating it
  // writes nothing, because the change was consumed. The forced write opens again anyway.
  EXPECT_EQ(0, so.WriteSODataFromMemoryToFile());
  EXPECT_EQ(0, counting.writes);
  EXPECT_EQ(0, so.SetSODataToMemoryPinPoint(8, "smtp.example.jp"));
  EXPECT_EQ(0, so.WriteSODataFromMemoryToFile());
  EXPECT_EQ(1, counting.writes);
  EXPECT_EQ(0, so.WriteSODataFromMemoryToFile());
  EXPECT_EQ(1, counting.writes);
  EXPECT_EQ(0, so.WriteSODataFromMemoryToFileCompel());
  EXPECT_EQ(2, counting.writes);
  // The file system is reset here so the fresh object below reads through the real one.
  SetFileSystemForTesting(nullptr);

  SystemOption again(&env_);
  std::string value;
  ASSERT_EQ(0, again.GetSODataFromMemoryPinPoint(8, value));
  EXPECT_EQ("smtp.example.jp", value);
  // Element 9 keeps its default, so the write carried the whole record and not only element 8.
  ASSERT_EQ(0, again.GetSODataFromMemoryPinPoint(9, value));
  EXPECT_EQ("25", value);
}

TEST_F(SystemOptionTest, WrittenFileIsReadableByItsOwnerOnly) {
  WriteDefaults();
  // The mode is widened to 0644 first, to show the write sets 0600 itself rather than keeping the
  // old mode.
  ASSERT_EQ(0, chmod(path_.c_str(), 0644));
  SystemOption so(&env_);
  EXPECT_EQ(0, so.SetSODataToMemoryPinPoint(5, "pop-password"));
  EXPECT_EQ(0, so.WriteSODataFromMemoryToFile());
  struct stat st;
  ASSERT_EQ(0, stat(path_.c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777u) << "the file holds passwords";
}

TEST_F(SystemOptionTest, FailedWriteKeepsTheOldFileAndTheChange) {
  WriteDefaults();
  std::string before = Raw();
  SystemOption so(&env_);
  ASSERT_EQ(0, so.SetSODataToMemoryPinPoint(0, "dm@example.jp"));

  struct FailingRename : ForwardingFileSystem {
    using ForwardingFileSystem::ForwardingFileSystem;
    // Every rename fails, so the new contents can never replace the file.
    int Rename(const char*, const char*) override { return -1; }
  } failing(RealFileSystem());
  SetFileSystemForTesting(&failing);
  // The write fails with -24/4204 and leaves the file on disk unchanged; the change stays pending,
  // as the retry below shows.
  EXPECT_EQ(-24, so.WriteSODataFromMemoryToFile());
  SetFileSystemForTesting(nullptr);
  EXPECT_EQ(4204, so.GetErrMsg().GetLastCode());
  EXPECT_EQ(before, Raw());

  ASSERT_EQ(0, so.WriteSODataFromMemoryToFile());  // still marked as changed
  SystemOption again(&env_);
  std::string value;
  ASSERT_EQ(0, again.GetSODataFromMemoryPinPoint(0, value));
  EXPECT_EQ("dm@example.jp", value);
}

TEST_F(SystemOptionTest, AttributeNamesAndTypes) {
  WriteDefaults();
  SystemOption so(&env_);
  ASSERT_EQ(0, so.SetSODataToMemoryPinPoint(14, "会員ランク"));
  // The types are read from elements 34..53. Here 1 and 2 come back as numbers, and the text abc
  // reads as type 0.
  ASSERT_EQ(0, so.SetSODataToMemoryPinPoint(34, "1"));
  ASSERT_EQ(0, so.SetSODataToMemoryPinPoint(35, "2"));
  ASSERT_EQ(0, so.SetSODataToMemoryPinPoint(36, "abc"));
  std::vector<std::string> names;
  std::vector<int> types;
  ASSERT_EQ(0, so.GetSOExtractDataFromMemory(names));
  ASSERT_EQ(0, so.GetSOExtractTypeFromMemory(types));
  EXPECT_EQ("会員ランク", names[0]);
  EXPECT_EQ("拡張属性B", names[1]);
  EXPECT_EQ(1, types[0]);
  EXPECT_EQ(2, types[1]);
  EXPECT_EQ(0, types[2]);
}

}  // namespace
