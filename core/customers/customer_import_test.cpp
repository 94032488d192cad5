/*
 * Tests the customer import of CDatabaseEdit through its public operations: ImportDBfromFile with
 * a column assignment, the record count, sample lines, the encoding decision of customer_import.h,
 * and imports running beside edits from another thread. ImportTest builds on CustomerEnvTest,
 * fixes the column assignment once in SetUp, and wraps the import so each call starts with empty
 * faulty-line vectors and imported_ at -1. Results are read back by address through Customer, and
 * ExpectIndexConsistent checks that rows and IDs agree after each change. Parameterized suites run
 * tables of bad files, guess samples and encoded files, each case named by its name field.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "customers/customer_import.h"
#include "customers/database_edit.h"
#include "customers/test_environment.h"

namespace {

using namespace std::string_literals;

// Columns of the test files: 0 address, 1 family name, 2 postal code (first
// part), 3 DM flag, 4 birthday, 5 delete flag, 6 extra attribute B (number).
class ImportTest : public CustomerEnvTest {
 protected:
  void SetUp() override {
    CustomerEnvTest::SetUp();
    // Column 6 goes to extra attribute B, the numeric column of the class comment; the faulty-line
    // test relies on it refusing "12x" and storing "+0042" as "42".
    SetExtraType(1, 1);
    // The index is the customer element and the value is the file column; elements left at -1 are
    // given no column.
    assignment_.assign(kCustomerElementNumber, -1);
    assignment_[kElementEMail] = 0;
    assignment_[kElementNameSei] = 1;
    assignment_[kElementZip1] = 2;
    assignment_[kElementDMOK] = 3;
    assignment_[kElementBirthday] = 4;
    assignment_[kElementDeleteFlag] = 5;
    assignment_[kElementExtraA + 1] = 6;
  }

  // Defaults: append 1 keeps the customers already loaded (the replace test passes 0), with comma
  // separators and double quotes.
  int Import(const std::string& contents, int append = 1, const std::string& separators = ",",
             char quote = '"') {
    std::string path = TempFile("import.csv", contents);
    return ImportPath(path, append, separators, quote);
  }
  int ImportPath(const std::string& path, int append = 1, const std::string& separators = ",",
                 char quote = '"') {
    // Cleared here so values from an earlier import in the same test cannot satisfy the next
    // checks; imported_ stays -1 if the import never writes it.
    faultyNumbers_.clear();
    faultyLines_.clear();
    imported_ = -1;
    return db_->ImportDBfromFile(path, separators, quote, assignment_, append, &imported_,
                                 faultyNumbers_, faultyLines_);
  }
  // The customer holding `address`, read back through the public operations.
  OneCustomer Customer(const std::string& address) {
    OneCustomer c;
    int id = db_->SearchCustomerOneElement(kElementEMail, address, -1, SEARCH_FORWARD);
    EXPECT_GE(id, 0) << address;
    // On a failed search the empty OneCustomer is returned after the expectation has already
    // failed.
    if (id >= 0) {
      EXPECT_EQ(0, db_->GetOneCustomerForEdit(c, id));
    }
    return c;
  }
  // Every row's ID leads back to that row.
  void ExpectIndexConsistent() {
    std::vector<int> ids;
    // IDs come back in row order, so ids[row] must map back to row.
    db_->GetDBIDALL(ids);
    int max = -1;
    for (size_t row = 0; row < ids.size(); ++row) {
      EXPECT_EQ(static_cast<int>(row), db_->DBID2RowNumber(ids[row])) << "ID " << ids[row];
      if (ids[row] > max) max = ids[row];
    }
    // With an empty table max stays -1, so GetMaxDBID is expected to give -1 too.
    EXPECT_EQ(max, db_->GetMaxDBID());
  }

  std::vector<int> assignment_;
  int imported_ = -1;
  std::vector<int> faultyNumbers_;
  std::vector<std::string> faultyLines_;
};

TEST_F(ImportTest, SameAddressTwiceInDifferentCaseGivesOneCustomerWithTheLaterValues) {
  Open();
  // Both lines count as imported (2) although they merge into one customer: the second line
  // updates the first, down to the address spelling.
  EXPECT_EQ(2, Import("Taro@Example.jp,最初,100\r\ntaro@example.JP,後,200\r\n"));
  EXPECT_EQ(2, imported_);
  EXPECT_EQ(1, db_->GetDBCountWithoutDelete());
  OneCustomer c = Customer("taro@example.jp");
  EXPECT_EQ("taro@example.JP", c.data[kElementEMail - 1]);
  EXPECT_EQ("後", c.data[kElementNameSei - 1]);
  EXPECT_EQ("200", c.data[kElementZip1 - 1]);
  EXPECT_EQ(1, db_->GetDirtyFlag());
  ExpectIndexConsistent();
}

TEST_F(ImportTest, FaultyLinesAreReportedByNumberAndTextAndTheOthersImported) {
  Open();
  const std::string file =
      "a@example.jp,一,100\r\n"
      "b@example.jp,二,1O0\r\n"           // postal code with a letter O
      ",三,100\r\n"                       // no address
      "not-an-address,四\r\n"
      "c@example.jp,五,,X\r\n"            // DM flag other than Y/N
      "d@example.jp,六,,,1970/2/30\r\n"   // no such day
      "e@example.jp,七,,,,N\r\n"          // delete flag other than Y
      "f@example.jp,八,,,,,12x\r\n"       // not a number
      "g@example.jp,九,,N,1970/1/5,Y,+0042\r\n";
  EXPECT_EQ(2, Import(file));
  EXPECT_EQ((std::vector<int>{2, 3, 4, 5, 6, 7, 8}), faultyNumbers_);
  ASSERT_EQ(7u, faultyLines_.size());
  // The reported text is the line as read, without its line end.
  EXPECT_EQ("b@example.jp,二,1O0", faultyLines_[0]);
  EXPECT_EQ("f@example.jp,八,,,,,12x", faultyLines_[6]);
  OneCustomer g = Customer("g@example.jp");
  // DM flag N comes from column 3, while the other-mail flag, which has no column, gets "Y".
  EXPECT_EQ("N", g.dmOk);
  EXPECT_EQ("Y", g.otherMailOk);
  // The birthday is stored zero-padded, and the number in column 6 loses its plus sign and leading
  // zeros.
  EXPECT_EQ("1970/01/05", g.data[kElementBirthday - 1]);
  EXPECT_EQ("Y", g.deleteFlag);
  EXPECT_EQ("42", g.extra[1]);
  EXPECT_EQ(now_, g.entryDate);
}

TEST_F(ImportTest, ReplacingLeavesOnlyTheImportedCustomersWithNewIds) {
  WriteCustomerFile(dbPath_, {CustomerLine(3, "old1@example.jp"), CustomerLine(40, "old2@example.jp")});
  Open();
  WriteSeq("5");  // behind the IDs in use
  // Append 0 replaces: both old customers go, and old1 comes back as a new customer.
  EXPECT_EQ(2, Import("new1@example.jp\r\nold1@example.jp\r\n", 0));
  std::vector<int> ids;
  ASSERT_EQ(2, db_->GetDBIDALL(ids));
  // IDs start after the highest ID in memory (40), not at the counter's 5, so the two lines get 41
  // and 42 and the counter file is left at 43.
  EXPECT_EQ((std::vector<int>{41, 42}), ids);
  OneCustomer old1 = Customer("old1@example.jp");
  EXPECT_EQ(42, old1.id);  // a new customer, not the old one
  EXPECT_EQ(now_, old1.entryDate);
  EXPECT_EQ("43", ReadBytes(seqPath_));
  ExpectIndexConsistent();
}

TEST_F(ImportTest, ReimportUpdatesTheCustomerKeepingIdEntryDateAndDmFlag) {
  auto line = CustomerLine(7, "Hanako@Example.jp", "旧", "", "Y");
  line[kElementDMOK] = "N";
  WriteCustomerFile(dbPath_, {CustomerLine(2, "other@example.jp"), line});
  Open();
  // The file sets DM flag Y and no delete flag for a customer stored with DM flag N.
  EXPECT_EQ(1, Import("hanako@example.jp,新,,Y\r\n"));
  EXPECT_EQ(2, db_->GetDBCountWithoutDelete());  // the deleted customer is live again
  std::vector<int> ids;
  EXPECT_EQ(2, db_->GetDBIDALL(ids));
  OneCustomer c = Customer("hanako@example.jp");
  EXPECT_EQ(7, c.id);
  EXPECT_EQ("新", c.data[kElementNameSei - 1]);
  // An update keeps the stored DM flag, ID and entry date; only the update date takes now_.
  EXPECT_EQ("N", c.dmOk);
  // The empty delete flag column clears the flag, which brings the customer back.
  EXPECT_EQ("", c.deleteFlag);
  EXPECT_EQ("2001/02/03 04:05:06", c.entryDate.ToString());
  EXPECT_EQ(now_, c.updateDate);
  ExpectIndexConsistent();
}

TEST_F(ImportTest, NewCustomersGetIdsAboveEveryIdInMemory) {
  WriteCustomerFile(dbPath_, {CustomerLine(50, "a@example.jp")});
  Open();
  WriteSeq("0");
  // The counter at 0 is behind ID 50, so new customers get 51 and 52.
  EXPECT_EQ(2, Import("b@example.jp\r\nc@example.jp\r\n"));
  EXPECT_EQ(51, Customer("b@example.jp").id);
  EXPECT_EQ(52, Customer("c@example.jp").id);
}

TEST_F(ImportTest, SeparatorsAndQuotesGoThroughTheSplitter) {
  Open();
  // Quoted fields keep the separator and turn doubled quotes into one.
  EXPECT_EQ(2, Import("\"a@example.jp\"\t\"山田, \"\"太郎\"\"\"\r\nb@example.jp\t鈴木\r\n", 1, "\t"));
  EXPECT_EQ("山田, \"太郎\"", Customer("a@example.jp").data[kElementNameSei - 1]);
  // A single-quote quote char with semicolons works the same way.
  EXPECT_EQ(1, Import("'c@example.jp';'x;y'\r\n", 1, ";", '\''));
  EXPECT_EQ("x;y", Customer("c@example.jp").data[kElementNameSei - 1]);
}

TEST_F(ImportTest, IdDatesAndReservedElementsAreNeverTakenFromTheFile) {
  Open();
  // These four elements are given column 1 ("999"), yet none of them takes its value from the
  // file.
  assignment_[kElementID] = 1;
  assignment_[kElementEntryDate] = 1;
  assignment_[kElementUpdateDate] = 1;
  assignment_[25] = 1;
  EXPECT_EQ(1, Import("a@example.jp,999\r\n"));
  OneCustomer c = Customer("a@example.jp");
  EXPECT_NE(999, c.id);
  EXPECT_EQ(now_, c.entryDate);
  std::string reserved;
  EXPECT_EQ(0, db_->GetOneCustomerDataPinPoint(reserved, 25, c.id));
  EXPECT_EQ("", reserved);
}

// contents is a function so each run builds its bytes (one of them is 2 MiB) only when the case
// runs.
struct BadInputCase {
  const char* name;
  std::string (*contents)();
  int imported;
  std::vector<int> faulty;
};

const BadInputCase kBadInputCases[] = {
    {"EmbeddedNul", [] { return "a@example.jp,x\0y\r\nb@example.jp\r\n"s; }, 1, {1}},
        // UTF-8 "あ" (E3 81 82) leaves a lead byte 0x82 before the line end.
    {"Utf8Text", [] { return std::string("a@example.jp,\xE3\x81\x82\r\nb@example.jp\r\n"); }, 1, {1}},
    {"CutLeadByte", [] { return std::string("a@example.jp,\x83\r\nb@example.jp\r\n"); }, 1, {1}},
    {"TwoMegabyteLine",
     [] { return "a@example.jp," + std::string(2 << 20, 'x') + "\r\nb@example.jp\r\n"; }, 1, {1}},
    {"NoFinalLineEnd", [] { return std::string("a@example.jp\r\nb@example.jp"); }, 2, {}},
    {"LoneCarriageReturns", [] { return std::string("a@example.jp\rb@example.jp\r"); }, 0, {1}},
    {"BlankLines", [] { return std::string("\r\na@example.jp\r\n\n"); }, 1, {1, 3}},
    {"BinaryJunk",
     [] {
       std::string s;
       // 131 is odd, so each 256 bytes run through all byte values once; the faulty line numbers
       // this gives are not fixed by the case, which is why 326 skips them.
       for (int i = 0; i < 5000; ++i) s.push_back(static_cast<char>((i * 131) % 256));
       return s + "\nz@example.jp\n";
     },
     1, {}},
    {"EmptyFile", [] { return std::string(); }, 0, {}},
};

class BadInputTest : public ImportTest, public ::testing::WithParamInterface<BadInputCase> {};

// Lines end at line feeds: lone carriage returns give one faulty line, blank lines count as faulty
// lines, and a last line without a line end is still imported.
TEST_P(BadInputTest, GivesFaultyLinesNeverACrash) {
  const BadInputCase& c = GetParam();
  WriteCustomerFile(dbPath_, {CustomerLine(1, "kept@example.jp")});
  Open();
  EXPECT_EQ(c.imported, Import(c.contents()));
  if (std::string(c.name) != "BinaryJunk") {
    EXPECT_EQ(c.faulty, faultyNumbers_);
  }
  EXPECT_EQ(faultyNumbers_.size(), faultyLines_.size());
  // The customer written before each import survives, so the count is the imported lines plus one.
  EXPECT_EQ(1 + c.imported, db_->GetDBCountWithoutDelete());
  EXPECT_GE(Customer("kept@example.jp").id, 0);
  ExpectIndexConsistent();
  // Writing and loading again must give the same count, so no bad input may leave a record that
  // breaks the saved file.
  ASSERT_EQ(0, db_->WriteFromMemoryToFile());
  // What was written loads again as a whole.
  CDatabaseEdit again(&env_, &options_);
  EXPECT_EQ(1 + c.imported, again.SetDBFromFile());
}

INSTANTIATE_TEST_SUITE_P(Files, BadInputTest, ::testing::ValuesIn(kBadInputCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ImportTest, RefusesWithoutItsPrerequisites) {
  CDatabaseEdit noEnv;
  // Without an environment the import returns -12 with code 10001; without options -14 with code
  // 10003.
  EXPECT_EQ(-12, noEnv.ImportDBfromFile("x", ",", '"', assignment_, 1, &imported_, faultyNumbers_,
                                        faultyLines_));
  EXPECT_EQ(10001, noEnv.GetErrMsg().GetLastCode());
  CDatabaseEdit noOptions(&env_);
  EXPECT_EQ(-14, noOptions.ImportDBfromFile("x", ",", '"', assignment_, 1, &imported_,
                                            faultyNumbers_, faultyLines_));
  EXPECT_EQ(10003, noOptions.GetErrMsg().GetLastCode());
  Open();
  // A file that cannot be opened gives -41 and code 10601.
  EXPECT_EQ(-41, ImportPath(dir_ + "/missing.csv"));
  EXPECT_EQ(10601, db_->GetErrMsg().GetLastCode());
  EXPECT_STREQ("対象のファイルをオープンできませんでした", db_->GetErrMsg().GetLastMsg());
}

TEST_F(ImportTest, RunningOutOfIdsStopsWithEverythingBeforeConsistent) {
  WriteCustomerFile(dbPath_, {CustomerLine(1, "a@example.jp", "旧")});
  Open();
  WriteSeq("9999997");  // two values left: 9999997 and 9999998
  // The import stops at d with -42 and code 10009, but reports the 3 lines done, and those stay in
  // the table.
  EXPECT_EQ(-42, Import("a@example.jp,新\r\nb@example.jp\r\nc@example.jp\r\nd@example.jp\r\n"));
  EXPECT_EQ(10009, db_->GetErrMsg().GetLastCode());
  EXPECT_EQ(3, imported_);
  EXPECT_EQ("新", Customer("a@example.jp").data[kElementNameSei - 1]);
  EXPECT_EQ(9999998, Customer("c@example.jp").id);
  EXPECT_EQ(-1, db_->SearchCustomerOneElement(kElementEMail, "d@example.jp", -1, SEARCH_FORWARD));
  EXPECT_EQ(1, db_->GetDirtyFlag());
  ExpectIndexConsistent();
}

TEST_F(ImportTest, StopFlagEndsTheImportAfterTheCurrentLine) {
  Open();
  // A pipe as the file lets the test stop the import exactly after line 5.
  const std::string fifo = dir_ + "/import.fifo";
  // The writer's fopen waits until the import opens the pipe for reading; the encoding decision
  // leaves a pipe undecided without reading it, so the lines reach the import in order.
  ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
  std::thread writer([&] {
    FILE* fp = std::fopen(fifo.c_str(), "wb");
    ASSERT_NE(nullptr, fp);
    auto write = [&](int from, int to) {
      for (int i = from; i <= to; ++i) std::fprintf(fp, "c%d@example.jp\r\n", i);
      std::fflush(fp);
    };
    write(1, 3);
    std::fprintf(fp, "bad line\r\n");
    write(4, 5);
    // imported_ is written by the import while it runs; this thread waits until five customers are
    // in before setting the stop flag.
    while (__atomic_load_n(&imported_, __ATOMIC_ACQUIRE) < 5) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    db_->SetStopImportFlag(1);
    // Lines written after the flag are never imported: the import returns 5.
    write(6, 10);
    std::fclose(fp);
  });
  EXPECT_EQ(5, ImportPath(fifo));
  writer.join();
  EXPECT_EQ(5, db_->GetDBCountWithoutDelete());
  EXPECT_EQ(std::vector<int>{4}, faultyNumbers_);
  ExpectIndexConsistent();
  // The next import starts with the flag reset.
  EXPECT_EQ(1, Import("x@example.jp\r\n"));
}

TEST_F(ImportTest, RecordCountIsTheNumberOfLineFeeds) {
  Open();
  // The count is the number of line feeds: "c" without one is not counted, giving 2, while a final
  // "\n" makes 3.
  EXPECT_EQ(2, db_->GetRecordNumFromImportFile(TempFile("a.csv", "a\r\nb\r\nc")));
  EXPECT_EQ(3, db_->GetRecordNumFromImportFile(TempFile("b.csv", "a\r\nb\r\nc\n")));
  EXPECT_EQ(0, db_->GetRecordNumFromImportFile(TempFile("c.csv", "")));
  EXPECT_EQ(-41, db_->GetRecordNumFromImportFile(dir_ + "/none.csv"));
}

TEST_F(ImportTest, SampleLinesSkipEmptyLinesAndStopAtTheLimit) {
  Open();
  std::vector<std::string> lines;
  const std::string path = TempFile("s.csv", "one,1\r\n\r\ntwo,2\nthree,3\r\nfour");
  // The empty second line is skipped, so a limit of 2 gives "one,1" and "two,2".
  EXPECT_EQ(2, db_->LoadSampleLine(path, lines, 2));
  EXPECT_EQ((std::vector<std::string>{"one,1", "two,2"}), lines);
  // -1 sets no limit, and a last line without a line end is included.
  EXPECT_EQ(4, db_->LoadSampleLine(path, lines, -1));
  EXPECT_EQ("four", lines[3]);
  // A file holding no line end at all gives -1, as does an empty one.
  EXPECT_EQ(-1, db_->LoadSampleLine(TempFile("t.csv", "no line end"), lines, 5));
  EXPECT_EQ(-1, db_->LoadSampleLine(TempFile("u.csv", ""), lines, 5));
  EXPECT_EQ(-41, db_->LoadSampleLine(dir_ + "/none.csv", lines, 5));
  EXPECT_EQ(10601, db_->GetErrMsg().GetLastCode());
}

// ---------------------------------------------------------------- encodings

// UTF-8 bytes are written as escapes: this file's literals are Shift-JIS.
const std::string kBom = "\xEF\xBB\xBF";
const std::string kUtf8Yamada = "\xE5\xB1\xB1\xE7\x94\xB0";  // 山田, also valid Shift-JIS bytes
const std::string kUtf8Sato = "\xE4\xBD\x90\xE8\x97\xA4";    // 佐藤, also valid Shift-JIS bytes
const std::string kUtf8Emoji = "\xF0\x9F\x98\x80";           // U+1F600
const std::string kUtf8Yoshi = "\xF0\xA0\xAE\xB7";           // 𠮷 (U+20BB7), not in code page 932

struct GuessCase {
  const char* name;
  std::string bytes;
  bool complete;
  bool decided;
  int encoding;
  bool bom;
};

// Each row gives the bytes, whether they are the whole text, and the expected decided, encoding
// and bom fields.
const GuessCase kGuessCases[] = {
    {"Utf8WithBom", kBom + "a@example.jp," + kUtf8Yamada + "\r\n", true, true, IMPORT_ENCODING_UTF8, true},
    {"BomAlone", kBom, true, true, IMPORT_ENCODING_UTF8, true},
    {"Utf8WithoutBom", "a@example.jp," + kUtf8Yamada + "\r\nb@example.jp," + kUtf8Sato + "\r\n", true,
     true, IMPORT_ENCODING_UTF8, false},
    {"AsciiOnlyIsUndecided", "a@example.jp,Yamada\r\n", true, false, IMPORT_ENCODING_SJIS, false},
    {"Cp932Kanji", "a@example.jp,山田,太郎,東京都\r\n", true, true, IMPORT_ENCODING_SJIS, false},
    {"Cp932HalfWidthKana", "a@example.jp,ﾔﾏﾀﾞ ﾀﾛｳ\r\n", true, true, IMPORT_ENCODING_SJIS, false},
    // Two half-width katakana that happen to form one valid UTF-8 sequence.
    {"Cp932ShortKanaValidAsUtf8", "a@example.jp,ﾐｷ\r\n", true, true, IMPORT_ENCODING_SJIS, false},
    // A short name valid in both encodings: UTF-8 wins.
    {"AmbiguousShortNames", "a@example.jp," + kUtf8Yamada + "\r\n", true, true, IMPORT_ENCODING_UTF8, false},
    {"AmbiguousSingleName", kUtf8Sato, true, true, IMPORT_ENCODING_UTF8, false},
    // "Öztürk": a two-byte sequence outside the katakana bytes.
    {"Utf8LatinLetters", "a@example.jp,\xC3\x96zt\xC3\xBCrk\r\n", true, true, IMPORT_ENCODING_UTF8, false},
    // "ﾂ" then a kanji with lead byte 0x88: valid UTF-8 up to a C1 control.
    {"Cp932ReadAsC1Control", "ﾂ\x88\x9F,x\r\n", true, true, IMPORT_ENCODING_SJIS, false},
    {"InvalidInBoth", "\xFF\xFE" "a@\x81", true, true, IMPORT_ENCODING_SJIS, false},
    // A sample cut inside a UTF-8 sequence still reads as UTF-8; the same
    // bytes as a whole text do not.
    {"SampleCutInsideASequence", kUtf8Yamada + "\xE7\x94", false, true, IMPORT_ENCODING_UTF8, false},
    {"WholeTextEndingInsideASequence", kUtf8Yamada + "\xE7\x94", true, true, IMPORT_ENCODING_SJIS, false},
};

// GoogleTest prints a failing parameter with this, so messages show the case name rather than the
// raw bytes.
void PrintTo(const GuessCase& c, std::ostream* os) { *os << c.name; }

class GuessTest : public ::testing::TestWithParam<GuessCase> {};

TEST_P(GuessTest, DecidesFromTheBytes) {
  const GuessCase& c = GetParam();
  // The pointer form is used so each case can pass its own complete flag.
  const EncodingGuess g = GuessTextEncoding(c.bytes.data(), c.bytes.size(), c.complete);
  EXPECT_EQ(c.decided, g.decided);
  EXPECT_EQ(c.encoding, g.encoding);
  EXPECT_EQ(c.bom, g.bom);
}

INSTANTIATE_TEST_SUITE_P(Samples, GuessTest, ::testing::ValuesIn(kGuessCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GuessFileTest, ReadsOnlyTheStartOfTheFile) {
  char tmpl[] = "/tmp/customers_guessXXXXXX";
  ASSERT_NE(nullptr, mkdtemp(tmpl));
  const std::string path = std::string(tmpl) + "/big.csv";
  // ASCII beyond the sample, then UTF-8: the sample cannot tell.
  std::string text;
  while (text.size() <= kEncodingSampleBytes) text += "a@example.jp,Yamada\r\n";
  ASSERT_EQ(0, WriteFileAtomically(path.c_str(), text + "b@example.jp," + kUtf8Yamada + "\r\n"));
  EncodingGuess g;
  ASSERT_TRUE(GuessFileEncoding(path, &g));
  EXPECT_FALSE(g.decided);
  // An undecided file under AUTO resolves to AUTO, leaving the decision to the import's first
  // non-ASCII line.
  EXPECT_EQ(IMPORT_ENCODING_AUTO, ResolveImportEncoding(path, IMPORT_ENCODING_AUTO, &g));
  // A requested encoding is returned as it stands.
  EXPECT_EQ(IMPORT_ENCODING_SJIS, ResolveImportEncoding(path, IMPORT_ENCODING_SJIS, &g));
  EXPECT_FALSE(GuessFileEncoding(path + ".none", &g));
  std::remove(path.c_str());
  rmdir(tmpl);
}

struct EncodedImportCase {
  const char* name;
  int encoding;
  std::string (*contents)();
  int imported;
  std::vector<int> faulty;
  std::vector<std::string> faultyText;
};

// Line 2 of the UTF-8 files holds a character Shift-JIS cannot hold.
const EncodedImportCase kEncodedImportCases[] = {
    {"Utf8WithBomAuto", IMPORT_ENCODING_AUTO,
     [] {
       return kBom + "a@example.jp," + kUtf8Yamada + "\r\nb@example.jp,x" + kUtf8Emoji + "\r\n\r\nc@example.jp," +
              kUtf8Sato + "\r\n";
     },
     2, {2, 3}, {"b@example.jp,x[U+1F600]", ""}},
    {"Utf8WithoutBomAuto", IMPORT_ENCODING_AUTO,
     [] { return "a@example.jp," + kUtf8Yamada + "\nb@example.jp," + kUtf8Yoshi + "\nc@example.jp," + kUtf8Sato; },
     2, {2}, {"b@example.jp,[U+20BB7]"}},
    {"Utf8Forced", IMPORT_ENCODING_UTF8,
     [] { return "a@example.jp," + kUtf8Yamada + "\r\nb@example.jp,\xE3\x81\r\nc@example.jp," + kUtf8Sato + "\r\n"; },
     2, {2}, {"b@example.jp,[xE3][x81]"}},
    {"Cp932Auto", IMPORT_ENCODING_AUTO, [] { return "a@example.jp,山田\r\nb@example.jp,ﾐｷ\r\nc@example.jp,佐藤\r\n"s; },
     3, {}, {}},
    // Every line is ASCII until the last: the import decides there.
    {"AsciiBeyondTheSampleThenUtf8", IMPORT_ENCODING_AUTO,
     [] {
       std::string text;
       while (text.size() <= kEncodingSampleBytes) text += "x@example.jp,Yamada\r\n";
       // Only here does the import meet non-ASCII bytes, so it decides UTF-8 at this line and the
       // names still arrive as Shift-JIS.
       return text + "a@example.jp," + kUtf8Yamada + "\r\nc@example.jp," + kUtf8Sato + "\r\n";
     },
     0, {}, {}},
};

void PrintTo(const EncodedImportCase& c, std::ostream* os) { *os << c.name; }

class EncodedImportTest : public ImportTest, public ::testing::WithParamInterface<EncodedImportCase> {};

TEST_P(EncodedImportTest, ConvertsToShiftJisAndReportsWhatCannotBeHeld) {
  const EncodedImportCase& c = GetParam();
  Open();
  const std::string path = TempFile("enc.csv", c.contents());
  const int result = db_->ImportDBfromFile(path, ",", '"', assignment_, 1, &imported_, faultyNumbers_,
                                           faultyLines_, c.encoding);
  if (c.imported > 0) {
    EXPECT_EQ(c.imported, result);
  }
  EXPECT_EQ(c.faulty, faultyNumbers_);
  EXPECT_EQ(c.faultyText, faultyLines_);
  // Whatever the file's encoding, the stored names must be the same Shift-JIS text.
  EXPECT_EQ("山田", Customer("a@example.jp").data[kElementNameSei - 1]);
  EXPECT_EQ("佐藤", Customer("c@example.jp").data[kElementNameSei - 1]);
  // Nothing turned into '?'.
  std::vector<int> ids;
  db_->GetDBIDALL(ids);
  // A character Shift-JIS cannot hold must make the line faulty rather than be replaced by '?'.
  for (int id : ids) {
    std::string name;
    db_->GetOneCustomerDataPinPoint(name, kElementNameSei, id);
    EXPECT_EQ(std::string::npos, name.find('?')) << id;
  }
}

INSTANTIATE_TEST_SUITE_P(Files, EncodedImportTest, ::testing::ValuesIn(kEncodedImportCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ImportTest, SampleLinesAreConvertedLikeTheImport) {
  Open();
  const std::string path =
      TempFile("u.csv", kBom + "mail,name\r\na@example.jp," + kUtf8Yamada + "\r\nb@example.jp," + kUtf8Emoji + "\r\n");
  std::vector<std::string> lines;
  // AUTO sees the byte-order mark and reads UTF-8; the emoji is shown as in the faulty-line report
  // instead of making the line fail.
  EXPECT_EQ(3, db_->LoadSampleLine(path, lines, 5, IMPORT_ENCODING_AUTO));
  EXPECT_EQ((std::vector<std::string>{"mail,name", "a@example.jp,山田", "b@example.jp,[U+1F600]"}), lines);
  EXPECT_EQ(3, db_->LoadSampleLine(path, lines, 5, IMPORT_ENCODING_UTF8));
  EXPECT_EQ("a@example.jp,山田", lines[1]);
  // Read as Shift-JIS the same bytes are something else, but the mark is
  // still no part of the first line.
  EXPECT_EQ(3, db_->LoadSampleLine(path, lines, 5, IMPORT_ENCODING_SJIS));
  EXPECT_EQ("mail,name", lines[0]);
  EXPECT_EQ("a@example.jp," + kUtf8Yamada, lines[1]);
}

// The send side reads a customer and sets its "DM送付可否" while another
// thread imports into the same table: neither loses the other's update.
TEST_F(ImportTest, SendSideUpdatesAndImportsDoNotLoseEachOther) {
  constexpr int kExisting = 200;
  std::vector<std::vector<std::string>> lines;
  // Customers 0 to 199 start with the name "旧"; the counter is set to 200, the next free ID.
  for (int i = 0; i < kExisting; ++i) lines.push_back(CustomerLine(i, "c" + std::to_string(i) + "@example.jp", "旧"));
  WriteCustomerFile(dbPath_, lines);
  Open();
  WriteSeq(std::to_string(kExisting));
  std::string file;
  // Upper-case addresses still match the stored ones, so these lines update the existing
  // customers.
  for (int i = 0; i < kExisting; ++i) file += "C" + std::to_string(i) + "@example.jp,新\r\n";
  for (int i = 0; i < 300; ++i) file += "n" + std::to_string(i) + "@example.jp,新規\r\n";
  const std::string path = TempFile("big.csv", file);

  std::atomic<bool> importing{true};
  std::thread importer([&] {
    for (int round = 0; round < 5; ++round) {
      std::vector<int> numbers;
      std::vector<std::string> texts;
      int count = 0;
      // Each round reports all 500 lines; from round two on the 300 new addresses exist and are
      // updated.
      EXPECT_EQ(kExisting + 300, db_->ImportDBfromFile(path, ",", '"', assignment_, 1, &count,
                                                       numbers, texts));
    }
    importing = false;
  });
  int rounds = 0;
  // At least two rounds run, so both even and odd IDs are written even if the import ends first.
  while (importing || rounds < 2) {
    // Each round takes every second ID, starting at the even ones and then the odd ones.
    for (int id = rounds % 2; id < kExisting; id += 2) {
      // Read and write back as one: the caller holds the table's lock.
      CustomerTableLock lock;
      OneCustomer c;
      ASSERT_EQ(0, db_->GetOneCustomerForEdit(c, id));
      c.dmOk = "N";
      ASSERT_EQ(0, db_->SetOneCustomerInfo(c, 0));
    }
    ++rounds;
  }
  importer.join();

  std::vector<int> ids;
  // 500 IDs in all: later rounds added no customers.
  EXPECT_EQ(kExisting + 300, db_->GetDBIDALL(ids));
  for (int id = 0; id < kExisting; ++id) {
    OneCustomer c;
    ASSERT_EQ(0, db_->GetOneCustomerForEdit(c, id));
    // The send side's N must survive the imports, which keep the stored DM flag on update, while
    // the import's new name must survive the send side's writes.
    EXPECT_EQ("N", c.dmOk) << id;
    EXPECT_EQ("新", c.data[kElementNameSei - 1]) << id;
  }
  ExpectIndexConsistent();
}

}  // namespace
