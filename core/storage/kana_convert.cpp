/*
 * Converts Shift-JIS text between single-byte characters and their double-byte full-width forms.
 * HanToZen walks the input one character at a time: double-byte characters pass through,
 * half-width kana map through kFullKana and absorb a following voiced or semi-voiced mark, and
 * ASCII maps through kFullAscii when asked. ZenToHan goes the other way through a map from
 * double-byte code to half form, built once from the same two tables plus kExtraToHalf. The
 * C-string entry points copy the result with its NUL into the caller's buffer, which the caller
 * must size.
 */
#include "storage/kana_convert.h"

#include <cstring>
#include <unordered_map>

#include "storage/sjis_char.h"

namespace {

// Full-width forms of ASCII 0x20-0x7E, in code order. The quotes and the
// backslash take the JIS X 0208 characters (”, ’, ＼) rather than the
// vendor rows, which would make the text machine-dependent.
const char* const kFullAscii[95] = {
    "　", "！", "”", "＃", "＄", "％", "＆", "’", "（", "）", "＊", "＋", "，", "－", "．", "／",
    "０", "１", "２", "３", "４", "５", "６", "７", "８", "９", "：", "；", "＜", "＝", "＞", "？",
    "＠", "Ａ", "Ｂ", "Ｃ", "Ｄ", "Ｅ", "Ｆ", "Ｇ", "Ｈ", "Ｉ", "Ｊ", "Ｋ", "Ｌ", "Ｍ", "Ｎ", "Ｏ",
    "Ｐ", "Ｑ", "Ｒ", "Ｓ", "Ｔ", "Ｕ", "Ｖ", "Ｗ", "Ｘ", "Ｙ", "Ｚ", "［", "＼", "］", "＾", "＿",
    "｀", "ａ", "ｂ", "ｃ", "ｄ", "ｅ", "ｆ", "ｇ", "ｈ", "ｉ", "ｊ", "ｋ", "ｌ", "ｍ", "ｎ", "ｏ",
    "ｐ", "ｑ", "ｒ", "ｓ", "ｔ", "ｕ", "ｖ", "ｗ", "ｘ", "ｙ", "ｚ", "｛", "｜", "｝", "～"};

// Full-width forms of the half-width katakana 0xA1-0xDF, in code order.
const char* const kFullKana[63] = {
    "。", "「", "」", "、", "・", "ヲ", "ァ", "ィ", "ゥ", "ェ", "ォ", "ャ", "ュ", "ョ", "ッ", "ー",
    "ア", "イ", "ウ", "エ", "オ", "カ", "キ", "ク", "ケ", "コ", "サ", "シ", "ス", "セ", "ソ", "タ",
    "チ", "ツ", "テ", "ト", "ナ", "ニ", "ヌ", "ネ", "ノ", "ハ", "ヒ", "フ", "ヘ", "ホ", "マ", "ミ",
    "ム", "メ", "モ", "ヤ", "ユ", "ヨ", "ラ", "リ", "ル", "レ", "ロ", "ワ", "ン", "゛", "゜"};

// Further full-width characters that have a natural half-width form.
struct ExtraPair {
  const char* full;
  char half;
};
// These go one way only: HanToZen never makes them, so ￥ turns into a backslash that converts back
// as ＼.
const ExtraPair kExtraToHalf[] = {
    {"￥", '\\'}, {"“", '"'}, {"＂", '"'}, {"‘", '\''}, {"＇", '\''}, {"￣", '~'},
};

constexpr unsigned char kVoicedMark = 0xDE;
constexpr unsigned char kSemiVoicedMark = 0xDF;

// Joins two bytes into one code with the lead byte high, the form used as the map key.
unsigned Code(const char* twoBytes) {
  return static_cast<unsigned char>(twoBytes[0]) << 8 | static_cast<unsigned char>(twoBytes[1]);
}

// Half-width kana that take the voiced mark: カ-ト (0xB6-0xC4), ハ-ホ
// (0xCA-0xCE) and ウ (0xB3).
bool TakesVoicedMark(unsigned char c) {
  return (c >= 0xB6 && c <= 0xC4) || (c >= 0xCA && c <= 0xCE) || c == 0xB3;
}
bool TakesSemiVoicedMark(unsigned char c) { return c >= 0xCA && c <= 0xCE; }

void AppendCode(std::string* out, unsigned code) {
  out->push_back(static_cast<char>(code >> 8));
  out->push_back(static_cast<char>(code & 0xFF));
}

std::string HanToZen(const char* in, bool ascii) {
  std::string out;
  if (in == nullptr) return out;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(in);
  while (*p != '\0') {
    unsigned char c = *p;
    if (IsSjisLead(c)) {
      // A lead byte without a valid trail, such as one just before the NUL, is copied alone, so
      // the loop never steps past the end.
      size_t n = IsSjisTrail(p[1]) ? 2 : 1;
      out.append(reinterpret_cast<const char*>(p), n);
      p += n;
    } else if (IsHalfWidthKana(c)) {
      unsigned code = Code(kFullKana[c - 0xA1]);
      // p[1] is at worst the terminating NUL, since *p is not. A mark that follows no fitting kana
      // is left for the next pass, where it maps to the full-width ゛ or ゜ on its own.
      if (p[1] == kVoicedMark && TakesVoicedMark(c)) {
        // ウ+゛ is ヴ (0x8394); the others are the next code point.
        AppendCode(&out, c == 0xB3 ? 0x8394 : code + 1);
        p += 2;
      } else if (p[1] == kSemiVoicedMark && TakesSemiVoicedMark(c)) {
        // The semi-voiced kana sit two code points after the plain one, as パ after ハ.
        AppendCode(&out, code + 2);
        p += 2;
      } else {
        AppendCode(&out, code);
        ++p;
      }
    } else if (ascii && c >= 0x20 && c <= 0x7E) {
      // Every table entry is a two-byte character.
      out.append(kFullAscii[c - 0x20], 2);
      ++p;
    } else {
      // Control bytes and the remaining single bytes pass unchanged.
      out.push_back(static_cast<char>(c));
      ++p;
    }
  }
  return out;
}

// Half-width form of one full-width character; voiced kana give two bytes.
struct HalfForm {
  char bytes[2];
  int length;
};

class ZenToHanTable {
 public:
  ZenToHanTable() {
    // ASCII comes first, and emplace keeps the first form of a code, so no later entry can replace
    // it.
    for (int i = 0; i < 95; ++i) Set(Code(kFullAscii[i]), static_cast<char>(0x20 + i), 0);
    for (const ExtraPair& e : kExtraToHalf) Set(Code(e.full), e.half, 0);
    for (int i = 0; i < 63; ++i) {
      unsigned char half = static_cast<unsigned char>(0xA1 + i);
      unsigned code = Code(kFullKana[i]);
      Set(code, static_cast<char>(half), 0);
      if (TakesVoicedMark(half)) {
        // ヴ is keyed by its own code and gives ウ plus the voiced mark, mirroring HanToZen.
        Set(half == 0xB3 ? 0x8394 : code + 1, static_cast<char>(half), static_cast<char>(kVoicedMark));
      }
      if (TakesSemiVoicedMark(half)) {
        Set(code + 2, static_cast<char>(half), static_cast<char>(kSemiVoicedMark));
      }
    }
  }
  // Null when the character has no half-width form.
  const HalfForm* Find(unsigned code) const {
    auto it = forms_.find(code);
    return it != forms_.end() ? &it->second : nullptr;
  }

 private:
  void Set(unsigned code, char first, char second) {
    // A zero second byte marks a one-byte form.
    forms_.emplace(code, HalfForm{{first, second}, second != 0 ? 2 : 1});
  }
  std::unordered_map<unsigned, HalfForm> forms_;
};

const ZenToHanTable& ToHalf() {
  // Built on the first call only; later calls reuse the map.
  static const ZenToHanTable table;
  return table;
}

std::string ZenToHan(const char* in) {
  std::string out;
  if (in == nullptr) return out;
  const ZenToHanTable& table = ToHalf();
  const unsigned char* p = reinterpret_cast<const unsigned char*>(in);
  while (*p != '\0') {
    // Only a complete pair is looked up; a lone lead at the end is copied as a single byte.
    if (IsSjisLead(*p) && IsSjisTrail(p[1])) {
      const HalfForm* f = table.Find(static_cast<unsigned>(p[0]) << 8 | p[1]);
      if (f != nullptr) {
        out.append(f->bytes, f->length);
      } else {
        // With no half form, the pair is copied as it is.
        out.append(reinterpret_cast<const char*>(p), 2);
      }
      p += 2;
    } else {
      out.push_back(static_cast<char>(*p));
      ++p;
    }
  }
  return out;
}

// Copies the text with its NUL and returns the length without it; a null out writes nothing and
// gives 0. Each input byte yields at most two output bytes going to full width and at most one
// going to half width, which sets the buffer sizes the header asks for.
int CopyOut(char* out, const std::string& s) {
  if (out == nullptr) return 0;
  std::memcpy(out, s.c_str(), s.size() + 1);
  return static_cast<int>(s.size());
}

}  // namespace

int vel_han2zen_sjis_all(char* out, const char* in) { return CopyOut(out, HanToZen(in, true)); }
int vel_han2zen_sjis_kana(char* out, const char* in) { return CopyOut(out, HanToZen(in, false)); }
int vel_zen2han_sjis_all(char* out, const char* in) { return CopyOut(out, ZenToHan(in)); }

std::string vel_han2zen_sjis_all(const std::string& in) { return HanToZen(in.c_str(), true); }
std::string vel_han2zen_sjis_kana(const std::string& in) { return HanToZen(in.c_str(), false); }
std::string vel_zen2han_sjis_all(const std::string& in) { return ZenToHan(in.c_str()); }
