// The library's texts are Shift-JIS at run time although the sources are
// UTF-8. If the build ever loses -fexec-charset=CP932, every stored file and
// every message would silently turn into UTF-8; this pins it.
#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(ExecCharset, LiteralsAreShiftJis) {
  const char ok[] = "正常";
  ASSERT_EQ(4u, std::strlen(ok));
  EXPECT_EQ('\x90', ok[0]);
  EXPECT_EQ('\xB3', ok[1]);
  EXPECT_EQ('\x8F', ok[2]);
  EXPECT_EQ('\xED', ok[3]);
}

TEST(ExecCharset, TrailByteBackslashSurvives) {
  // "表" is 0x95 0x5C: the second byte is the ASCII backslash, which path
  // and escape handling must never take for a separator.
  const char table[] = "表";
  ASSERT_EQ(2u, std::strlen(table));
  EXPECT_EQ('\x95', table[0]);
  EXPECT_EQ('\x5C', table[1]);
}

}  // namespace
