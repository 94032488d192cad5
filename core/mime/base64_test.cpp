/*
 * Checks the standard Base64 coder against known vectors and the decoder's edge rules, and checks
 * the permuted coder for being a permutation, for its pinned alphabet and for round trips. The
 * C-string decoder is reached through Decoded, which also checks the NUL terminator that every
 * call must write.
 */
#include "mime/base64.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

std::string Decoded(const char* text, long* length = nullptr) {
  // The buffer has the documented strlen + 1 bytes and is prefilled with '#', so a missing
  // terminator shows at dst[n]. A null text gets a one-byte buffer.
  std::vector<char> dst(std::string(text ? text : "").size() + 1, '#');
  long n = base64decoding(dst.data(), text);
  if (length) *length = n;
  EXPECT_EQ(0, dst[n]) << "terminator";
  return std::string(dst.data(), n);
}

TEST(Base64, StandardVectors) {
  // RFC 4648, section 10.
  const char* plain[] = {"", "f", "fo", "foo", "foob", "fooba", "foobar"};
  const char* coded[] = {"", "Zg==", "Zm8=", "Zm9v", "Zm9vYg==", "Zm9vYmE=", "Zm9vYmFy"};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(coded[i], Base64Encode(plain[i]));
    EXPECT_EQ(plain[i], Base64Decode(coded[i]));
    EXPECT_EQ(plain[i], Decoded(coded[i]));
  }
}

TEST(Base64, DecodingRules) {
  struct {
    const char* name;
    const char* in;
    std::string out;
  } cases[] = {
      {"missing padding is implied", "Zm8", "fo"},
      {"one padding character", "Zg=", "f"},
      {"a lone character gives nothing", "Z", ""},
      {"the first = ends the data", "Zg==Zm9v", "f"},
      {"= inside a group", "Zm9=YmFy", "fo"},
      {"outside the alphabet counts as 0", "Zm\r\n", std::string("f`\0", 3)},
      {"high bytes count as 0", "\xFF\xFF\xFF\xFF", std::string(3, '\0')},
  };
  for (auto& c : cases) {
    // -1 never equals a size, so the length check fails if Decoded left it unset.
    long n = -1;
    EXPECT_EQ(c.out, Decoded(c.in, &n)) << c.name;
    EXPECT_EQ(static_cast<long>(c.out.size()), n) << c.name;
  }
  EXPECT_EQ("", Decoded(nullptr));
}

TEST(PermutedBase64, IsAFixedPermutationOfTheStandardAlphabet) {
  // 48 bytes that carry every 6-bit value once.
  std::string all;
  // v runs 1, 5, ..., 61, sixteen groups. Each group packs v..v+3 as four 6-bit values into 24
  // bits, and & 63 turns 64 in the last group into 0, so 0 to 63 each appear once. For v = 1 the
  // groups are 1, 2, 3, 4.
  for (int v = 1; v < 64; v += 4) {
    unsigned bits = (v << 18) | ((v + 1) << 12) | ((v + 2) << 6) | ((v + 3) & 63);
    all += static_cast<char>(bits >> 16);
    all += static_cast<char>((bits >> 8) & 0xFF);
    all += static_cast<char>(bits & 0xFF);
  }
  ASSERT_EQ(48u, all.size());
  std::string standard = Base64Encode(all);
  // Zero bytes would end the NUL-terminated input; this table has none.
  ASSERT_EQ(std::string::npos, all.find('\0'));
  // The 48 bytes give 64 characters, which with the NUL fit in 80.
  char permuted[80];
  abnbase64encoding(permuted, all.c_str());
  // The same character set in a different string means the alphabet is reordered, not changed.
  EXPECT_EQ(std::set<char>(standard.begin(), standard.end()),
            std::set<char>(permuted, permuted + 64));
  EXPECT_NE(standard, permuted);

  // The boundaries already sent were made with this alphabet: pin it.
  abnbase64encoding(permuted, "ABC");
  EXPECT_STREQ("jfqw", permuted);
}

TEST(PermutedBase64, RoundTripsAndPads) {
  const char* inputs[] = {"a", "ab", "abc", "abcd", "\x01\xFF\x80", "boundary random"};
  for (const char* in : inputs) {
    char coded[64];
    abnbase64encoding(coded, in);
    // Equal length and equal use of padding with the standard coder show the same three-to-four
    // grouping. The 64-byte buffers hold the longest input, 15 bytes coded as 20 characters.
    EXPECT_EQ(Base64Encode(in).size(), std::string(coded).size()) << in;
    EXPECT_EQ(std::string(coded).find('=') != std::string::npos,
              Base64Encode(in).find('=') != std::string::npos);
    char back[64];
    long n = abnbase64decoding(back, coded);
    EXPECT_EQ(in, std::string(back, n));
  }
  // Prefilled, so the check below shows that empty input still writes a terminator.
  char empty[4] = "xx";
  abnbase64encoding(empty, "");
  EXPECT_STREQ("", empty);
}

}  // namespace
