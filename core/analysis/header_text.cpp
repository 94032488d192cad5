/*
 * Normalises and takes apart RFC 5322 header values as plain bytes. ReformatHeaderValue and
 * RemoveQuotedAndEncoded each walk a value left to right with a ValueScanner, which tells them
 * where a quoted string, encoded word or comment ends. CutDownAddress chains the two before it
 * looks for brackets. ParseHeaderLines turns a raw block into name/value pairs that
 * FindBracketedField searches by name. The case helpers fold only ASCII A–Z, so bytes of 0x80 and
 * above compare exactly, which ContainsNoCaseSjis relies on.
 */
#include "analysis/header_text.h"

#include <cstring>

namespace analysis {
namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Shift-JIS lead byte ranges; the trail ranges below include printable ASCII such as 'U' (0x55),
// so a trail byte can look like a letter.
bool IsLead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
bool IsTrail(unsigned char c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC); }

// Walks a header value and tells the pieces apart: quoted strings, encoded
// words, comments and plain bytes. The search for the "?=" that closes an
// encoded word is remembered, so a value full of unclosed "=?" stays linear.
class ValueScanner {
 public:
  explicit ValueScanner(const std::string& v) : v_(v) {}

  // End (one past) of the quoted string that starts at `i` ('"'); a string
  // left open runs to the end.
  size_t QuotedEnd(size_t i) const {
    // A backslash and the byte after it are taken as a pair, so \" does not close the string; a
    // backslash as the very last byte is an ordinary byte.
    size_t j = i + 1;
    while (j < v_.size()) {
      if (v_[j] == '\\' && j + 1 < v_.size()) {
        j += 2;
        continue;
      }
      if (v_[j] == '"') return j + 1;
      ++j;
    }
    return v_.size();
  }

  // End (one past) of the encoded word "=?charset?e?text?=" that starts at
  // `i`, or 0 when the bytes there do not form one (RFC 2047 section 2).
  size_t EncodedWordEnd(size_t i) {
    // Example "=?x?B?ab c": the charset is "x", the encoding is "B" and the text starts at index
    // 6, but no "?=" follows, so 0 is returned and the caller copies the '=' as a plain byte.
    if (i + 1 >= v_.size() || v_[i] != '=' || v_[i + 1] != '?') return 0;
    size_t j = i + 2;
    // charset: at least one byte, up to the next '?', no blanks
    size_t charset = j;
    while (j < v_.size() && v_[j] != '?' && v_[j] != ' ' && v_[j] != '\t') ++j;
    if (j == charset || j >= v_.size() || v_[j] != '?') return 0;
    // encoding: one byte and '?'
    if (j + 2 >= v_.size() || v_[j + 2] != '?') return 0;
    size_t text = j + 3;
    size_t close = FindClose(text);
    if (close == std::string::npos) return 0;
    return close + 2;
  }

  // End (one past) of the comment that starts at `i` ('('); no nesting.
  size_t CommentEnd(size_t i) const {
    // The first ')' closes, so in "a(b(c)d)e" the comment ends after "c)" and "d)e" stays as
    // ordinary text.
    size_t j = v_.find(')', i + 1);
    return j == std::string::npos ? v_.size() : j + 1;
  }

 private:
  size_t FindClose(size_t from) {
    // A cached hit answers any later search that starts at or before it, and a cached npos means
    // no "?=" remains. Both callers only move forward, so a value full of unclosed "=?" is
    // searched to its end once.
    if (close_cached_ && (close_ == std::string::npos || close_ >= from)) return close_;
    close_ = v_.find("?=", from);
    close_cached_ = true;
    return close_;
  }

  const std::string& v_;
  size_t close_ = 0;
  bool close_cached_ = false;
};

}  // namespace

std::string ReformatHeaderValue(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  ValueScanner scan(value);
  size_t i = 0;
  // The order of the tests matters: a '(' or blank inside a quoted string or encoded word is
  // consumed with that piece before the comment and blank branches can see it.
  while (i < value.size()) {
    char c = value[i];
    if (c == '"') {
      size_t end = scan.QuotedEnd(i);
      out.append(value, i, end - i);
      i = end;
    } else if (c == '=' && i + 1 < value.size() && value[i + 1] == '?') {
      size_t end = scan.EncodedWordEnd(i);
      if (end == 0) {
        out += c;
        ++i;
      } else {
        out.append(value, i, end - i);
        i = end;
      }
    } else if (c == '(') {
      i = scan.CommentEnd(i);
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++i;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

std::string RemoveQuotedAndEncoded(const std::string& value) {
  std::string out;
  out.reserve(value.size());
  ValueScanner scan(value);
  size_t i = 0;
  while (i < value.size()) {
    char c = value[i];
    if (c == '"') {
      i = scan.QuotedEnd(i);
    } else if (c == '=' && i + 1 < value.size() && value[i + 1] == '?') {
      size_t end = scan.EncodedWordEnd(i);
      if (end == 0) {
        out += c;
        ++i;
      } else {
        i = end;
      }
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

bool CutDownBracketed(const std::string& value, std::string& id) {
  size_t open = value.find('<');
  if (open == std::string::npos) return false;
  size_t close = value.find('>', open + 1);
  if (close == std::string::npos) return false;
  id = value.substr(open + 1, close - open - 1);
  return true;
}

bool CutDownLastBracketed(const std::string& value, std::string& id) {
  size_t close = value.rfind('>');
  // Testing close == 0 keeps close - 1 from wrapping; " >a<" fails because no '<' comes before its
  // only '>'.
  if (close == std::string::npos || close == 0) return false;
  size_t open = value.rfind('<', close - 1);
  if (open == std::string::npos) return false;
  id = value.substr(open + 1, close - open - 1);
  return true;
}

std::string CutDownAddress(const std::string& value) {
  std::string v = RemoveQuotedAndEncoded(ReformatHeaderValue(value));
  size_t open = v.find('<');
  if (open != std::string::npos) {
    size_t close = v.find('>', open + 1);
    return v.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
  }
  size_t comma = v.find(',');
  // Without brackets the first list member is taken; a value with no comma is returned whole.
  return comma == std::string::npos ? v : v.substr(0, comma);
}

std::vector<HeaderLine> ParseHeaderLines(const std::string& text) {
  std::vector<HeaderLine> fields;
  bool started = false;
  bool have_current = false;  // the last line was a field that may continue
  size_t i = 0;
  while (i < text.size()) {
    size_t end = i;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    size_t next = end;
    // CR LF counts as one line end, and a lone CR or LF counts as one too; on an unterminated last
    // line, next stays at the text size.
    if (next < text.size()) next += (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1;

    if (end == i) {  // an empty line
      if (started) break;
      i = next;
      continue;
    }
    started = true;
    char first = text[i];
    if (first == ' ' || first == '\t') {
      if (have_current) fields.back().value.append(text, i + 1, end - i - 1);
    } else {
      const void* hit = std::memchr(text.data() + i, ':', end - i);
      if (hit == nullptr) {
        have_current = false;
      } else {
        size_t colon = static_cast<const char*>(hit) - text.data();
        size_t name_end = colon;
        // obsolete syntax allows blanks before the colon (RFC 5322 section 4.5)
        while (name_end > i && (text[name_end - 1] == ' ' || text[name_end - 1] == '\t')) --name_end;
        fields.push_back(HeaderLine{text.substr(i, name_end - i), text.substr(colon + 1, end - colon - 1)});
        have_current = true;
      }
    }
    i = next;
  }
  return fields;
}

size_t FindNoCase(const std::string& text, const char* pattern, size_t from) {
  size_t m = std::strlen(pattern);
  if (from > text.size()) return std::string::npos;
  if (m == 0) return from;
  for (size_t i = from; i + m <= text.size(); ++i) {
    size_t k = 0;
    while (k < m && LowerAscii(text[i + k]) == LowerAscii(pattern[k])) ++k;
    if (k == m) return i;
  }
  return std::string::npos;
}

bool ParameterValue(const std::string& value, const char* key, std::string& out) {
  size_t at = FindNoCase(value, key);
  if (at == std::string::npos) return false;
  size_t start = at + std::strlen(key);
  if (start < value.size() && value[start] == '"') {
    size_t close = value.find('"', start + 1);
    out = value.substr(start + 1, close == std::string::npos ? std::string::npos : close - start - 1);
    return true;
  }
  size_t semi = value.find(';', start);
  size_t end = semi == std::string::npos ? value.size() : semi;
  while (end > start && (value[end - 1] == ' ' || value[end - 1] == '\t')) --end;
  out = value.substr(start, end - start);
  return true;
}

bool EqualsNoCase(const std::string& a, const char* b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

bool StartsWithNoCase(const std::string& text, const char* prefix) {
  size_t n = std::strlen(prefix);
  if (text.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (LowerAscii(text[i]) != LowerAscii(prefix[i])) return false;
  }
  return true;
}

bool FindBracketedField(const std::vector<HeaderLine>& fields, const char* name, std::string& id) {
  for (const HeaderLine& f : fields) {
    // A field with the right name but no "<...>" does not end the search, so a later field of the
    // same name can still match.
    if (EqualsNoCase(f.name, name) && CutDownBracketed(f.value, id)) return true;
  }
  return false;
}

bool ContainsNoCaseSjis(const std::string& text, const char* pattern) {
  size_t m = std::strlen(pattern);
  if (m == 0) return true;
  size_t n = text.size();
  size_t i = 0;
  while (i + m <= n) {
    size_t k = 0;
    while (k < m && LowerAscii(text[i + k]) == LowerAscii(pattern[k])) ++k;
    if (k == m) return true;
    unsigned char c = static_cast<unsigned char>(text[i]);
    // On a mismatch, a lead byte followed by a trail byte is stepped over as one character, so a
    // match never starts on a trail byte. A lead byte at the end, or one followed by a non-trail
    // byte, moves on by one.
    i += (IsLead(c) && i + 1 < n && IsTrail(static_cast<unsigned char>(text[i + 1]))) ? 2 : 1;
  }
  return false;
}

}  // namespace analysis
