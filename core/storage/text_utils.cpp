/*
 * Shift-JIS string helpers that walk text one character at a time with SjisCharLength, so a trail
 * byte is never taken for an ASCII letter, a separator or the start of a match. FindSjis is the
 * shared search. The replacement loop of vel_format_string4mail and the three searches call it
 * after SjisToLower, FoldCaseWide or full-width conversion has brought both sides to one form. The
 * other functions each make a single pass over their input and share no state.
 */
#include "storage/text_utils.h"

#include <cstring>

#include "storage/kana_convert.h"
#include "storage/sjis_char.h"

namespace {

bool StartsWithAt(const std::string& text, size_t pos, const std::string& pattern) {
  return text.compare(pos, pattern.size(), pattern) == 0;
}

// Full-width Ａ-Ｚ (0x8260-0x8279) to ａ-ｚ (0x8281-0x829A), ASCII letters to
// lower case.
std::string FoldCaseWide(const std::string& text) {
  std::string out = text;
  // Stepping by SjisCharLength keeps i on character boundaries, so the byte after a lead is only
  // ever examined as a trail.
  for (size_t i = 0; i < out.size();) {
    unsigned char c = static_cast<unsigned char>(out[i]);
    size_t n = SjisCharLength(out.data() + i, out.data() + out.size());
    if (n == 2) {
      unsigned char t = static_cast<unsigned char>(out[i + 1]);
      // Example: Ａ is 0x82 0x60 and becomes 0x82 0x81, which is ａ. Other double-byte characters
      // pass through unchanged.
      if (c == 0x82 && t >= 0x60 && t <= 0x79) out[i + 1] = static_cast<char>(t + 0x21);
    } else if (c >= 'A' && c <= 'Z') {
      out[i] = static_cast<char>(c + 0x20);
    }
    i += n;
  }
  return out;
}

}  // namespace

size_t FindSjis(const std::string& text, const std::string& pattern, size_t from) {
  // An empty pattern matches at from itself, so a caller that loops on the result must skip empty
  // patterns or it will never advance.
  if (pattern.empty()) return from <= text.size() ? from : std::string::npos;
  const char* end = text.data() + text.size();
  for (size_t i = from; i < text.size();) {
    // Once fewer bytes remain than the pattern holds, no match is possible; this check also keeps
    // compare inside the string.
    if (text.size() - i < pattern.size()) break;
    if (StartsWithAt(text, i, pattern)) return i;
    // Advancing by whole characters is what stops a match from starting on a trail byte, such as
    // the backslash trail of 表.
    i += SjisCharLength(text.data() + i, end);
  }
  return std::string::npos;
}

std::string SjisToLower(const std::string& text) {
  std::string out = text;
  for (size_t i = 0; i < out.size();) {
    size_t n = SjisCharLength(out.data() + i, out.data() + out.size());
    // Only single-byte characters are lowered, so ア (0x83 0x41) keeps its 'A' trail. The length
    // never changes, and velstristr relies on that.
    if (n == 1 && out[i] >= 'A' && out[i] <= 'Z') out[i] = static_cast<char>(out[i] + 0x20);
    i += n;
  }
  return out;
}

std::string CrLfConverter(std::string text) {
  std::string out;
  // The extra eighth is headroom for the CR that each lone LF gains.
  out.reserve(text.size() + text.size() / 8);
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c != '\r' && c != '\n') {
      out.push_back(c);
      continue;
    }
    // A CR LF or LF CR pair is one break; a lone CR or LF is one too.
    char other = c == '\r' ? '\n' : '\r';
    // Consuming the partner byte makes "\n\r\n" count as two breaks: an LF CR pair, then a lone
    // LF.
    if (i + 1 < text.size() && text[i + 1] == other) ++i;
    out += "\r\n";
  }
  return out;
}

void vel_format_string4mail(std::string in, std::string& out, const CodeConvertStruct* table) {
  out.clear();
  if (in.empty()) return;
  // Kana widening runs first, so any `from` in the table must be written in full-width kana.
  out = vel_han2zen_sjis_kana(in);
  if (table == nullptr) return;
  // Rows run in order, and each row sees the output of the rows before it.
  for (const CodeConvertStruct* row = table; row->from != nullptr; ++row) {
    std::string from = row->from;
    // Skipping an empty `from` avoids an endless loop, since FindSjis would keep returning pos.
    if (from.empty()) continue;
    std::string to = row->to != nullptr ? row->to : "";
    std::string replaced;
    size_t pos = 0;
    for (;;) {
      size_t hit = FindSjis(out, from, pos);
      if (hit == std::string::npos) break;
      replaced.append(out, pos, hit - pos);
      replaced += to;
      // The search resumes after the matched text, so a `to` that contains `from` is not replaced
      // again within the same row.
      pos = hit + from.size();
    }
    replaced.append(out, pos, std::string::npos);
    out.swap(replaced);
  }
}

void vel_format_codenumber(std::string in, std::string& out) {
  out.clear();
  const char* end = in.data() + in.size();
  for (size_t i = 0; i < in.size();) {
    size_t n = SjisCharLength(in.data() + i, end);
    char c = in[i];
    if (n == 1 && c >= '0' && c <= '9') {
      out.push_back(c);
    } else if (n == 1 && c == '-' && (out.empty() || out.back() != '-')) {
      out.push_back(c);
    }
    i += n;
  }
  if (!out.empty() && out.back() == '-') out.pop_back();
}

int SplitString(std::string text, std::vector<std::string>& out, std::string separators,
                char quote) {
  out.clear();
  const char* end = text.data() + text.size();
  // A NUL byte is never a separator, even when separators contains one.
  auto isSeparator = [&](size_t i) {
    return text[i] != '\0' && separators.find(text[i]) != std::string::npos;
  };
  size_t pos = 0;
  while (pos < text.size()) {
    std::string token;
    size_t i = pos;
    if (quote != '\0' && text[i] == quote) {
      ++i;
      while (i < text.size()) {
        if (text[i] == quote) {
          if (i + 1 < text.size() && text[i + 1] == quote) {
            token.push_back(quote);
            i += 2;
            continue;
          }
          // A quote closes the token only at the end of the text or just before a separator. In
          // that case i is left on the separator.
          if (i + 1 == text.size() || isSeparator(i + 1)) {
            ++i;
            break;
          }
          token.push_back(quote);  // a stray quote inside the token
          ++i;
          continue;
        }
        size_t n = SjisCharLength(text.data() + i, end);
        token.append(text, i, n);
        i += n;
      }
    } else {
      while (i < text.size() && !isSeparator(i)) {
        size_t n = SjisCharLength(text.data() + i, end);
        token.append(text, i, n);
        i += n;
      }
    }
    out.push_back(std::move(token));
    // Ending here, without stepping past a separator, is why "a,b," yields no empty third token.
    if (i >= text.size()) break;
    pos = i + 1;  // past the separator; nothing follows a final one
  }
  return static_cast<int>(out.size());
}

char* velstristr(const char* text, const char* pattern) {
  if (text == nullptr || pattern == nullptr) return nullptr;
  // SjisToLower keeps byte lengths, so an offset in the lowered copy is the same offset in text.
  std::string t = SjisToLower(text);
  std::string p = SjisToLower(pattern);
  size_t hit = FindSjis(t, p);
  return hit == std::string::npos ? nullptr : const_cast<char*>(text) + hit;
}

int velstrhzstr(const char* text, const char* pattern) {
  if (text == nullptr || pattern == nullptr) return 0;
  std::string t = vel_han2zen_sjis_all(std::string(text));
  std::string p = vel_han2zen_sjis_all(std::string(pattern));
  return FindSjis(t, p) != std::string::npos ? 1 : 0;
}

int velstrhzistr(const char* text, const char* pattern) {
  if (text == nullptr || pattern == nullptr) return 0;
  // Widening comes before folding, so half-width letters have become Ａ-Ｚ by the time FoldCaseWide
  // lowers them.
  std::string t = FoldCaseWide(vel_han2zen_sjis_all(std::string(text)));
  std::string p = FoldCaseWide(vel_han2zen_sjis_all(std::string(pattern)));
  return FindSjis(t, p) != std::string::npos ? 1 : 0;
}

char* strncpy_mb(char* out, const char* in, unsigned n) {
  if (out == nullptr) return out;
  unsigned i = 0;
  if (in != nullptr) {
    while (i < n && in[i] != '\0') {
      unsigned char c = static_cast<unsigned char>(in[i]);
      if (IsSjisLead(c)) {
        // i + 2 > n is tested first, so in[i + 1] is read only when the pair would fit. Example:
        // with "ab漢字" and n 5, bytes 0-3 hold a, b and 漢; 字 would need bytes 4-5, so copying
        // stops.
        if (i + 2 > n || !IsSjisTrail(static_cast<unsigned char>(in[i + 1]))) break;
        out[i] = in[i];
        out[i + 1] = in[i + 1];
        i += 2;
      } else {
        out[i] = in[i];
        ++i;
      }
    }
  }
  if (i < n) std::memset(out + i, 0, n - i);
  return out;
}

void* velmemmem(const void* data, unsigned size, const void* pattern, unsigned patternSize) {
  if (data == nullptr) return nullptr;
  if (patternSize == 0) return const_cast<void*>(data);
  // Rejecting patternSize > size here keeps size - patternSize below from wrapping around as an
  // unsigned value.
  if (pattern == nullptr || patternSize > size) return nullptr;
  const unsigned char* d = static_cast<const unsigned char*>(data);
  const unsigned char* p = static_cast<const unsigned char*>(pattern);
  const unsigned char* last = d + (size - patternSize);
  for (const unsigned char* s = d; s <= last; ++s) {
    // memchr jumps to the next byte equal to the pattern's first byte, and only starts at or
    // before last are searched. The loop's ++s then moves past a candidate whose full comparison
    // failed.
    s = static_cast<const unsigned char*>(std::memchr(s, p[0], last - s + 1));
    if (s == nullptr) return nullptr;
    if (std::memcmp(s, p, patternSize) == 0) return const_cast<unsigned char*>(s);
  }
  return nullptr;
}
