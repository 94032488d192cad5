#include "mailstore/vel_email.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct StrrcmpCase {
  const char* name;
  const char* text;
  const char* tail;
  int expected;
};

const StrrcmpCase kStrrcmpCases[] = {
    {"TextShorterThanTail", "abc", "abcd", -1},
    {"TextEndsInTail", "xabc", "abc", 0},
    {"EqualTexts", "abc", "abc", 0},
    {"CaseDiffers", "xabC", "abc", -1},
    {"GreaterByte", "xabd", "abc", 1},
    {"EmptyTail", "abc", "", 0},
    {"EmptyTextEmptyTail", "", "", 0},
    // Bytes compare unsigned: 0x82 is above 'a'.
    {"HighByteIsGreater", "x\x82", "a", 1},
};

class StrrcmpTest : public testing::TestWithParam<StrrcmpCase> {};

TEST_P(StrrcmpTest, ComparesTheEnd) {
  const StrrcmpCase& c = GetParam();
  EXPECT_EQ(c.expected, CVelEmail::strrcmp(c.text, c.tail));
}

INSTANTIATE_TEST_SUITE_P(Cases, StrrcmpTest, testing::ValuesIn(kStrrcmpCases),
                         [](const testing::TestParamInfo<StrrcmpCase>& i) {
                           return std::string(i.param.name);
                         });

struct AddressCase {
  const char* name;
  const char* address;
  TermType expected;
};

const AddressCase kAddressCases[] = {
    {"Empty", "", TERM_NORMAL},
    {"NoAtSign", "docomo.ne.jp", TERM_NORMAL},
    {"Ordinary", "taro@example.co.jp", TERM_NORMAL},
    {"Imode", "taro@docomo.ne.jp", TERM_IMODE},
    {"ImodeUpperCase", "TARO@DoCoMo.NE.JP", TERM_IMODE},
    // docomo.ne.jp is listed only in the "@" form: a host below it is not
    // an i-mode address.
    {"ImodeSubdomain", "taro@mail.docomo.ne.jp", TERM_NORMAL},
    // A domain that merely ends in the same letters is another domain.
    {"ImodeLookalike", "taro@xdocomo.ne.jp", TERM_NORMAL},
    {"EzwebIdoWithEz", "taro@eza.ido.ne.jp", TERM_EZWEB},
    {"EzwebIdoMarkerUpperCase", "taro@EZB.IDO.NE.JP", TERM_EZWEB},
    // Without "@ez" the ido.ne.jp host falls through to the later entries
    // and matches none of them.
    {"IdoHostWithoutEz", "taro@dialup.ido.ne.jp", TERM_NORMAL},
    {"IdoItself", "taro@ido.ne.jp", TERM_EZWEB},
    {"Ezweb", "taro@ezweb.ne.jp", TERM_EZWEB},
    {"EzwebSubdomain", "taro@biz.ezweb.ne.jp", TERM_EZWEB},
    {"TukaHost", "taro@sky.tkc.ne.jp", TERM_EZWEB},
    {"Jsky", "taro@jp-t.ne.jp", TERM_JSKY},
    {"JskyKyushu", "Hanako@JP-Q.ne.jp", TERM_JSKY},
    {"JskySubdomainNotListed", "taro@x.jp-t.ne.jp", TERM_NORMAL},
    {"PmailDx", "taro@pdx.ne.jp", TERM_PMAILDX},
    {"PmailDxRegional", "taro@di.pdx.ne.jp", TERM_PMAILDX},
    {"Mozio", "taro@mozio.ne.jp", TERM_MOZIO},
    {"MozioHost", "taro@tokyo.astel.ne.jp", TERM_MOZIO},
    {"Paldio", "taro@phone.ne.jp", TERM_PALDIO},
    {"PaldioHost", "taro@x.phone.ne.jp", TERM_PALDIO},
    // Only the end counts: the syntax of the address plays no part.
    {"NotAnAddress", "@docomo.ne.jp", TERM_IMODE},
    {"DomainInLocalPart", "docomo.ne.jp@example.com", TERM_NORMAL},
    // A double-byte local part whose trail byte looks like an upper-case
    // letter does not disturb the domain.
    {"ShiftJisLocalPart", "\x83\x41@docomo.ne.jp", TERM_IMODE},
};

class TermTypeFromAddressTest : public testing::TestWithParam<AddressCase> {};

TEST_P(TermTypeFromAddressTest, Classifies) {
  const AddressCase& c = GetParam();
  EXPECT_EQ(c.expected, CVelEmail::GetTermTypeFromMailAddr(c.address)) << c.address;
}

INSTANTIATE_TEST_SUITE_P(Cases, TermTypeFromAddressTest, testing::ValuesIn(kAddressCases),
                         [](const testing::TestParamInfo<AddressCase>& i) {
                           return std::string(i.param.name);
                         });

TEST(TermTypeFromAddressTest, NullAddressIsOrdinary) {
  EXPECT_EQ(TERM_NORMAL, CVelEmail::GetTermTypeFromMailAddr(nullptr));
}

TEST(TermTypeDisplayTextTest, NamesAndOutOfRange) {
  EXPECT_STREQ("通常", TermTypeDisplayText(TERM_NORMAL));
  EXPECT_STREQ("i-mode", TermTypeDisplayText(TERM_IMODE));
  EXPECT_STREQ("P-ﾒｰﾙDX", TermTypeDisplayText(TERM_PMAILDX));
  EXPECT_STREQ("ﾊﾟﾙﾃﾞｨｵ", TermTypeDisplayText(TERM_PALDIO));
  EXPECT_STREQ("-", TermTypeDisplayText(7));
  EXPECT_STREQ("-", TermTypeDisplayText(-1));
}

}  // namespace
