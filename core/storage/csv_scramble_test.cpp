/*
 * Checks the byte substitution: every byte value maps to a different byte, only 0x00 and 0x0A map
 * to 0x00 and 0x0A, decoding undoes encoding, the table gives fixed output, and the string and
 * byte forms round-trip.
 */
#include "storage/csv_scramble.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(CsvScramble, IsAPermutationWithLineEndAndNulFixed) {
  std::set<int> images;
  // The set of images must reach 256 entries, which shows that no two inputs share an output.
  for (int b = 0; b < 256; ++b) {
    unsigned char e = CharEncode(static_cast<unsigned char>(b));
    images.insert(e);
    EXPECT_EQ(b, CharDecode(e)) << b;
    if (b != 0x00 && b != 0x0A) {
      EXPECT_NE(0x00, e) << b;
      EXPECT_NE(0x0A, e) << b;
    }
  }
  EXPECT_EQ(256u, images.size());
  EXPECT_EQ(0x00, CharEncode(0x00));
  EXPECT_EQ(0x0A, CharEncode(0x0A));
}

TEST(CsvScramble, TableNeverChanges) {
  // Stored files depend on these exact bytes.
  std::string line = "a\"b,c\r\n";
  BytesEncode(&line);
  EXPECT_EQ(std::string("\x43\x26\xBD\xD5\xEC\xAA\x0A"), line);
  // StringEncode stops at the array's terminating NUL, so only the four given bytes are changed.
  char text[] = "\x01\x7F\x80\xFF";
  StringEncode(text);
  EXPECT_EQ(std::string("\xA2\x3F\x13\xE8"), std::string(text));
}

TEST(CsvScramble, StringAndBytesFormsRoundTrip) {
  // all holds the bytes 1 to 255 and no NUL, so the string forms process all of it. The byte form
  // gets a NUL in the middle to show it passes over that byte.
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  std::string bytes = all + std::string(1, '\0') + all;
  BytesEncode(&bytes);
  BytesDecode(&bytes);
  EXPECT_EQ(all + std::string(1, '\0') + all, bytes);

  std::string text = all;
  StringEncode(&text[0]);
  EXPECT_EQ(all.size(), std::string(text.c_str()).size());  // no NUL appears
  StringDecode(&text[0]);
  EXPECT_EQ(all, text);
  // Null pointers must be accepted without any effect.
  StringEncode(nullptr);
  StringDecode(nullptr);
}

}  // namespace
