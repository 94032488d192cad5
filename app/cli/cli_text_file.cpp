// Text files named on the command line: UTF-8 or CP932, read into Shift-JIS.
#include <cstdio>

#include "cli/cli_command.h"
#include "platform/file_system.h"
#include "platform/text_codec.h"

namespace {

// The length of the UTF-8 sequence at s[i], or 0 when it is not a valid one
// (overlong forms, surrogates and values beyond U+10FFFF included).
size_t Utf8SequenceLength(const std::string& s, size_t i, unsigned* code) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  size_t len;
  unsigned min;
  if (c < 0x80) {
    *code = c;
    return 1;
  } else if ((c & 0xE0) == 0xC0) {
    len = 2, min = 0x80, *code = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3, min = 0x800, *code = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4, min = 0x10000, *code = c & 0x07;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    const unsigned char t = static_cast<unsigned char>(s[i + k]);
    if ((t & 0xC0) != 0x80) return 0;
    *code = (*code << 6) | (t & 0x3F);
  }
  if (*code < min || *code > 0x10FFFF || (*code >= 0xD800 && *code <= 0xDFFF)) return 0;
  return len;
}

// True when every byte of `s` belongs to a valid UTF-8 sequence and at least
// one is outside ASCII (pure ASCII reads the same either way).
bool LooksLikeUtf8(const std::string& s) {
  bool wide = false;
  unsigned code;
  for (size_t i = 0; i < s.size();) {
    size_t n = Utf8SequenceLength(s, i, &code);
    if (n == 0) return false;
    wide = wide || n > 1;
    i += n;
  }
  return wide;
}

}  // namespace

int CliReadTextFile(const std::string& sjis_path, std::string* sjis, std::string* error) {
  std::string bytes;
  if (ReadWholeFile(sjis_path.c_str(), &bytes) != 0) {
    *error = "ファイルを読み込めません：" + sjis_path;
    return -1;
  }
  bool utf8 = false;
  if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    bytes.erase(0, 3);
    utf8 = true;
  } else {
    utf8 = LooksLikeUtf8(bytes);
  }
  if (!utf8) {
    *sjis = bytes;  // CP932 already: the program's own encoding
    return 0;
  }
  if (SjisFromUtf8Strict(bytes, sjis)) return 0;
  // Name the first character that Shift-JIS cannot hold, with its line.
  int line = 1;
  unsigned code = 0;
  for (size_t i = 0; i < bytes.size();) {
    size_t n = Utf8SequenceLength(bytes, i, &code);
    if (n == 0) n = 1;
    std::string one;
    if (!SjisFromUtf8Strict(bytes.substr(i, n), &one)) break;
    if (bytes[i] == '\n') ++line;
    i += n;
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "%d行目の文字 U+%04X", line, code);
  *error = sjis_path + " の" + buf + " はShift-JISで表せません";
  return -2;
}
