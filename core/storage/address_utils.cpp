/*
 * Splits customer-address fields along Shift-JIS characters. An address loses a leading
 * prefecture, a postal code loses its dashes and is cut after three characters, and a telephone
 * number is cut at its first dash. Stepping by SjisCharLength means a trail byte that looks like a
 * dash is never taken for one.
 */
#include "storage/address_utils.h"

#include "storage/sjis_char.h"
#include "storage/text_utils.h"

namespace {

const char* const kKenPrefectures[] = {
    "青森県", "岩手県", "宮城県", "秋田県", "山形県", "福島県", "茨城県", "栃木県", "群馬県",
    "埼玉県", "千葉県", "神奈川県", "新潟県", "富山県", "石川県", "福井県", "山梨県", "長野県",
    "岐阜県", "静岡県", "愛知県", "三重県", "滋賀県", "兵庫県", "奈良県", "和歌山県", "鳥取県",
    "島根県", "岡山県", "広島県", "山口県", "徳島県", "香川県", "愛媛県", "高知県", "福岡県",
    "佐賀県", "長崎県", "熊本県", "大分県", "宮崎県", "鹿児島県", "沖縄県"};

// The text up to and including the first `mark`, when it is one of `names`.
bool MatchPrefecture(const std::string& address, const char* mark, const char* const* names,
                     size_t count, std::string* prefecture) {
  std::string m = mark;
  // Only the first mark counts. In 東京都府中市 the 府 search stops at 東京都府, which is not in kFu, and the
  // later 都 search then gives 東京都.
  size_t hit = FindSjis(address, m);
  if (hit == std::string::npos) return false;
  std::string head = address.substr(0, hit + m.size());
  for (size_t i = 0; i < count; ++i) {
    if (head == names[i]) {
      *prefecture = head;
      return true;
    }
  }
  return false;
}

}  // namespace

void vel_divide_address(std::string address, std::string& prefecture, std::string& rest) {
  static const char* const kDo[] = {"北海道"};
  static const char* const kFu[] = {"大阪府", "京都府"};
  static const char* const kTo[] = {"東京都"};
  prefecture.clear();
  rest.clear();
  if (address.empty()) return;
  std::string found;
  // A prefecture is taken only when the text up to the mark is a whole known name, so 京都市 (head
  // 京都) and 東京県 keep no prefecture.
  if (MatchPrefecture(address, "道", kDo, 1, &found) ||
      MatchPrefecture(address, "府", kFu, 2, &found) ||
      MatchPrefecture(address, "都", kTo, 1, &found) ||
      MatchPrefecture(address, "県", kKenPrefectures,
                      sizeof kKenPrefectures / sizeof kKenPrefectures[0], &found)) {
    prefecture = found;
    rest = address.substr(found.size());
    return;
  }
  rest = address;
}

void vel_divide_zipcode(std::string code, std::string& first, std::string& second) {
  std::string digits;
  size_t characters = 0;
  size_t firstThree = std::string::npos;  // byte length of the first 3 characters
  const char* end = code.data() + code.size();
  for (size_t i = 0; i < code.size();) {
    size_t n = SjisCharLength(code.data() + i, end);
    if (!(n == 1 && code[i] == '-')) {
      digits.append(code, i, n);
      if (++characters == 3) firstThree = digits.size();
    }
    i += n;
  }
  // With fewer than four characters the input comes back untouched, dashes included, so 1-2-3
  // stays whole. For 12-34 the digits are 1234 and three characters take 3 bytes, giving 123 and
  // 4.
  if (characters < 4) {
    first = code;
    second.clear();
    return;
  }
  first = digits.substr(0, firstThree);
  second = digits.substr(firstThree);
}

void vel_divide_telephone(std::string number, std::string& first, std::string& second) {
  size_t dash = FindSjis(number, "-");
  if (dash == std::string::npos) {
    first.clear();
    second = number;
    return;
  }
  first = number.substr(0, dash);
  second = number.substr(dash + 1);
}
