/*
 * Converts header text between Shift_JIS or JIS and RFC 2047 encoded words of the form
 * "=?ISO-2022-JP?B?...?=". EncodeWords walks JIS text: each escape back to ASCII is dropped, each
 * run opened by another escape becomes one Base64 word, and other bytes are copied, with a fold
 * inserted after each word. DecodeHeaderWords finds words case-insensitively, decodes their B or Q
 * payload, keeps the text between them and converts the whole to Shift_JIS. The char-buffer
 * functions wrap the string ones and copy the result with its terminator into the caller's buffer.
 */
#include "mime/mime_header.h"

#include <cstring>

#include "mime/base64.h"
#include "mime/kcode.h"

namespace {

const char kWordOpen[] = "=?ISO-2022-JP?B?";
const char kWordClose[] = "?=";
const char kFold[] = "\r\n\t";

// ESC ( B, the JIS switch back to ASCII.
bool IsAsciiEscape(const std::string& s, size_t i) {
  return i + 2 < s.size() && s[i] == 0x1B && s[i + 1] == '(' && s[i + 2] == 'B';
}
// Any other ESC $ or ESC ( sequence starts a run that is encoded as one word.
bool OpensWord(const std::string& s, size_t i) {
  return i + 1 < s.size() && s[i] == 0x1B && (s[i + 1] == '$' || s[i + 1] == '(') &&
         !IsAsciiEscape(s, i);
}

// Appends the encoded form of `jis` to `out`, stopping before a piece that
// would make `out` longer than `limit` (when `limit` is not npos).
void EncodeWords(const std::string& jis, std::string& out, size_t limit) {
  bool foldPending = false;
  size_t i = 0;
  while (i < jis.size()) {
    if (IsAsciiEscape(jis, i)) {
      i += 3;
      continue;
    }
    std::string piece;
    size_t next;
    if (OpensWord(jis, i)) {
      // The search starts after the opening escape. A run with no closing ESC ( B extends to the
      // end, and the word's Base64 covers the run from its opening escape through that closing
      // escape.
      size_t end = jis.find("\x1B(B", i + 2);
      next = end == std::string::npos ? jis.size() : end + 3;
      piece = kWordOpen + Base64Encode(jis.substr(i, next - i)) + kWordClose;
    } else {
      next = i + 1;
      piece.assign(1, jis[i]);
    }
    // Counts the 3 bytes of the fold that would precede this piece.
    size_t extra = piece.size() + (foldPending ? 3 : 0);
    // The first piece that would pass the limit ends the output; no later piece is tried.
    if (limit != std::string::npos && out.size() + extra > limit) return;
    if (foldPending) out += kFold;
    out += piece;
    // RFC 2047 words are separated from what follows by folding white
    // space; the decoders of this system remove it again when unfolding.
    foldPending = piece.size() > 1;
    i = next;
  }
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// RFC 2047, section 4.2: "=XX" is a byte, "_" a space.
std::string DecodeQ(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '=' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
      i += 2;
    } else if (c == '_') {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

size_t FindNoCase(const std::string& text, const char* pattern, size_t from) {
  size_t m = std::strlen(pattern);
  if (text.size() < m) return std::string::npos;
  for (size_t i = from; i + m <= text.size(); ++i) {
    size_t k = 0;
    while (k < m && Lower(text[i + k]) == Lower(pattern[k])) ++k;
    if (k == m) return i;
  }
  return std::string::npos;
}

}  // namespace

std::string EncodeHeaderWords(const std::string& jisText) {
  std::string out;
  EncodeWords(jisText, out, std::string::npos);
  return out;
}

void base64encoding(char* dst, const char* jisText) {
  std::string jis = jisText ? jisText : "";
  std::string out;
  // Output stops before it would exceed three times the input length plus 99 bytes.
  EncodeWords(jis, out, 3 * jis.size() + 99);
  std::memcpy(dst, out.c_str(), out.size() + 1);
}

std::string EncodeHeaderValue(const char* sjisValue) {
  if (sjisValue == nullptr) return std::string();
  bool eightBit = false;
  for (const char* p = sjisValue; *p; ++p) {
    if (static_cast<unsigned char>(*p) & 0x80) {
      eightBit = true;
      break;
    }
  }
  // Text without any byte of the high bit set is returned unchanged.
  if (!eightBit) return sjisValue;
  return EncodeHeaderWords(SjisToJisHeader(sjisValue));
}

std::string DecodeHeaderWords(const std::string& header) {
  static const char kIntro[] = "=?iso-2022-jp?";
  const size_t introLength = sizeof kIntro - 1;
  std::string jis;
  jis.reserve(header.size());
  size_t pos = 0;
  while (pos < header.size()) {
    size_t start = FindNoCase(header, kIntro, pos);
    if (start == std::string::npos) break;
    jis.append(header, pos, start - pos);
    size_t kind = start + introLength;
    size_t close = std::string::npos;
    bool b = false;
    // The letter after the charset must be B or Q, of any case, followed by "?"; otherwise `close`
    // stays npos and the text is treated as malformed.
    if (kind + 1 < header.size() && header[kind + 1] == '?') {
      char k = Lower(header[kind]);
      if (k == 'b' || k == 'q') {
        b = k == 'b';
        close = header.find("?=", kind + 2);
      }
    }
    if (close == std::string::npos) {
      pos = start;  // malformed: the rest stays as written
      break;
    }
    std::string payload = header.substr(kind + 2, close - (kind + 2));
    jis += b ? Base64Decode(payload) : DecodeQ(payload);
    pos = close + 2;
  }
  if (pos < header.size()) jis.append(header, pos, std::string::npos);
  // Text outside the words and the decoded payloads are joined and converted together.
  return JisToSjis(jis);
}

void MIMEbase64decoding(char* dst, const char* header) {
  std::string out = DecodeHeaderWords(header ? header : "");
  std::memcpy(dst, out.c_str(), out.size() + 1);
}
