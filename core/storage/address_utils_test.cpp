/*
 * Tests the address, postal code and telephone splitters against tables of inputs and expected
 * fields. Outputs start as stale text, so every case also checks that both fields are overwritten.
 * The address cases run as a parameterized suite named after each case.
 */
#include "storage/address_utils.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// name becomes the test's name in the suite, so it must stay a valid identifier and unique.
struct AddressCase {
  const char* name;
  std::string address;
  std::string prefecture;
  std::string rest;
};

// The cases without a prefecture put each mark outside a leading prefecture: 府 in 府中市, 県 after a
// city, 都 in 京都市 and 北海道 inside a street name.
const AddressCase kAddresses[] = {
    {"hokkaido", "北海道札幌市中央区", "北海道", "札幌市中央区"},
    {"osaka", "大阪府大阪市北区", "大阪府", "大阪市北区"},
    {"kyoto", "京都府京都市", "京都府", "京都市"},
    {"tokyo", "東京都府中市", "東京都", "府中市"},
    {"kanagawa", "神奈川県横浜市", "神奈川県", "横浜市"},
    {"kagoshima", "鹿児島県鹿児島市", "鹿児島県", "鹿児島市"},
    {"okinawa_only", "沖縄県", "沖縄県", ""},
    {"city_with_fu", "府中市宮町", "", "府中市宮町"},
    {"city_with_ken_later", "横浜市県庁前", "", "横浜市県庁前"},
    {"city_with_to_later", "京都市", "", "京都市"},
    {"road_in_city", "札幌市北海道通", "", "札幌市北海道通"},
    {"unknown_ken", "東京県", "", "東京県"},
    {"ascii", "1-2-3 Chuo", "", "1-2-3 Chuo"},
    {"empty", "", "", ""},
};

class DivideAddressTest : public ::testing::TestWithParam<AddressCase> {};

TEST_P(DivideAddressTest, SplitsOffThePrefecture) {
  const AddressCase& c = GetParam();
  std::string prefecture = "stale", rest = "stale";
  vel_divide_address(c.address, prefecture, rest);
  EXPECT_EQ(c.prefecture, prefecture);
  EXPECT_EQ(c.rest, rest);
}

INSTANTIATE_TEST_SUITE_P(Addresses, DivideAddressTest, ::testing::ValuesIn(kAddresses),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DivideAddress, AllFortySevenPrefectures) {
  const char* all[] = {"北海道", "青森県", "岩手県", "宮城県", "秋田県", "山形県", "福島県",
                       "茨城県", "栃木県", "群馬県", "埼玉県", "千葉県", "東京都", "神奈川県",
                       "新潟県", "富山県", "石川県", "福井県", "山梨県", "長野県", "岐阜県",
                       "静岡県", "愛知県", "三重県", "滋賀県", "京都府", "大阪府", "兵庫県",
                       "奈良県", "和歌山県", "鳥取県", "島根県", "岡山県", "広島県", "山口県",
                       "徳島県", "香川県", "愛媛県", "高知県", "福岡県", "佐賀県", "長崎県",
                       "熊本県", "大分県", "宮崎県", "鹿児島県", "沖縄県"};
  // Guards the list itself: 47 names, the 43 ending in 県 plus 北海道, 東京都, 京都府 and 大阪府.
  ASSERT_EQ(47u, sizeof all / sizeof all[0]);
  for (const char* p : all) {
    std::string prefecture, rest;
    // The suffix holds a dash and digits, so the rest must come back exactly as it was after the
    // prefecture.
    vel_divide_address(std::string(p) + "中央1-1", prefecture, rest);
    EXPECT_EQ(p, prefecture);
    EXPECT_EQ("中央1-1", rest);
  }
}

TEST(DivideAddress, MarkIsFoundOnCharacterBoundaries) {
  // 県 is 0x8C 0xA7; a text holding those bytes across two characters
  // ("\x8B\x8C" + "\xA7\x41") has no 県 and no prefecture.
  std::string prefecture, rest;
  std::string tricky = "\x8B\x8C\xA7\x41";
  vel_divide_address(tricky, prefecture, rest);
  EXPECT_EQ("", prefecture);
  EXPECT_EQ(tricky, rest);
}

// The full-width case splits after three double-byte characters, which are six bytes, and 1-2-3
// keeps its dashes because only three characters remain.
TEST(DivideZipcode, SplitsAfterThreeCharacters) {
  struct {
    std::string in, first, second;
  } cases[] = {
      {"123-4567", "123", "4567"},
      {"1234567", "123", "4567"},
      {"12-34", "123", "4"},
      {"12", "12", ""},
      {"1-2-3", "1-2-3", ""},
      {"", "", ""},
      {"１２３４", "１２３", "４"},
  };
  for (auto& c : cases) {
    std::string first = "stale", second = "stale";
    vel_divide_zipcode(c.in, first, second);
    EXPECT_EQ(c.first, first) << c.in;
    EXPECT_EQ(c.second, second) << c.in;
  }
}

// -1 gives an empty first field just as a number without a dash does, so first alone does not tell
// the two apart.
TEST(DivideTelephone, SplitsAtTheFirstDash) {
  struct {
    std::string in, first, second;
  } cases[] = {
      {"03-1234-5678", "03", "1234-5678"},
      {"0312345678", "", "0312345678"},
      {"-1", "", "1"},
      {"1-", "1", ""},
      {"", "", ""},
  };
  for (auto& c : cases) {
    std::string first = "stale", second = "stale";
    vel_divide_telephone(c.in, first, second);
    EXPECT_EQ(c.first, first) << c.in;
    EXPECT_EQ(c.second, second) << c.in;
  }
}

}  // namespace
