/*
 * Table-driven tests of the header builder, the token functions and the URL template check. Each
 * built field is read back through the parser in list_unsubscribe_test_support.h, which does not
 * share code with the builder. The tests check the shape of the field: ASCII only, folding, line
 * lengths, and the mailto subject and body. Every build case uses customer 42, and the expected
 * token is made again with UnsubscribeToken. The verify and find cases change one thing at a time:
 * a digit, the ID, the address, the key or the length.
 */
#include "engine/list_unsubscribe.h"

#include <gtest/gtest.h>

#include "engine/list_unsubscribe_test_support.h"

namespace {

using unsubscribe_test::ListUris;
using unsubscribe_test::Mailto;
using unsubscribe_test::ParseMailto;

// A fixed 32-byte key; OtherKey below uses a key of the same length with every byte different.
const std::string kKey(32, '\x5a');

// Splits a built field at its line breaks (CR LF).
std::vector<std::string> Lines(const std::string& field) {
  std::vector<std::string> lines;
  size_t pos = 0;
  for (;;) {
    // A built field has no final CR LF, so the piece after the last break is its last physical
    // line, and an unfolded field gives one piece.
    size_t end = field.find("\r\n", pos);
    lines.push_back(field.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
    if (end == std::string::npos) break;
    pos = end + 2;
  }
  return lines;
}

// key tells whether kKey is set; when it is false, settings.key stays empty and no token can be
// made.
struct BuildCase {
  const char* name;
  bool enabled;
  const char* sender;
  const char* address;
  const char* url_template;
  bool key;
  int result;
  // Expected when built: the URL ("{T}" standing for the token; empty: no
  // URL).
  const char* url;
};
std::ostream& operator<<(std::ostream& os, const BuildCase& c) { return os << c.name; }

// ShortFieldStaysOnOneLine uses a short sender and no key, so the field stays under 78 characters
// and must not be folded.
const BuildCase kBuild[] = {
    {"MailtoOnly", true, "shop@example.jp", "hanako@example.jp", "", true, 0, ""},
    {"ShortFieldStaysOnOneLine", true, "a@b.jp", "hanako@example.jp", "", false, 0, ""},
    {"SenderCharactersAreEncoded", true, "dm+news%2024#1@example.jp", "hanako@example.jp", "", true, 0, ""},
    {"HttpsUrlWithToken", true, "shop@example.jp", "hanako@example.jp", "https://example.jp/unsubscribe?t={TOKEN}",
     true, 0, "https://example.jp/unsubscribe?t={T}"},
    {"UrlWithEncodedAddress", true, "shop@example.jp", "o'neil+dm@example.jp",
     "https://example.jp/stop?m={EMAIL}&t={TOKEN}", true, 0, "https://example.jp/stop?m=o'neil%2Bdm@example.jp&t={T}"},
    // Without a key there is no token: a URL that needs one is left out.
    {"NoKeyLeavesOutTheTokenUrl", true, "shop@example.jp", "hanako@example.jp", "https://example.jp/u?t={TOKEN}",
     false, 0, ""},
    {"NoKeyKeepsAnAddressUrl", true, "shop@example.jp", "hanako@example.jp", "https://example.jp/u?m={EMAIL}", false,
     0, "https://example.jp/u?m=hanako@example.jp"},
    // A template edited by hand in the settings file is checked again.
    {"PlainHttpUrlIsLeftOut", true, "shop@example.jp", "hanako@example.jp", "http://example.jp/u?t={TOKEN}", true, 0,
     ""},
    {"LongUrlGetsALineOfItsOwn", true, "shop@example.jp", "hanako@example.jp",
     "https://example.jp/a-very-long-path/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
     "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa?t={TOKEN}",
     true, 0,
     "https://example.jp/a-very-long-path/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"
     "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa?t={T}"},
    {"OffAddsNothing", false, "shop@example.jp", "hanako@example.jp", "", true, -1, ""},
    {"JapaneseSenderAddsNothing", true, "店@example.jp", "hanako@example.jp", "", true, -1, ""},
    {"EmptySenderAddsNothing", true, "", "hanako@example.jp", "", true, -1, ""},
};

class BuildTest : public ::testing::TestWithParam<BuildCase> {};

TEST_P(BuildTest, FieldReadsBackAsAMailClientReadsIt) {
  const BuildCase& c = GetParam();
  ListUnsubscribeSettings settings;
  settings.enabled = c.enabled;
  settings.url_template = c.url_template;
  if (c.key) settings.key = kKey;
  std::vector<std::string> lines;
  // Whenever the result is -1, the builder must leave lines empty.
  ASSERT_EQ(c.result, BuildListUnsubscribeHeaders(c.sender, 42, c.address, settings, &lines));
  if (c.result != 0) {
    EXPECT_TRUE(lines.empty());
    return;
  }
  const std::string token = c.key ? UnsubscribeToken(kKey, 42, c.address) : std::string();
  // Either the List-Unsubscribe line alone, or that line plus the List-Unsubscribe-Post line when
  // a URL is expected.
  ASSERT_EQ(c.url[0] != '\0' ? 2u : 1u, lines.size());
  const std::string& field = lines[0];
  ASSERT_EQ(0u, field.rfind("List-Unsubscribe: <", 0)) << field;

  // Pure ASCII; folded lines start with white space; no line longer than
  // 998, and one longer than 78 only when it holds a single URI.
  for (unsigned char ch : field) EXPECT_TRUE(ch == '\r' || ch == '\n' || (ch >= 0x20 && ch < 0x7f)) << field;
  const std::vector<std::string> physical = Lines(field);
  const std::vector<std::string> uris = ListUris(field.substr(field.find(':') + 1));
  ASSERT_EQ(lines.size(), uris.size()) << field;
  // One line when it fits, else one line per URI.
  size_t unfolded = field.size() - 2 * (physical.size() - 1);
  EXPECT_EQ(unfolded <= 78 ? 1u : uris.size(), physical.size()) << field;
  for (size_t i = 0; i < physical.size(); ++i) {
    if (i > 0) {
      EXPECT_EQ(' ', physical[i][0]) << field;
    }
    EXPECT_LE(physical[i].size(), 998u);
    // Only a line holding a single URI, such as the one in LongUrlGetsALineOfItsOwn, may run past
    // 78.
    if (physical[i].size() > 78) {
      EXPECT_EQ(1u, ListUris(physical[i]).size()) << physical[i];
    }
  }

  const Mailto m = ParseMailto(uris[0]);
  ASSERT_TRUE(m.ok) << uris[0];
  EXPECT_EQ(c.sender, m.to);
  // Subject and body carry the same request: the tag and the token after a space, or the tag alone
  // when there is no key.
  const std::string request = token.empty() ? "<REFUSE>" : "<REFUSE> " + token;
  EXPECT_EQ(request, m.subject);
  EXPECT_EQ(request, m.body);
  if (!token.empty()) {
    EXPECT_TRUE(VerifyUnsubscribeToken(kKey, token, c.address));
  }

  if (c.url[0] != '\0') {
    std::string url = c.url;
    const size_t at = url.find("{T}");
    // {T} is replaced by the token made again above, so the expected URL matches what the builder
    // filled in for {TOKEN}.
    if (at != std::string::npos) url.replace(at, 3, token);
    EXPECT_EQ(url, uris[1]);
    EXPECT_EQ("List-Unsubscribe-Post: List-Unsubscribe=One-Click", lines[1]);
  }
}

// The name generator turns each case's name into its test name.
INSTANTIATE_TEST_SUITE_P(Headers, BuildTest, ::testing::ValuesIn(kBuild),
                         [](const auto& info) { return std::string(info.param.name); });

struct VerifyCase {
  const char* name;
  std::string token;
  const char* address;
  std::string key;
  bool valid;
};

// The address is issued in mixed case; AddressInOtherCase expects verification to ignore the case
// of the address.
std::string Issued() { return UnsubscribeToken(kKey, 42, "Hanako@Example.jp"); }
// Changes the hex digit from_end places from the end. The caller picks '1' or '0' so the new digit
// always differs from the old one.
std::string WithHex(std::string token, size_t from_end, char digit) {
  token[token.size() - 1 - from_end] = digit;
  return token;
}

TEST(TokenTest, VerifiesOnlyItsCustomerAddressAndKey) {
  const std::string token = Issued();
  // 3 characters for "42-" plus 16 hex digits make 19.
  ASSERT_EQ(19u, token.size()) << token;  // "42-" and 16 hex digits
  ASSERT_EQ(42, UnsubscribeTokenCustomer(token));
  std::string upper = token;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  const char last = token.back();
  // OtherCustomerId swaps "42" for "43" but keeps the digits, so the MAC no longer matches the ID.
  const VerifyCase cases[] = {
      {"Issued", token, "Hanako@Example.jp", kKey, true},
      {"AddressInOtherCase", token, "hanako@example.jp", kKey, true},
      {"HexInUpperCase", upper, "Hanako@Example.jp", kKey, true},
      {"OneDigitChanged", WithHex(token, 0, last == '0' ? '1' : '0'), "Hanako@Example.jp", kKey, false},
      {"OtherCustomerId", "43" + token.substr(2), "Hanako@Example.jp", kKey, false},
      {"AddressChanged", token, "hanako@example.com", kKey, false},
      {"OtherKey", token, "Hanako@Example.jp", std::string(32, '\x5b'), false},
      {"NoKey", token, "Hanako@Example.jp", "", false},
      {"CutShort", token.substr(0, token.size() - 1), "Hanako@Example.jp", kKey, false},
  };
  for (const VerifyCase& c : cases) EXPECT_EQ(c.valid, VerifyUnsubscribeToken(c.key, c.token, c.address)) << c.name;
}

TEST(TokenTest, TokensAreFoundAsWholeWordsOnly) {
  // t has the shape of a token but was never issued; FindUnsubscribeTokens finds it anyway,
  // because it verifies nothing.
  const std::string t = "42-0123456789abcdef";
  struct {
    const char* name;
    std::string text;
    std::vector<std::string> found;
  } cases[] = {
      {"AfterTheTag", "<REFUSE> " + t, {t}},
      {"InAReply", "Re: <REFUSE> " + t + "\r\n", {t}},
      {"AfterJapanese", "配信停止 " + t, {t}},
      {"Two", t + " 7-ffffffffffffffff", {t, "7-ffffffffffffffff"}},
      {"GluedToALetter", "x" + t, {}},
      {"SeventeenHexDigits", t + "0", {}},
      {"TenDigitId", "1234567890-0123456789abcdef", {}},
      {"NoDigits", "-0123456789abcdef", {}},
  };
  // A token must stand alone and have exactly 16 hex digits, and its ID must be between one and
  // fewer than ten digits.
  for (const auto& c : cases) EXPECT_EQ(c.found, FindUnsubscribeTokens(c.text)) << c.name;
  EXPECT_EQ(-1, UnsubscribeTokenCustomer("x" + t));
  // A negative ID and an empty key both give an empty token.
  EXPECT_TRUE(UnsubscribeToken(kKey, -1, "a@b.jp").empty());
  EXPECT_TRUE(UnsubscribeToken("", 1, "a@b.jp").empty());
}

TEST(UrlTemplateTest, OnlyHttpsWithACustomerPlaceholderAndNothingThatBreaksTheHeader) {
  struct {
    const char* name;
    std::string url;
    bool accepted;
  } cases[] = {
      {"Empty", "", true},
      {"Token", "https://example.jp/unsubscribe?t={TOKEN}", true},
      {"EmailAndUpperCaseScheme", "HTTPS://example.jp/stop/{EMAIL}", true},
      {"PlainHttp", "http://example.jp/u?t={TOKEN}", false},
      {"NoHost", "https:///u?t={TOKEN}", false},
      {"NoPlaceholder", "https://example.jp/unsubscribe", false},
      {"UnknownPlaceholder", "https://example.jp/u?t={TOKEN}&id={ID}", false},
      {"Space", "https://example.jp/u?t={TOKEN} x", false},
      {"LineBreak", "https://example.jp/u?t={TOKEN}\r\nBcc: x@example.jp", false},
      {"AngleBracket", "https://example.jp/u?t={TOKEN}>,<mailto:x@example.jp", false},
      {"Japanese", "https://例.jp/u?t={TOKEN}", false},
      {"TooLong", "https://example.jp/" + std::string(400, 'a') + "{TOKEN}", false},
  };
  // why must be filled exactly when the template is refused. TooLong has 19 + 400 + 7 = 426 bytes,
  // which is over the 400-byte limit. LineBreak and AngleBracket would close the URI early and add
  // text of their own to the header.
  for (const auto& c : cases) {
    std::string why;
    EXPECT_EQ(c.accepted ? 0 : -1, CheckUnsubscribeUrlTemplate(c.url, &why)) << c.name;
    EXPECT_EQ(c.accepted, why.empty()) << c.name;
  }
}

}  // namespace
