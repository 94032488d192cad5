#include "mime/base64.h"

#include <cstring>

namespace {

const char kStandardAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The permuted alphabet of abnbase64encoding. It is fixed for good: the
// boundaries it produced are in mails already sent and in EML files, and
// abnbase64decoding must keep reading them. Never change it.
const char kPermutedAlphabet[] =
    "zyxwvutsrqponmlkjihgfedcba9876543210/+ZYXWVUTSRQPONMLKJIHGFEDCBA";

static_assert(sizeof(kStandardAlphabet) == 65 && sizeof(kPermutedAlphabet) == 65,
              "a Base64 alphabet has 64 characters");

struct DecodeTable {
  signed char value[256];
  explicit DecodeTable(const char* alphabet) {
    std::memset(value, 0, sizeof value);  // characters outside count as 0
    for (int i = 0; i < 64; ++i) value[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
  }
};

const DecodeTable& StandardTable() {
  static const DecodeTable table(kStandardAlphabet);
  return table;
}
const DecodeTable& PermutedTable() {
  static const DecodeTable table(kPermutedAlphabet);
  return table;
}

std::string Encode(const unsigned char* p, size_t n, const char* alphabet) {
  std::string out;
  out.reserve((n + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < n; i += 3) {
    unsigned v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
    out.push_back(alphabet[(v >> 18) & 63]);
    out.push_back(alphabet[(v >> 12) & 63]);
    out.push_back(alphabet[(v >> 6) & 63]);
    out.push_back(alphabet[v & 63]);
  }
  if (i < n) {
    unsigned v = p[i] << 16;
    if (i + 1 < n) v |= p[i + 1] << 8;
    out.push_back(alphabet[(v >> 18) & 63]);
    out.push_back(alphabet[(v >> 12) & 63]);
    out.push_back(i + 1 < n ? alphabet[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

// Groups of four characters (the last one padded with "="); the first "="
// ends the data, leaving one byte when it is the third character of its
// group and two when it is the fourth.
template <typename Sink>
void Decode(const char* text, size_t n, const DecodeTable& table, Sink&& sink) {
  for (size_t i = 0; i < n; i += 4) {
    char c[4];
    for (int k = 0; k < 4; ++k) c[k] = i + k < n ? text[i + k] : '=';
    if (c[0] == '=' || c[1] == '=') return;
    unsigned v = 0;
    for (int k = 0; k < 4; ++k) {
      unsigned char u = static_cast<unsigned char>(c[k]);
      v = (v << 6) | (c[k] == '=' ? 0 : static_cast<unsigned>(table.value[u]));
    }
    sink(static_cast<char>((v >> 16) & 0xFF));
    if (c[2] == '=') return;
    sink(static_cast<char>((v >> 8) & 0xFF));
    if (c[3] == '=') return;
    sink(static_cast<char>(v & 0xFF));
  }
}

long DecodeInto(char* dst, const char* text, const DecodeTable& table) {
  long written = 0;
  if (text != nullptr) {
    Decode(text, std::strlen(text), table, [&](char b) { dst[written++] = b; });
  }
  dst[written] = 0;
  return written;
}

}  // namespace

long base64decoding(char* dst, const char* base64) {
  return DecodeInto(dst, base64, StandardTable());
}

void abnbase64encoding(char* dst, const char* src) {
  std::string out;
  if (src != nullptr) {
    out = Encode(reinterpret_cast<const unsigned char*>(src), std::strlen(src), kPermutedAlphabet);
  }
  std::memcpy(dst, out.c_str(), out.size() + 1);
}

long abnbase64decoding(char* dst, const char* src) {
  return DecodeInto(dst, src, PermutedTable());
}

std::string Base64Encode(const std::string& bytes) {
  return Encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), kStandardAlphabet);
}

std::string Base64Decode(const std::string& text) {
  std::string out;
  out.reserve(text.size() / 4 * 3 + 3);
  Decode(text.data(), text.size(), StandardTable(), [&](char b) { out.push_back(b); });
  return out;
}
