// Japanese code conversion between Shift-JIS (code page 932), EUC-JP and
// 7-bit JIS (ISO-2022-JP, RFC 1468), and the detection of which of them a
// text is in.
//
// KCodeC owns one output buffer. Every conversion replaces its contents and
// returns a pointer into it; the pointer stays valid until the next
// conversion on the same object or its destruction. Inputs are NUL-terminated
// (a null text counts as empty) and are never read past their terminator.
//
// The overloads taking a destination first copy the result into `dst`, which
// the caller sizes by the input length n:
//   sjtojis7 4n + 1, ujtojis7 3n + 1, sjtouj 2n + 1,
//   jis7tosj, jis7touj, ujtosj n + 1.
// Those sizes hold for ordinary text. A few hostile inputs convert to more
// (an isolated half-width katakana, for one, takes seven JIS bytes); the
// overloads then cut the result at that size instead of writing past it, so
// callers that cannot bound their input use the returning overloads.
//
// Escape sequences written and understood: ESC ( B (ASCII), ESC ( J (JIS X
// 0201 Roman, read as ASCII), ESC ( I (JIS X 0201 katakana), ESC $ B and
// ESC $ @ (JIS X 0208), ESC $ ( D (JIS X 0212, EUC-JP conversions only); SO
// and SI shift the half-width katakana set in and out.
//
// `kana` non-zero writes half-width katakana as their full-width JIS X 0208
// equivalents; zero keeps them half-width under ESC ( I (Shift-JIS input) or
// SO/SI (EUC-JP input). Every caller of this system passes 0.
#pragma once

#include <string>

class KCodeC {
 public:
  // Results of CheckCode.
  enum { kCodeAscii = 0, kCodeNotText = 1, kCodeJis = 2, kCodeSjis = 3, kCodeEuc = 4 };

  KCodeC() = default;
  virtual ~KCodeC() = default;
  KCodeC(const KCodeC&) = delete;
  KCodeC& operator=(const KCodeC&) = delete;

  // 0 plain ASCII (or undecided), 1 not text, 2 JIS, 3 Shift-JIS, 4 EUC-JP.
  int CheckCode(const unsigned char* text);
  int CheckCode(const char* text) { return CheckCode(reinterpret_cast<const unsigned char*>(text)); }

  // Shift-JIS or EUC-JP (as detected) to JIS; any other kind is copied.
  const char* ToJIS(const char* text, int kana);
  // JIS or EUC-JP (as detected) to Shift-JIS; any other kind is copied.
  const char* ToSJIS(const char* text);
  // JIS or Shift-JIS (as detected) to EUC-JP; any other kind is copied.
  const char* ToEUC(const char* text);

  // Fixed directions, no detection.
  const char* sjtojis7(const char* text, int kana);
  const char* jis7tosj(const char* text);
  const char* ujtojis7(const char* text, int kana);
  const char* jis7touj(const char* text);
  const char* ujtosj(const char* text);
  const char* sjtouj(const char* text);

  // The same on a string's text, read up to its first NUL as the forms
  // above read theirs (callers hold bodies and header values as strings).
  int CheckCode(const std::string& text) { return CheckCode(text.c_str()); }
  const char* ToJIS(const std::string& text, int kana) { return ToJIS(text.c_str(), kana); }
  const char* ToSJIS(const std::string& text) { return ToSJIS(text.c_str()); }
  const char* ToEUC(const std::string& text) { return ToEUC(text.c_str()); }
  const char* sjtojis7(const std::string& text, int kana) { return sjtojis7(text.c_str(), kana); }
  const char* jis7tosj(const std::string& text) { return jis7tosj(text.c_str()); }
  const char* ujtojis7(const std::string& text, int kana) { return ujtojis7(text.c_str(), kana); }
  const char* jis7touj(const std::string& text) { return jis7touj(text.c_str()); }
  const char* ujtosj(const std::string& text) { return ujtosj(text.c_str()); }
  const char* sjtouj(const std::string& text) { return sjtouj(text.c_str()); }

  char* sjtojis7(char* dst, const char* text, int kana);
  char* jis7tosj(char* dst, const char* text);
  char* ujtojis7(char* dst, const char* text, int kana);
  char* jis7touj(char* dst, const char* text);
  char* ujtosj(char* dst, const char* text);
  char* sjtouj(char* dst, const char* text);

  // The Shift-JIS to JIS conversion of header values, ready for
  // base64encoding: ASCII is written under ESC ( J so that it travels inside
  // the encoded words, half-width katakana under ESC ( I, and the output is
  // cut into segments of about 30 bytes, each closed by ESC ( B.
  const char* sjtojis7header(const char* text);

 private:
  const char* Keep(std::string text);
  static char* CopyOut(char* dst, const std::string& text, size_t limit);

  std::string buffer_;
};

// The same conversions on whole strings (every byte is converted, a NUL
// included), for callers that hold std::string.
std::string SjisToJis(const std::string& text, int kana);
std::string SjisToJisHeader(const std::string& text);
std::string JisToSjis(const std::string& text);
std::string JisToEuc(const std::string& text);
std::string EucToJis(const std::string& text, int kana);
std::string EucToSjis(const std::string& text);
std::string SjisToEuc(const std::string& text);
