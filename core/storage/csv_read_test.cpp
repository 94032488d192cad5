/*
 * Tests CsvRead and VelCsvRead from two sides: a table of single lines split with SetLine, and
 * files in a scoped temp directory read line by line with ReadLine. Files are written by the
 * fixture's Put, which scrambles the bytes with BytesEncode when the scrambled reader is the one
 * under test, so both readers should see the same text. The cases cover quoted fields that run
 * over physical line ends, blank and broken lines, the end of the file, very long lines, NUL
 * bytes, random bytes and open failures. The last tests cover a round trip through VelCsvWrite,
 * streams the reader adopts or detaches, and copies that keep fields but not the stream.
 */
#include "storage/csv_read.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/temp_dir_test_support.h"
#include "storage/csv_scramble.h"
#include "storage/csv_write.h"

namespace {

// Reads GetData for every index below GetElementsNumber, so comparing the result with an expected
// vector checks the field count and the contents at once.
std::vector<std::string> Fields(const CsvReaderBase& reader) {
  std::vector<std::string> out;
  for (int i = 0; i < reader.GetElementsNumber(); ++i) out.push_back(reader.GetData(i));
  return out;
}

// One row of the split table: the name becomes the test name suffix, the line goes to SetLine, and
// count and fields are the expected return and fields. A count of 0 with no fields is expected
// both for lines with nothing in them and for malformed lines.
struct SplitCase {
  const char* name;
  std::string line;
  int count;
  std::vector<std::string> fields;
};

// The rows with count 0 after the first two of that kind are format errors: a quote inside an
// unquoted field, a blank before an opening quote, or anything other than a comma after a closing
// quote. As "line_end_removed" shows, every trailing CR LF is dropped, not only the last one.
const SplitCase kSplits[] = {
    {"plain", "a,b,c", 3, {"a", "b", "c"}},
    {"one_comma", ",", 2, {"", ""}},
    {"trailing_comma", "a,", 2, {"a", ""}},
    {"quoted_with_escapes", "\"a\"\"b,c\",d", 2, {"a\"b,c", "d"}},
    {"empty_quoted", "\"\",\"\"", 2, {"", ""}},
    {"quoted_then_trailing_comma", "\"x\",", 2, {"x", ""}},
    {"only_escaped_quote", "\"\"\"\"", 1, {"\""}},
    {"open_quote_ends_at_line_end", "\"open,still", 1, {"open,still"}},
    {"escape_before_line_end", "\"a\"\"", 1, {"a\""}},
    {"line_end_removed", "x,y\r\n\r\n", 2, {"x", "y"}},
    {"inner_line_end_kept", "\"a\r\nb\",c", 2, {"a\r\nb", "c"}},
    {"blank_kept_in_unquoted", " a , b ", 2, {" a ", " b "}},
    {"shift_jis", "表示,ソフト,\"能力\"", 3, {"表示", "ソフト", "能力"}},
    {"empty", "", 0, {}},
    {"line_end_only", "\r\n", 0, {}},
    {"quote_in_unquoted_field", "a,b\"c", 0, {}},
    {"blank_before_opening_quote", "a, \"b\"", 0, {}},
    {"blank_after_closing_quote", "\"a\" ,b", 0, {}},
    {"text_after_closing_quote", "\"a\"b", 0, {}},
};

class CsvSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(CsvSplit, SetLineSplitsAsTheFormatSays) {
  const SplitCase& c = GetParam();
  for (int scrambled = 0; scrambled < 2; ++scrambled) {
    // SetLine never descrambles: both readers split alike.
    VelCsvRead vel;
    CsvRead plain;
    // The cast gives the conditional operator one common type. Both readers are built fresh on
    // every pass, so the second pass does not see fields left over from the first.
    CsvReaderBase& reader = scrambled ? static_cast<CsvReaderBase&>(vel) : plain;
    EXPECT_EQ(c.count, reader.SetLine(c.line.c_str()));
    EXPECT_EQ(c.count, reader.GetElementsNumber());
    EXPECT_EQ(c.fields, Fields(reader));
    // An index outside 0 to count-1 must give null on both sides, including index count itself.
    EXPECT_EQ(nullptr, reader.GetData(c.count));
    EXPECT_EQ(nullptr, reader.GetData(-1));
  }
}

// The generator returns the row name; gtest needs parameter names to be unique and made of
// letters, digits and underscores, which every name in kSplits is.
INSTANTIATE_TEST_SUITE_P(Lines, CsvSplit, ::testing::ValuesIn(kSplits),
                         [](const ::testing::TestParamInfo<SplitCase>& info) {
                           return std::string(info.param.name);
                         });

// A null line returns -1 and also drops the two fields that "a,b" left behind.
TEST(CsvSplit, NullLine) {
  CsvRead reader;
  reader.SetLine("a,b");
  EXPECT_EQ(-1, reader.SetLine(nullptr));
  EXPECT_EQ(0, reader.GetElementsNumber());
  EXPECT_EQ(nullptr, reader.GetData(0));
}

class CsvReadFile : public ::testing::Test {
 protected:
  // Each call writes a new file, data1.dat, data2.dat and so on, because files_ is incremented
  // before use. Binary mode keeps CR LF and any scrambled byte exactly as given.
  std::string Put(const std::string& bytes, bool scramble = false) {
    std::string path = dir_ + "/data" + std::to_string(++files_) + ".dat";
    std::string stored = bytes;
    if (scramble) BytesEncode(&stored);
    std::ofstream(path, std::ios::binary) << stored;
    return path;
  }

  ScopedTempDir tmp_{"csv_read_test"};
  // Members are initialised in declaration order, so tmp_ has to stay above dir_; dir_ reads its
  // path.
  const std::string dir_ = tmp_.path();
  int files_ = 0;
};

TEST_F(CsvReadFile, ReadsLinesBlankLinesAndEnd) {
  for (bool scrambled : {false, true}) {
    VelCsvRead vel;
    CsvRead plain;
    CsvReaderBase& reader = scrambled ? static_cast<CsvReaderBase&>(vel) : plain;
    // The file holds "a,b", a blank line, a quoted field with CR LF inside, the broken line x"y",
    // and then the end of the file.
    ASSERT_EQ(1, reader.OpenFile(Put("a,b\r\n\r\n\"c\r\nd\",e\r\nx\"y\"\r\n", scrambled).c_str()));
    EXPECT_EQ(0, reader.IsEof());
    EXPECT_EQ(2, reader.ReadLine());
    EXPECT_STREQ("a,b", reader.GetLine());
    EXPECT_EQ(0, reader.ReadLine());  // blank, not the end
    EXPECT_EQ(2, reader.ReadLine());  // a quoted field over two physical lines
    EXPECT_EQ((std::vector<std::string>{"c\r\nd", "e"}), Fields(reader));
    EXPECT_STREQ("\"c\r\nd\",e", reader.GetLine());
    // x"y" has a quote in an unquoted field and gives 0 here, as in the split table; reading goes
    // on and the next call reaches the end.
    EXPECT_EQ(0, reader.ReadLine());  // broken line
    EXPECT_EQ(-1, reader.ReadLine());
    EXPECT_NE(0, reader.IsEof());
    EXPECT_EQ(-1, reader.ReadLine());

    // MoveFirst rewinds and returns 0, so the next ReadLine again gives the first line.
    EXPECT_EQ(0, reader.MoveFirst());
    EXPECT_EQ(2, reader.ReadLine());
    EXPECT_STREQ("a", reader.GetData(0));
  }
}

TEST_F(CsvReadFile, LastLineWithoutLineEndIsReturned) {
  CsvRead reader;
  ASSERT_EQ(1, reader.OpenFile(Put("a\r\nb,c").c_str()));
  EXPECT_EQ(1, reader.ReadLine());
  EXPECT_EQ(2, reader.ReadLine());
  EXPECT_STREQ("c", reader.GetData(1));
  EXPECT_EQ(-1, reader.ReadLine());
}

// The quote opened on "\"b" is never closed, so the rest of the file becomes part of one
// unfinished line. At the end of the file the reader returns -1 and keeps no fields and an empty
// line text.
TEST_F(CsvReadFile, EndInsideQuotedFieldDropsThePartialLine) {
  CsvRead reader;
  ASSERT_EQ(1, reader.OpenFile(Put("a\r\n\"b\r\nc,d\r\n").c_str()));
  EXPECT_EQ(1, reader.ReadLine());
  EXPECT_EQ(-1, reader.ReadLine());
  EXPECT_EQ(0, reader.GetElementsNumber());
  EXPECT_STREQ("", reader.GetLine());
}

// A 1 MiB field appears once quoted and once unquoted on the same line, and the short line after
// it must still be read correctly.
TEST_F(CsvReadFile, MegabyteLine) {
  std::string big(1 << 20, 'x');
  big[1000] = '\x95';  // a lead byte with its trail byte 0x5C
  big[1001] = '\\';
  for (bool scrambled : {false, true}) {
    VelCsvRead vel;
    CsvRead plain;
    CsvReaderBase& reader = scrambled ? static_cast<CsvReaderBase&>(vel) : plain;
    ASSERT_EQ(1, reader.OpenFile(Put("\"" + big + "\"," + big + "\r\nend\r\n", scrambled).c_str()));
    ASSERT_EQ(2, reader.ReadLine());
    EXPECT_EQ(big, reader.GetData(0));
    EXPECT_EQ(big, reader.GetData(1));
    EXPECT_EQ(1, reader.ReadLine());
    EXPECT_STREQ("end", reader.GetData(0));
  }
}

TEST_F(CsvReadFile, NulBytesAndCarriageReturnOnlyLineEnds) {
  CsvRead reader;
  // The explicit length of 13 is needed because the literal holds a NUL, and constructing from a
  // bare const char* would stop at that byte.
  ASSERT_EQ(1, reader.OpenFile(Put(std::string("a\0b,c\r\nx\ry\rz", 13)).c_str()));
  EXPECT_EQ(2, reader.ReadLine());
  EXPECT_STREQ("a", reader.GetData(0));  // a field ends at its NUL byte
  EXPECT_STREQ("c", reader.GetData(1));
  // Without 0x0A the rest is one line; inner CRs stay data.
  EXPECT_EQ(1, reader.ReadLine());
  EXPECT_STREQ("x\ry\rz", reader.GetData(0));
  EXPECT_EQ(-1, reader.ReadLine());
}

TEST_F(CsvReadFile, UnbalancedQuoteOverManyLinesEndsInLinearTime) {
  // Quote counting must not rescan the growing line for each physical line.
  CsvRead reader;
  // A single quote followed by 200000 LF bytes is one unclosed quoted field. Rescanning the whole
  // line after each LF would take about 200000²/2 byte visits.
  ASSERT_EQ(1, reader.OpenFile(Put("\"" + std::string(200000, '\n')).c_str()));
  EXPECT_EQ(-1, reader.ReadLine());
}

TEST_F(CsvReadFile, RandomBytesGiveDefinedResults) {
  // The fixed seed makes every round the same from run to run.
  std::mt19937 random(12345);
  for (int round = 0; round < 300; ++round) {
    // The lengths run from 0 to 2999, so an empty file is among the inputs.
    std::string junk(random() % 3000, '\0');
    for (char& c : junk) {
      // Plenty of the bytes that matter to the parser.
      static const char kSpecial[] = {'"', ',', '\r', '\n', '\0'};
      // About a third of the bytes come from the parser's special characters; the rest are random
      // bytes.
      c = random() % 3 == 0 ? kSpecial[random() % 5] : static_cast<char>(random());
    }
    std::string path = Put(junk);
    for (bool scrambled : {false, true}) {
      VelCsvRead vel;
      CsvRead plain;
      CsvReaderBase& reader = scrambled ? static_cast<CsvReaderBase&>(vel) : plain;
      ASSERT_EQ(1, reader.OpenFile(path.c_str()));
      int lines = 0;
      // The loop stops only at -1. The bound on lines makes a reader that stops moving forward
      // fail instead of hanging, because each line takes at least one byte. The scrambled reader
      // is given unscrambled junk, so it decodes arbitrary bytes.
      for (int n; (n = reader.ReadLine()) != -1; ++lines) {
        ASSERT_GE(n, 0);
        ASSERT_LE(lines, static_cast<int>(junk.size()));
        for (int i = 0; i < n; ++i) ASSERT_NE(nullptr, reader.GetData(i));
        ASSERT_EQ(nullptr, reader.GetData(n));
      }
    }
  }
}

// After both opens fail the reader holds no stream: ReadLine gives -1, IsEof gives nonzero and
// MoveFirst gives -1.
TEST_F(CsvReadFile, OpenFailuresAndNoStream) {
  CsvRead reader;
  EXPECT_EQ(-1, reader.OpenFile(nullptr));
  EXPECT_EQ(-1, reader.OpenFile((dir_ + "/missing.dat").c_str()));
  EXPECT_EQ(-1, reader.ReadLine());
  EXPECT_NE(0, reader.IsEof());
  EXPECT_EQ(-1, reader.MoveFirst());
}

// Three lines of four awkward text fields plus the line number, which SetData writes as a bare
// number. VelCsvRead must give back exactly those five fields for each line.
TEST_F(CsvReadFile, ScrambledFileRoundTripsOnlyThroughTheScrambledReader) {
  std::string path = dir_ + "/round.dat";
  const std::vector<std::string> fields = {"a\"b,c", "", "表\r\nソ", "x,\"y\""};
  {
    VelCsvWrite writer;
    ASSERT_EQ(1, writer.OpenFile(path.c_str()));
    for (int line = 0; line < 3; ++line) {
      writer.BufferEmpty();
      for (const std::string& f : fields) writer.SetData(f.c_str());
      writer.SetData(static_cast<long>(line));
      ASSERT_GT(writer.WriteLine(), 0);
    }
    ASSERT_EQ(0, writer.CloseFile());
  }
  VelCsvRead vel;
  ASSERT_EQ(1, vel.OpenFile(path.c_str()));
  for (int line = 0; line < 3; ++line) {
    ASSERT_EQ(5, vel.ReadLine());
    std::vector<std::string> expected = fields;
    expected.push_back(std::to_string(line));
    EXPECT_EQ(expected, Fields(vel));
  }
  EXPECT_EQ(-1, vel.ReadLine());

  CsvRead plain;
  ASSERT_EQ(1, plain.OpenFile(path.c_str()));
  // The plain reader sees scrambled bytes. Any result is accepted unless it recovers the first
  // field, and when n is 0 or less the short-circuit keeps Fields(plain)[0] from being read.
  int n = plain.ReadLine();
  EXPECT_TRUE(n <= 0 || Fields(plain)[0] != fields[0]);
}

// SetFp adopts the caller's stream and DetachFp hands it back, after which the reader reports no
// stream.
TEST_F(CsvReadFile, AdoptedAndDetachedStreams) {
  std::string path = Put("a,b\r\n");
  FILE* stream = std::fopen(path.c_str(), "rb");
  ASSERT_NE(nullptr, stream);
  {
    CsvRead reader;
    EXPECT_EQ(stream, reader.SetFp(stream));
    EXPECT_EQ(2, reader.ReadLine());
    EXPECT_EQ(stream, reader.DetachFp());
    EXPECT_EQ(nullptr, reader.GetFp());
  }  // the destructor must leave the detached stream open
  // Rewinding and reading the first byte show that the stream is still usable after the reader was
  // destroyed.
  EXPECT_EQ(0, std::fseek(stream, 0, SEEK_SET));
  EXPECT_EQ('a', std::fgetc(stream));
  {
    CsvRead reader;
    reader.SetFp(stream);
    // Adopting the stream again and then calling SetFp(nullptr) closes it, so the test does not
    // close it itself.
    EXPECT_EQ(nullptr, reader.SetFp(nullptr));  // closes it
  }
}

// A copy or an assignment takes the fields but not the stream. Later reads by the original do not
// change what the copy holds.
TEST_F(CsvReadFile, CopyKeepsFieldsButNotTheStream) {
  CsvRead reader;
  ASSERT_EQ(1, reader.OpenFile(Put("a,\"b\"\r\nc\r\n").c_str()));
  ASSERT_EQ(2, reader.ReadLine());
  CsvRead copy(reader);
  EXPECT_EQ(nullptr, copy.GetFp());
  EXPECT_EQ((std::vector<std::string>{"a", "b"}), Fields(copy));
  CsvRead assigned;
  assigned = reader;
  EXPECT_EQ(nullptr, assigned.GetFp());
  EXPECT_STREQ("b", assigned.GetData(1));
  EXPECT_EQ(1, reader.ReadLine());  // the original still reads
  EXPECT_STREQ("b", copy.GetData(1));
}

}  // namespace
