/*
 * Tests CsvWrite and VelCsvWrite. They check how the buffer is composed, the printf-like subset of
 * SetLine, line ends and byte counts from WriteLine, and the scrambled bytes on disk. They also
 * write into a stream owned by an AtomicFile, report write and close failures injected through a
 * ForwardingFileSystem, and check that copies keep the buffer but not the stream.
 */
#include "storage/csv_write.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/file_system.h"
#include "platform/temp_dir_test_support.h"
#include "storage/csv_scramble.h"

namespace {

TEST(CsvWriteBuffer, SetDataQuotesTextsAndSeparatesFields) {
  CsvWrite writer;
  writer.BufferEmpty();
  writer.SetData(nullptr);  // nothing, not even a comma later
  writer.SetData("a\"b,c");
  EXPECT_STREQ("\"a\"\"b,c\"", writer.GetLine());
  // 42L goes through SetData(long); the text that follows is quoted and the number is not.
  writer.SetData(42L);
  writer.SetData("");
  writer.SetData(0);  // a number, not a null text
  writer.SetData(std::string("x"));
  EXPECT_STREQ("\"a\"\"b,c\",42,\"\",0,\"x\"", writer.GetLine());

  writer.BufferEmpty();
  writer.SetData(-7L);
  EXPECT_STREQ("-7", writer.GetLine());
  writer.BufferEmpty();
  writer.SetData("");
  EXPECT_STREQ("\"\"", writer.GetLine());
}

TEST(CsvWriteBuffer, SetLineFormatsLikePrintfButDoublesQuotesInStrings) {
  CsvWrite w;
  // The format supplies the quotes and commas, and %s doubles the inner quote: a"b becomes a""b.
  EXPECT_EQ("\"a\"\"b\",\"\",5", w.SetLine("\"%s\",\"%s\",%ld", "a\"b", "", 5L));
  EXPECT_STREQ("\"a\"\"b\",\"\",5", w.GetLine());
  // Width and precision do not apply to strings.
  EXPECT_EQ("[ab\"\"c]", w.SetLine("[%10.1s]", "ab\"c"));
  // The '*' width and precision still use up their arguments, so "ab" is not mistaken for a width.
  EXPECT_EQ("[ab]", w.SetLine("[%*.*s]", 8, 1, "ab"));
  // The other conversions, flags, widths and precisions are printf's.
  EXPECT_EQ("   42|42   |+42|0042| 42", w.SetLine("%5d|%-5d|%+d|%04i|% d", 42, 42, 42, 42, 42));
  EXPECT_EQ("ff FF 17 0x1f 4294967295", w.SetLine("%x %X %o %#x %u", 255, 255, 15, 31, 4294967295u));
  EXPECT_EQ("3.14|  2.50|1.000000e+00|100|0.5", w.SetLine("%.2f|%6.2f|%e|%G|%g", 3.14159, 2.5, 1.0, 100.0, 0.5));
  EXPECT_EQ("   7|7   |00007", w.SetLine("%*d|%*d|%.*d", 4, 7, -4, 7, 5, 7));
  EXPECT_EQ("x|-9000000000|100%", w.SetLine("%c|%lld|%d%%", 'x', -9000000000LL, 100));
  int written = -1;
  // %n writes the byte count into the int and adds nothing to the line.
  EXPECT_EQ("abc", w.SetLine("abc%n", &written));
  EXPECT_EQ(3, written);
  EXPECT_NE("", w.SetLine("%p", static_cast<void*>(&written)));
  // Shift-JIS text passes unchanged, also with a trail byte 0x5C.
  EXPECT_EQ("\"表\",ソ", w.SetLine("\"%s\",ソ", "表"));
  // Outside the subset: kept as written.
  const char* outside = "%q|%";  // not a literal: the compiler need not check it
  EXPECT_EQ("%q|%", w.SetLine(outside));
  EXPECT_EQ("", w.SetLine(nullptr));
}

class CsvWriteFile : public ::testing::Test {
 protected:
  // Puts the default file system back, so the failing one cannot leak into later tests.
  void TearDown() override { SetFileSystemForTesting(nullptr); }
  std::string Stored() {
    std::string contents;
    EXPECT_EQ(0, ReadWholeFile(path_.c_str(), &contents));
    return contents;
  }

  ScopedTempDir tmp_{"csv_write_test"};
  const std::string dir_ = tmp_.path();
  const std::string path_ = tmp_.Path("out.dat");
};

// Traced byte counts: "a",1 plus CR LF is 7; "b\r\n" already ends in LF and stays 3; "c\n" stays
// 2; "q""" is 5 bytes plus CR LF, giving 7.
TEST_F(CsvWriteFile, WriteLineEndsLinesOnceAndReportsBytes) {
  CsvWrite writer;
  writer.SetData("a");
  // Without a stream both WriteLine forms give -1.
  EXPECT_EQ(-1, writer.WriteLine());  // no stream yet
  EXPECT_EQ(-1, writer.WriteLine("%d", 1));
  ASSERT_EQ(1, writer.OpenFile(path_.c_str()));
  writer.BufferEmpty();
  EXPECT_EQ(0, writer.WriteLine());  // empty buffer writes nothing
  writer.SetData("a");
  writer.SetData(1L);
  EXPECT_EQ(7, writer.WriteLine());
  EXPECT_STREQ("\"a\",1", writer.GetLine());
  writer.SetLine("b\r\n");
  EXPECT_EQ(3, writer.WriteLine());  // no second line end
  writer.SetLine("c\n");
  EXPECT_EQ(2, writer.WriteLine());
  EXPECT_EQ(7, writer.WriteLine("\"%s\"", "q\""));
  ASSERT_EQ(0, writer.CloseFile());
  EXPECT_EQ("\"a\",1\r\nb\r\nc\n\"q\"\"\"\r\n", Stored());
}

TEST_F(CsvWriteFile, ScrambledWriterStoresTheScrambledLine) {
  VelCsvWrite writer;
  ASSERT_EQ(1, writer.OpenFile(path_.c_str()));
  writer.SetData("a\"b,c");
  // "a""b,c" is 8 bytes plus CR LF, 10 in all; scrambling does not change the length.
  EXPECT_EQ(10, writer.WriteLine());
  EXPECT_STREQ("\"a\"\"b,c\"", writer.GetLine());
  writer.CloseFile();
  std::string expected = "\"a\"\"b,c\"\r\n";
  BytesEncode(&expected);
  EXPECT_EQ(expected, Stored());
  // The last stored byte is still LF because scrambling maps 0x0A to itself.
  EXPECT_EQ('\n', Stored().back());
}

TEST_F(CsvWriteFile, WritesIntoAStreamItDoesNotOwn) {
  AtomicFile file(path_.c_str());
  {
    VelCsvWrite writer;
    ASSERT_NE(nullptr, writer.SetFp(file.Open()));
    writer.SetData("x");
    // "x" in quotes is 3 bytes plus CR LF, 5 in all. The stream is detached before the writer's
    // destructor runs, and Commit happens after that.
    EXPECT_EQ(5, writer.WriteLine());
    EXPECT_EQ(file.stream(), writer.DetachFp());
    EXPECT_EQ(nullptr, writer.GetFd());
  }  // the writer's destructor must not close the AtomicFile's stream
  ASSERT_EQ(0, file.Commit());
  std::string expected = "\"x\"\r\n";
  BytesEncode(&expected);
  EXPECT_EQ(expected, Stored());
}

class FailingWrites : public ForwardingFileSystem {
 public:
  FailingWrites() : ForwardingFileSystem(RealFileSystem()) {}
  // Write reports half the bytes, so WriteLine sees a short write. Close really closes the stream
  // but reports failure.
  size_t Write(FILE*, const void*, size_t size) override { return size / 2; }
  int Close(FILE* s) override {
    target_.Close(s);
    return -1;
  }
};

TEST_F(CsvWriteFile, WriteAndCloseFailuresAreReported) {
  FailingWrites failing;
  SetFileSystemForTesting(&failing);
  CsvWrite writer;
  ASSERT_EQ(1, writer.OpenFile(path_.c_str()));
  writer.SetData("abc");
  EXPECT_EQ(-1, writer.WriteLine());
  EXPECT_EQ(-1, writer.CloseFile());
  EXPECT_EQ(-1, writer.OpenFile(nullptr));
  // Opening inside a directory that does not exist fails with -1.
  EXPECT_EQ(-1, writer.OpenFile((dir_ + "/no/such/dir.dat").c_str()));
}

TEST_F(CsvWriteFile, CopyKeepsTheBufferButNotTheStream) {
  CsvWrite writer;
  ASSERT_EQ(1, writer.OpenFile(path_.c_str()));
  writer.SetData("a");
  CsvWrite copy(writer);
  EXPECT_EQ(nullptr, copy.GetFd());
  EXPECT_STREQ("\"a\"", copy.GetLine());
  // The copy has no stream and gives -1, while the original still writes its 5 bytes.
  EXPECT_EQ(-1, copy.WriteLine());
  EXPECT_EQ(5, writer.WriteLine());
}

}  // namespace
