#include "mime/kcode.h"

#include <cstring>

namespace {

typedef unsigned char uchar;

const char kEsc = 0x1B;
const char kSO = 0x0E;
const char kSI = 0x0F;

// JIS X 0208 codes of the half-width katakana 0xA1..0xDF (JIS X 0201), in
// the standard correspondence. The voiced and semi-voiced sound marks map to
// the stand-alone marks; they are never combined with the kana before them.
const unsigned short kHalfKanaToJis[63] = {
    0x2123, 0x2156, 0x2157, 0x2122, 0x2126, 0x2572, 0x2521, 0x2523,
    0x2525, 0x2527, 0x2529, 0x2563, 0x2565, 0x2567, 0x2543, 0x213C,
    0x2522, 0x2524, 0x2526, 0x2528, 0x252A, 0x252B, 0x252D, 0x252F,
    0x2531, 0x2533, 0x2535, 0x2537, 0x2539, 0x253B, 0x253D, 0x253F,
    0x2541, 0x2544, 0x2546, 0x2548, 0x254A, 0x254B, 0x254C, 0x254D,
    0x254E, 0x254F, 0x2552, 0x2555, 0x2558, 0x255B, 0x255E, 0x255F,
    0x2560, 0x2561, 0x2562, 0x2564, 0x2566, 0x2568, 0x2569, 0x256A,
    0x256B, 0x256C, 0x256D, 0x256F, 0x2573, 0x212B, 0x212C,
};

bool IsHalfKana(uchar c) { return c >= 0xA1 && c <= 0xDF; }
bool IsSjisLead(uchar c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
// Leads that the standard arithmetic maps into the 94 rows of JIS X 0208.
bool IsSjisJisLead(uchar c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xEF); }
bool IsSjisTrail(uchar c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC); }
bool IsEucByte(uchar c) { return c >= 0xA1 && c <= 0xFE; }
bool IsJisByte(uchar c) { return c >= 0x21 && c <= 0x7E; }

// Shift-JIS pair to JIS X 0208 (both bytes 0x21..0x7E for the leads of
// IsSjisJisLead and a valid trail).
void SjisToJisPair(uchar lead, uchar trail, uchar* j1, uchar* j2) {
  int row = lead - (lead <= 0x9F ? 0x70 : 0xB0);
  int t = trail > 0x7F ? trail - 1 : trail;
  if (t < 0x9E) {
    *j1 = static_cast<uchar>(row * 2 - 1);
    *j2 = static_cast<uchar>(t - 0x1F);
  } else {
    *j1 = static_cast<uchar>(row * 2);
    *j2 = static_cast<uchar>(t - 0x7D);
  }
}

// JIS X 0208 pair (0x21..0x7E each) to Shift-JIS.
void JisToSjisPair(uchar j1, uchar j2, uchar* lead, uchar* trail) {
  *lead = static_cast<uchar>(((j1 + 1) >> 1) + (j1 < 0x5F ? 0x70 : 0xB0));
  if (j1 & 1) {
    *trail = static_cast<uchar>(j2 + (j2 < 0x60 ? 0x1F : 0x20));
  } else {
    *trail = static_cast<uchar>(j2 + 0x7E);
  }
}

void Put(std::string& out, uchar c) { out.push_back(static_cast<char>(c)); }
void PutEscape(std::string& out, char a, char b) {
  out.push_back(kEsc);
  out.push_back(a);
  out.push_back(b);
}

// ---------------------------------------------------------------------------
// Shift-JIS to JIS. The header form writes ASCII under ESC ( J and closes a
// segment (ESC ( B) before the next character once more than 30 bytes were
// written since the segment began.

enum JisOutState { kOutAscii, kOutRoman, kOutKanji, kOutKana, kOutX0212 };

std::string SjisToJisImpl(const uchar* p, size_t n, int kana, bool header) {
  std::string out;
  out.reserve(n + n / 2 + 8);
  JisOutState state = kOutAscii;
  size_t segmentStart = 0;
  auto to = [&](JisOutState want) {
    if (state == want) return;
    switch (want) {
      case kOutAscii: PutEscape(out, '(', 'B'); break;
      case kOutRoman: PutEscape(out, '(', 'J'); break;
      case kOutKanji: PutEscape(out, '$', 'B'); break;
      case kOutKana: PutEscape(out, '(', 'I'); break;
      case kOutX0212: break;  // never written from Shift-JIS
    }
    state = want;
  };

  size_t i = 0;
  while (i < n) {
    if (header && out.size() - segmentStart > 30) {
      to(kOutAscii);
      segmentStart = out.size();
    }
    uchar c = p[i];
    if (c < 0x80) {
      to(header ? kOutRoman : kOutAscii);
      Put(out, c);
      ++i;
    } else if (IsHalfKana(c)) {
      if (kana) {
        to(kOutKanji);
        unsigned short j = kHalfKanaToJis[c - 0xA1];
        Put(out, static_cast<uchar>(j >> 8));
        Put(out, static_cast<uchar>(j & 0xFF));
      } else {
        to(kOutKana);
        Put(out, c & 0x7F);
      }
      ++i;
    } else {
      // 0x80..0xA0 and 0xE0..0xFF. Leads outside the JIS X 0208 rows (the
      // user-defined and vendor rows 0xF0.., and the stray bytes 0x80, 0xA0)
      // have no JIS form: the byte is dropped alone and the next one taken
      // as a new character. So is a lead without a valid trail byte.
      to(kOutKanji);
      if (IsSjisJisLead(c) && i + 1 < n && IsSjisTrail(p[i + 1])) {
        uchar j1, j2;
        SjisToJisPair(c, p[i + 1], &j1, &j2);
        Put(out, j1);
        Put(out, j2);
        i += 2;
      } else {
        ++i;
      }
    }
  }
  to(kOutAscii);
  return out;
}

// ---------------------------------------------------------------------------
// JIS to Shift-JIS or EUC-JP.
//
// ESC ( B and ESC ( J select ASCII; ESC $ @ and ESC $ B select JIS X 0208;
// ESC $ ( D selects JIS X 0212. ESC ( I selects the JIS X 0201 katakana:
// as a designation of G0 (ISO 2022) the bytes after it are katakana, which
// is how sjtojis7 writes them. ESC ) I, ESC $ ) D (and ESC ) D) only
// prepare the set that SO shifts to; the katakana set is prepared from the
// start, so the common "ESC ( J SO ... SI" reads as katakana. SI shifts back.
// Any other escape selects a state that drops bytes until the next known
// escape.

enum JisInSet { kInAscii, kInKanji, kInKana, kInX0212, kInDrop };

std::string JisToImpl(const uchar* p, size_t n, bool toEuc) {
  std::string out;
  out.reserve(n);
  JisInSet g0 = kInAscii;
  JisInSet shiftSet = kInKana;
  bool shifted = false;

  size_t i = 0;
  while (i < n) {
    uchar c = p[i];
    if (c == 0x1B) {
      // Intermediate bytes (0x20..0x2F) then one final byte (0x30..0x7E).
      size_t k = i + 1;
      while (k < n && p[k] >= 0x20 && p[k] <= 0x2F && k - i < 4) ++k;
      std::string seq(reinterpret_cast<const char*>(p + i + 1), k - i - 1);
      if (k < n && p[k] >= 0x30 && p[k] <= 0x7E) {
        seq.push_back(static_cast<char>(p[k]));
        ++k;
      }
      if (seq == "(B" || seq == "(J") {
        g0 = kInAscii;
        shifted = false;
      } else if (seq == "$B" || seq == "$@" || seq == "$(B" || seq == "$(@") {
        g0 = kInKanji;
        shifted = false;
      } else if (seq == "(I") {
        g0 = kInKana;
        shiftSet = kInKana;
        shifted = false;
      } else if (seq == "$(D") {
        g0 = kInX0212;
        shifted = false;
      } else if (seq == ")I") {
        shiftSet = kInKana;
      } else if (seq == "$)D" || seq == ")D") {
        shiftSet = kInX0212;
      } else {
        g0 = kInDrop;
        shifted = false;
      }
      i = k;
      continue;
    }
    if (c == 0x0E) {
      shifted = true;
      ++i;
      continue;
    }
    if (c == 0x0F) {
      shifted = false;
      ++i;
      continue;
    }
    JisInSet set = shifted ? shiftSet : g0;
    switch (set) {
      case kInAscii:
        Put(out, c);
        ++i;
        break;
      case kInKanji:
      case kInX0212:
        if (IsJisByte(c)) {
          if (i + 1 < n && IsJisByte(p[i + 1])) {
            uchar j2 = p[i + 1];
            if (set == kInKanji) {
              if (toEuc) {
                Put(out, c | 0x80);
                Put(out, j2 | 0x80);
              } else {
                uchar s1, s2;
                JisToSjisPair(c, j2, &s1, &s2);
                Put(out, s1);
                Put(out, s2);
              }
            } else if (toEuc) {
              Put(out, 0x8F);
              Put(out, c | 0x80);
              Put(out, j2 | 0x80);
            }  // JIS X 0212 has no Shift-JIS form: dropped
            i += 2;
          } else {
            ++i;  // half a character
          }
        } else {
          Put(out, c);  // line ends, blanks and 8-bit bytes pass
          ++i;
        }
        break;
      case kInKana:
        if (c >= 0x21 && c <= 0x5F) {
          if (toEuc) Put(out, 0x8E);
          Put(out, c | 0x80);
        } else if (c < 0x21) {
          Put(out, c);
        } else if (c >= 0x80) {
          if (toEuc && IsHalfKana(c)) Put(out, 0x8E);
          Put(out, c);
        }  // 0x60..0x7F are not katakana: dropped
        ++i;
        break;
      case kInDrop:
        ++i;
        break;
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// EUC-JP to JIS. Half-width katakana with kana 0 go out as ESC ( J, SO, the
// 7-bit bytes, and SI before the next other character.

std::string EucToJisImpl(const uchar* p, size_t n, int kana) {
  std::string out;
  out.reserve(n + n / 2 + 8);
  JisOutState state = kOutAscii;
  bool shiftOpen = false;
  auto closeShift = [&]() {
    if (shiftOpen) {
      out.push_back(kSI);
      shiftOpen = false;
    }
  };
  auto to = [&](JisOutState want) {
    closeShift();
    if (state == want) return;
    switch (want) {
      case kOutAscii: PutEscape(out, '(', 'B'); break;
      case kOutRoman: PutEscape(out, '(', 'J'); break;
      case kOutKanji: PutEscape(out, '$', 'B'); break;
      case kOutX0212:
        out.push_back(kEsc);
        out.append("$(D");
        break;
      case kOutKana: break;  // not used: katakana are shifted in
    }
    state = want;
  };

  size_t i = 0;
  while (i < n) {
    uchar c = p[i];
    if (c == 0x8E) {
      if (i + 1 < n && IsHalfKana(p[i + 1])) {
        uchar k = p[i + 1];
        if (kana) {
          to(kOutKanji);
          unsigned short j = kHalfKanaToJis[k - 0xA1];
          Put(out, static_cast<uchar>(j >> 8));
          Put(out, static_cast<uchar>(j & 0xFF));
        } else {
          if (!shiftOpen) {
            if (state != kOutRoman) {
              PutEscape(out, '(', 'J');
              state = kOutRoman;
            }
            out.push_back(kSO);
            shiftOpen = true;
          }
          Put(out, k & 0x7F);
        }
        i += 2;
      } else {
        ++i;
      }
    } else if (c == 0x8F) {
      if (i + 2 < n && IsEucByte(p[i + 1]) && IsEucByte(p[i + 2])) {
        to(kOutX0212);
        Put(out, p[i + 1] & 0x7F);
        Put(out, p[i + 2] & 0x7F);
        i += 3;
      } else {
        ++i;
      }
    } else if (IsEucByte(c)) {
      if (i + 1 < n && IsEucByte(p[i + 1])) {
        to(kOutKanji);
        Put(out, c & 0x7F);
        Put(out, p[i + 1] & 0x7F);
        i += 2;
      } else {
        ++i;
      }
    } else if (c < 0x80) {
      to(kOutAscii);
      Put(out, c);
      ++i;
    } else {
      ++i;  // 0x80..0xA0 (other than the single shifts) and 0xFF
    }
  }
  to(kOutAscii);
  return out;
}

std::string EucToSjisImpl(const uchar* p, size_t n) {
  std::string out;
  out.reserve(n);
  size_t i = 0;
  while (i < n) {
    uchar c = p[i];
    if (c == 0x8E) {
      if (i + 1 < n && IsHalfKana(p[i + 1])) {
        Put(out, p[i + 1]);
        i += 2;
      } else {
        ++i;
      }
    } else if (c == 0x8F) {
      // JIS X 0212 has no Shift-JIS form: the whole character is dropped.
      i += (i + 2 < n && IsEucByte(p[i + 1]) && IsEucByte(p[i + 2])) ? 3 : 1;
    } else if (IsEucByte(c)) {
      if (i + 1 < n && IsEucByte(p[i + 1])) {
        uchar s1, s2;
        JisToSjisPair(c & 0x7F, p[i + 1] & 0x7F, &s1, &s2);
        Put(out, s1);
        Put(out, s2);
        i += 2;
      } else {
        ++i;
      }
    } else if (c < 0x80) {
      Put(out, c);
      ++i;
    } else {
      ++i;
    }
  }
  return out;
}

std::string SjisToEucImpl(const uchar* p, size_t n) {
  std::string out;
  out.reserve(n + n / 2);
  size_t i = 0;
  while (i < n) {
    uchar c = p[i];
    if (c < 0x80) {
      Put(out, c);
      ++i;
    } else if (IsHalfKana(c)) {
      Put(out, 0x8E);
      Put(out, c);
      ++i;
    } else if (IsSjisLead(c) && i + 1 < n && IsSjisTrail(p[i + 1])) {
      if (IsSjisJisLead(c)) {
        uchar j1, j2;
        SjisToJisPair(c, p[i + 1], &j1, &j2);
        Put(out, j1 | 0x80);
        Put(out, j2 | 0x80);
      }  // user-defined rows 0xF0..: no EUC-JP form, the character is dropped
      i += 2;
    } else {
      ++i;
    }
  }
  return out;
}

const uchar* U(const char* s) { return reinterpret_cast<const uchar*>(s); }
const uchar* U(const std::string& s) { return reinterpret_cast<const uchar*>(s.data()); }
size_t Len(const char* s) { return s ? std::strlen(s) : 0; }
const char* NotNull(const char* s) { return s ? s : ""; }

}  // namespace

// ---------------------------------------------------------------------------

std::string SjisToJis(const std::string& text, int kana) {
  return SjisToJisImpl(U(text), text.size(), kana, false);
}
std::string SjisToJisHeader(const std::string& text) {
  return SjisToJisImpl(U(text), text.size(), 0, true);
}
std::string JisToSjis(const std::string& text) { return JisToImpl(U(text), text.size(), false); }
std::string JisToEuc(const std::string& text) { return JisToImpl(U(text), text.size(), true); }
std::string EucToJis(const std::string& text, int kana) {
  return EucToJisImpl(U(text), text.size(), kana);
}
std::string EucToSjis(const std::string& text) { return EucToSjisImpl(U(text), text.size()); }
std::string SjisToEuc(const std::string& text) { return SjisToEucImpl(U(text), text.size()); }

// ---------------------------------------------------------------------------

int KCodeC::CheckCode(const unsigned char* text) {
  if (text == nullptr || *text == 0) return kCodeAscii;

  bool anyEscOrHigh = false;
  size_t n = 0;
  for (const unsigned char* p = text; *p; ++p, ++n) {
    unsigned char c = *p;
    if (c == 0x0E || c == 0x0F) return kCodeJis;
    if (c == 0x1B) {
      anyEscOrHigh = true;
      // Only look at the bytes that are there: p[1] is read only when it is
      // not the terminator, and p[2] only after p[1] matched.
      if (p[1] == '$' && (p[2] == 'B' || p[2] == '@')) return kCodeJis;
      if (p[1] == '(' && (p[2] == 'B' || p[2] == 'I' || p[2] == 'J')) return kCodeJis;
    }
    if ((c >= 0x01 && c <= 0x06) || c == 0x7F || c == 0xFF) return kCodeNotText;
    if (c & 0x80) anyEscOrHigh = true;
  }
  if (!anyEscOrHigh) return kCodeAscii;

  // Shift-JIS evidence: valid lead/trail pairs, and odd runs of half-width
  // katakana bytes (an even run could as well be EUC-JP kanji).
  long sjis = 0;
  for (size_t i = 0; i < n;) {
    unsigned char c = text[i];
    if (IsSjisLead(c) && i + 1 < n && IsSjisTrail(text[i + 1])) {
      sjis += 2;
      i += 2;
    } else if (IsHalfKana(c)) {
      size_t run = 0;
      while (i < n && IsHalfKana(text[i])) {
        ++run;
        ++i;
      }
      if (run % 2 == 1) sjis += static_cast<long>(run);
    } else {
      ++i;
    }
  }

  long euc = 0;
  for (size_t i = 0; i < n;) {
    unsigned char c = text[i];
    if (IsEucByte(c) && i + 1 < n && IsEucByte(text[i + 1])) {
      euc += 2;
      i += 2;
    } else if (c == 0x8E && i + 1 < n && IsHalfKana(text[i + 1])) {
      euc += 2;
      i += 2;
    } else if (c == 0x8F && i + 2 < n && text[i + 1] >= 0xFA && text[i + 1] <= 0xFE &&
               text[i + 2] >= 0xFA && text[i + 2] <= 0xFE) {
      euc += 3;
      i += 3;
    } else {
      ++i;
    }
  }

  if (sjis == euc) return kCodeAscii;
  return euc < sjis ? kCodeSjis : kCodeEuc;
}

const char* KCodeC::Keep(std::string text) {
  buffer_ = std::move(text);
  return buffer_.c_str();
}

char* KCodeC::CopyOut(char* dst, const std::string& text, size_t limit) {
  size_t n = text.size() < limit ? text.size() : limit - 1;
  std::memcpy(dst, text.data(), n);
  dst[n] = 0;
  return dst;
}

const char* KCodeC::ToJIS(const char* text, int kana) {
  switch (CheckCode(text)) {
    case kCodeSjis: return sjtojis7(text, kana);
    case kCodeEuc: return ujtojis7(text, kana);
    default: return Keep(NotNull(text));
  }
}

const char* KCodeC::ToSJIS(const char* text) {
  switch (CheckCode(text)) {
    case kCodeJis: return jis7tosj(text);
    case kCodeEuc: return ujtosj(text);
    default: return Keep(NotNull(text));
  }
}

const char* KCodeC::ToEUC(const char* text) {
  switch (CheckCode(text)) {
    case kCodeJis: return jis7touj(text);
    case kCodeSjis: return sjtouj(text);
    default: return Keep(NotNull(text));
  }
}

const char* KCodeC::sjtojis7(const char* text, int kana) {
  return Keep(SjisToJisImpl(U(NotNull(text)), Len(text), kana, false));
}
const char* KCodeC::sjtojis7header(const char* text) {
  return Keep(SjisToJisImpl(U(NotNull(text)), Len(text), 0, true));
}
const char* KCodeC::jis7tosj(const char* text) {
  return Keep(JisToImpl(U(NotNull(text)), Len(text), false));
}
const char* KCodeC::ujtojis7(const char* text, int kana) {
  return Keep(EucToJisImpl(U(NotNull(text)), Len(text), kana));
}
const char* KCodeC::jis7touj(const char* text) {
  return Keep(JisToImpl(U(NotNull(text)), Len(text), true));
}
const char* KCodeC::ujtosj(const char* text) {
  return Keep(EucToSjisImpl(U(NotNull(text)), Len(text)));
}
const char* KCodeC::sjtouj(const char* text) {
  return Keep(SjisToEucImpl(U(NotNull(text)), Len(text)));
}

char* KCodeC::sjtojis7(char* dst, const char* text, int kana) {
  return CopyOut(dst, sjtojis7(text, kana), 4 * Len(text) + 1);
}
char* KCodeC::jis7tosj(char* dst, const char* text) {
  return CopyOut(dst, jis7tosj(text), Len(text) + 1);
}
char* KCodeC::ujtojis7(char* dst, const char* text, int kana) {
  return CopyOut(dst, ujtojis7(text, kana), 3 * Len(text) + 1);
}
char* KCodeC::jis7touj(char* dst, const char* text) {
  return CopyOut(dst, jis7touj(text), Len(text) + 1);
}
char* KCodeC::ujtosj(char* dst, const char* text) {
  return CopyOut(dst, ujtosj(text), Len(text) + 1);
}
char* KCodeC::sjtouj(char* dst, const char* text) {
  return CopyOut(dst, sjtouj(text), 2 * Len(text) + 1);
}
