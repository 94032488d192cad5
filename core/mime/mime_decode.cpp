/*
 * Parses a raw mail into a MimeFormatStruct tree and decodes transfer-encoded bodies. Decode
 * normalises line ends, splits header from body, unfolds and splits the header fields and copies a
 * few of them out. For multipart or message/rfc822 content it splits the body and recurses into
 * each part. All levels share one Context whose tooDeep flag, once set at kMaxDepth, makes every
 * enclosing level return 0. A result of 0 marks an irregular mail whose text is still kept.
 */
#include "mime/mime_decode.h"

#include <cstdlib>
#include <cstring>

#include "mime/base64.h"

namespace {

// Folds ASCII only; bytes of multibyte characters compare as they are.
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool EqualNoCase(const std::string& a, const char* b) {
  size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

// Returns the index of the first case-insensitive match at or after from, or npos; a from past the
// end searches an empty text.
size_t FindNoCase(const std::string& text, const char* pattern, size_t from = 0) {
  const char* hit = MimeDecodeTool::stristr(text.c_str() + (from < text.size() ? from : text.size()), pattern);
  // stristr stops at a NUL inside `text`; look on past it.
  while (hit == nullptr) {
    size_t nul = text.find('\0', from);
    if (nul == std::string::npos) return std::string::npos;
    from = nul + 1;
    hit = MimeDecodeTool::stristr(text.c_str() + from, pattern);
  }
  return static_cast<size_t>(hit - text.c_str());
}

bool ContainsNoCase(const std::string& text, const char* pattern) {
  return FindNoCase(text, pattern) != std::string::npos;
}

// Knuth-Morris-Pratt search, so that looking for a boundary costs time in
// proportion to the text whatever the boundary and the text are.
class Finder {
 public:
  // fail_[i] is the length of the longest proper prefix of the first i pattern bytes that is also
  // their suffix; for "abab" it is {0, 0, 0, 1, 2}.
  explicit Finder(const std::string& pattern) : pattern_(pattern), fail_(pattern.size() + 1, 0) {
    size_t k = 0;
    for (size_t i = 1; i < pattern_.size(); ++i) {
      while (k > 0 && pattern_[i] != pattern_[k]) k = fail_[k];
      if (pattern_[i] == pattern_[k]) ++k;
      fail_[i + 1] = k;
    }
  }
  size_t size() const { return pattern_.size(); }

  // First match starting in [from, to - size()], or npos.
  size_t Find(const std::string& text, size_t from, size_t to = std::string::npos) const {
    if (to > text.size()) to = text.size();
    if (pattern_.empty()) return from <= to ? from : std::string::npos;
    size_t k = 0;
    for (size_t i = from; i < to; ++i) {
      while (k > 0 && text[i] != pattern_[k]) k = fail_[k];
      if (text[i] == pattern_[k]) ++k;
      // k bytes have matched, ending at i, so the match starts at i + 1 - k and ends no later than
      // to.
      if (k == pattern_.size()) return i + 1 - k;
    }
    return std::string::npos;
  }

 private:
  std::string pattern_;
  std::vector<size_t> fail_;
};

// Names are compared whole, so a name with a blank before its colon does not match.
const MimeHeaderStruct* FirstField(const std::vector<MimeHeaderStruct>& headers, const char* name) {
  for (const MimeHeaderStruct& h : headers) {
    if (EqualNoCase(h.name, name)) return &h;
  }
  return nullptr;
}

// The value of boundary= in a parameter text: quoted up to the closing
// quote, or up to the next ";" with trailing blanks removed. False when
// there is none or its quote is not closed.
bool FindBoundary(const std::string& params, std::string& boundary) {
  size_t at = FindNoCase(params, "boundary=");
  if (at == std::string::npos) return false;
  // 9 is the length of "boundary="; e.g. `; boundary="a b"` gives `a b`, and `; Boundary=xyz ;
  // x=1` gives `xyz`.
  size_t pos = at + 9;
  if (pos < params.size() && params[pos] == '"') {
    size_t close = params.find('"', pos + 1);
    if (close == std::string::npos) return false;
    boundary = params.substr(pos + 1, close - pos - 1);
    return true;
  }
  size_t end = params.find(';', pos);
  if (end == std::string::npos) end = params.size();
  while (end > pos && (params[end - 1] == ' ' || params[end - 1] == '\t')) --end;
  boundary = params.substr(pos, end - pos);
  return true;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Soft line breaks are removed first, so an escape split by one still joins. Then "=3D" becomes
// "=", and an "=" not followed by two hex digits is kept as it is.
std::string DecodeQuotedPrintable(const std::string& text) {
  std::string joined;
  joined.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '=' && i + 2 < text.size() && text[i + 1] == '\r' && text[i + 2] == '\n') {
      i += 2;  // soft line break
    } else {
      joined.push_back(text[i]);
    }
  }
  std::string out;
  out.reserve(joined.size());
  for (size_t i = 0; i < joined.size(); ++i) {
    char c = joined[i];
    if (c == '=') {
      // An "=" with fewer than two bytes after it drops itself and what follows.
      if (i + 2 >= joined.size()) break;  // truncated escape ends the text
      int hi = HexValue(joined[i + 1]);
      int lo = HexValue(joined[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(c);
  }
  return out;
}

bool IsBase64Char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/' || c == '=';
}

}  // namespace

// ---------------------------------------------------------------------------

std::string DecodeMailBody(const std::string& text, int encoding) {
  // Encoding 1 is Base64, decoded after dropping every byte outside its alphabet, line breaks
  // included. 2 is quoted-printable, and any other value returns the text unchanged.
  if (encoding == 1) {
    std::string clean;
    clean.reserve(text.size());
    for (char c : text) {
      if (IsBase64Char(c)) clean.push_back(c);
    }
    return Base64Decode(clean);
  }
  if (encoding == 2) return DecodeQuotedPrintable(text);
  return text;
}

void DecodeMailBody(const char* text, int encoding, char* out, int& outLength) {
  DecodeMailBody(std::string(text ? text : ""), encoding, out, outLength);
}

// Copies the decoded bytes without a terminating NUL and sets outLength to their count; out must
// have room for all of them.
void DecodeMailBody(const std::string& text, int encoding, char* out, int& outLength) {
  std::string decoded = DecodeMailBody(text, encoding);
  std::memcpy(out, decoded.data(), decoded.size());
  outLength = static_cast<int>(decoded.size());
}

// ---------------------------------------------------------------------------

char* MimeDecodeTool::stristr(const char* text, const char* pattern) {
  if (text == nullptr || pattern == nullptr) return nullptr;
  // An empty pattern matches at the start of text.
  if (*pattern == 0) return const_cast<char*>(text);
  char first = Lower(*pattern);
  for (const char* t = text; *t; ++t) {
    if (Lower(*t) != first) continue;
    const char* a = t + 1;
    const char* b = pattern + 1;
    while (*a && *b && Lower(*a) == Lower(*b)) {
      ++a;
      ++b;
    }
    if (*b == 0) return const_cast<char*>(t);
    if (*a == 0) return nullptr;  // the rest of text is shorter than the pattern
  }
  return nullptr;
}

// The type keeps everything before the slash, including the blank after the header colon, and
// params keeps its leading ";". So " multipart/mixed; boundary=x" gives " multipart", "mixed" and
// "; boundary=x". Without a slash the whole value is the type.
void MimeDecodeTool::SplitContentType(std::string value, std::string& type, std::string& subtype,
                                      std::string& params) {
  size_t slash = value.find('/');
  if (slash == std::string::npos) {
    type = value;
    subtype.clear();
    params.clear();
    return;
  }
  type = value.substr(0, slash);
  size_t semi = value.find(';', slash + 1);
  if (semi == std::string::npos) {
    subtype = value.substr(slash + 1);
    params.clear();
  } else {
    subtype = value.substr(slash + 1, semi - slash - 1);
    params = value.substr(semi);
  }
}

void MimeDecodeTool::CopyMimeFormatStruct(MimeFormatStruct& to, MimeFormatStruct& from) {
  if (&to != &from) to = from;
}

// found is cleared first, then gets copies of every field with that name, matched
// case-insensitively, in header order.
void MimeDecodeTool::GetHeaderInfo(std::string name, std::vector<MimeHeaderStruct>& found,
                                   MimeFormatStruct& message) {
  found.clear();
  for (const MimeHeaderStruct& h : message.headers) {
    if (EqualNoCase(h.name, name.c_str())) found.push_back(h);
  }
}

// CR, LF, CR LF and LF CR each become one CR LF; a pair folds only when its two bytes differ, so
// "\r\r\n" gives two line ends.
std::string MimeDecodeTool::CrLfConv(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 32);
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      char other = c == '\r' ? '\n' : '\r';
      if (i + 1 < text.size() && text[i + 1] == other) ++i;
      out += "\r\n";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// The header keeps the CR LF of its last line, and the body starts after the empty line. Without
// an empty line the whole text is the body, and a text starting with CR LF has no header. A body
// not ending in LF gets a CR LF.
void MimeDecodeTool::SplitHeaderBody(const std::string& text, std::string& header,
                                     std::string& body) {
  header.clear();
  size_t empty = text.find("\r\n\r\n");
  if (text.find("\r\n") == std::string::npos || empty == std::string::npos) {
    body = text;
    return;
  }
  if (text.compare(0, 2, "\r\n") == 0) {
    body = text.substr(2);  // no header; an empty line exists further on
    return;
  }
  header = text.substr(0, empty + 2);
  body = text.substr(empty + 4);
  if (!body.empty() && body.back() != '\n') body += "\r\n";
}

// Fields are appended without clearing headers; each keeps its name as written and its value with
// the blank after the colon. A line without ":" is kept whole as a name and makes the result 0, as
// does a CR or LF left inside a line.
int MimeDecodeTool::SplitMailHeader(const std::string& header,
                                    std::vector<MimeHeaderStruct>& headers) {
  // Unfold (RFC 5322, section 2.2.3), dropping the one white-space
  // character as well, so that folded encoded words join.
  std::string unfolded;
  unfolded.reserve(header.size());
  for (size_t i = 0; i < header.size(); ++i) {
    if (header[i] == '\r' && i + 2 < header.size() && header[i + 1] == '\n' &&
        (header[i + 2] == ' ' || header[i + 2] == '\t')) {
      i += 2;
      continue;
    }
    unfolded.push_back(header[i]);
  }

  int result = 1;
  size_t pos = 0;
  while (pos < unfolded.size()) {
    size_t end = unfolded.find("\r\n", pos);
    if (end == std::string::npos) end = unfolded.size();
    std::string line = unfolded.substr(pos, end - pos);
    pos = end + 2;
    if (line.empty()) continue;
    if (line.find('\r') != std::string::npos || line.find('\n') != std::string::npos) result = 0;
    MimeHeaderStruct field;
    size_t colon = line.find(':');
    if (colon == std::string::npos) {
      field.name = line;
      result = 0;
    } else {
      field.name = line.substr(0, colon);
      field.value = line.substr(colon + 1);
    }
    headers.push_back(std::move(field));
  }
  return result;
}

int MimeDecodeTool::SplitMailBody(const std::string& body, std::vector<std::string>& parts,
                                  const std::string& boundary) {
  parts.clear();
  // The added CR LF lets a delimiter on the very first line match, since every delimiter is
  // searched for together with the line end before it.
  const std::string text = "\r\n" + body;
  const Finder delimiter("\r\n--" + boundary + "\r\n");
  const Finder close("\r\n--" + boundary + "--\r\n");

  // A preamble before the first delimiter and anything after the closing one are dropped. Without
  // either delimiter nothing is split and 0 is returned.
  size_t first = delimiter.Find(text, 0);
  if (first == std::string::npos) return 0;
  size_t pos = first + delimiter.size();
  // The CR LF ending a delimiter line may also begin the next one (an empty
  // part), hence the searches from pos - 2.
  size_t closeAt = close.Find(text, pos - 2);
  if (closeAt == std::string::npos) return 0;

  for (;;) {
    size_t next = delimiter.Find(text, pos - 2, closeAt + delimiter.size());
    bool last = next == std::string::npos || next >= closeAt;
    size_t end = last ? closeAt : next;
    // Each part gets back the CR LF that the delimiter took from its last line, and an empty part
    // becomes just CR LF; e.g. body "--b\r\nA\r\n--b--\r\n" yields the one part "A\r\n".
    parts.push_back((end > pos ? text.substr(pos, end - pos) : std::string()) + "\r\n");
    if (last) break;
    pos = next + delimiter.size();
  }
  return 1;
}

// Each top-level call starts with a fresh Context, so a too-deep flag from an earlier mail cannot
// carry over.
int MimeDecodeTool::MimeDecode(std::string text, MimeFormatStruct& out) {
  Context context;
  return Decode(text, out, 0, context);
}

int MimeDecodeTool::Decode(const std::string& raw, MimeFormatStruct& out, int depth,
                           Context& context) {
  // out is reset so a reused struct keeps nothing from before; parts are later decoded in place
  // the same way.
  out = MimeFormatStruct();
  int result = 1;

  std::string header, body;
  SplitHeaderBody(CrLfConv(raw), header, body);
  if (!SplitMailHeader(header, out.headers)) result = 0;

  if (const MimeHeaderStruct* h = FirstField(out.headers, "content-disposition")) {
    out.contentDispositionName = h->name;
    out.contentDispositionValue = h->value;
  }
  if (const MimeHeaderStruct* h = FirstField(out.headers, "mime-version")) {
    // atol keeps only the integer part, so "1.0" is stored as 1.
    out.mimeVersion = static_cast<double>(std::atol(h->value.c_str()));
  }
  if (const MimeHeaderStruct* h = FirstField(out.headers, "content-transfer-encoding")) {
    out.transferEncodingName = h->name;
    out.transferEncodingValue = h->value;
  }
  const MimeHeaderStruct* contentType = FirstField(out.headers, "content-type");
  // Here and for every single-part type below, the body is stored still transfer-encoded.
  if (contentType == nullptr) {
    out.body = std::move(body);
    return result;
  }
  out.contentTypeName = contentType->name;
  out.contentTypeValue = contentType->value;

  std::string type, subtype, params;
  SplitContentType(out.contentTypeValue, type, subtype, params);
  bool multipart = ContainsNoCase(type, "multipart");
  bool enclosed = !multipart && ContainsNoCase(type, "message") && ContainsNoCase(subtype, "rfc822");
  if (!multipart && !enclosed) {
    out.body = std::move(body);
    return result;
  }
  if (depth >= kMaxDepth) {
    // Deeper than any real mail: keep the text, report the irregularity.
    context.tooDeep = true;
    out.body = std::move(body);
    return 0;
  }

  if (enclosed) {
    MimeFormatStruct child;
    // Only the child's tooDeep flag reaches the result; other irregularities inside an enclosed
    // message do not make this level return 0.
    Decode(body, child, depth + 1, context);
    out.parts.push_back(std::move(child));
    out.isMultipart = 1;
    return context.tooDeep ? 0 : result;
  }

  std::string boundary;
  std::vector<std::string> texts;
  // A multipart without a usable boundary, or whose body lacks the delimiters, keeps its body
  // whole and returns 0.
  if (!FindBoundary(params, boundary)) {
    out.body = std::move(body);
    return 0;
  }
  out.boundary = boundary;
  if (!SplitMailBody(body, texts, boundary)) {
    out.body = std::move(body);
    return 0;
  }
  std::string().swap(body);  // the parts hold the text now
  out.parts.resize(texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    // An irregular part makes the result 0, but the remaining parts are still decoded.
    if (!Decode(texts[i], out.parts[i], depth + 1, context)) result = 0;
    std::string().swap(texts[i]);
  }
  out.isMultipart = 1;
  return context.tooDeep ? 0 : result;
}
