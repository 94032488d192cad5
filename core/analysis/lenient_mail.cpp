#include "analysis/lenient_mail.h"

#include <cstring>

#include "mime/mime_decode.h"

namespace analysis {
namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = LowerAscii(c);
  return out;
}

std::string_view Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

// One line of `text` from `pos`: [pos, end) without its LF; `next` after it.
struct Line {
  size_t begin, end, next;
};

Line LineAt(std::string_view text, size_t pos) {
  const void* hit = std::memchr(text.data() + pos, '\n', text.size() - pos);
  size_t end = hit == nullptr ? text.size() : static_cast<const char*>(hit) - text.data();
  return Line{pos, end, hit == nullptr ? text.size() : end + 1};
}

// The length of the field name at the start of `line` when it is a header
// field ("name:" or the obsolete "name :"), else 0.
size_t FieldNameEnd(std::string_view line, size_t* colon) {
  size_t i = 0;
  while (i < line.size() && line[i] != ':' && line[i] != ' ' && line[i] != '\t' &&
         static_cast<unsigned char>(line[i]) > 32 && static_cast<unsigned char>(line[i]) < 127) {
    ++i;
  }
  size_t name_end = i;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  if (name_end == 0 || i >= line.size() || line[i] != ':') return 0;
  *colon = i;
  return name_end;
}

// The boundary parameter of a Content-Type parameter text, quoted or not.
bool Boundary(const std::string& params, std::string& out) {
  if (!ParameterValue(params, "boundary=", out)) return false;
  out = std::string(Trim(out));
  return !out.empty();
}

// Whether the line is "--boundary" (then *close false) or "--boundary--"
// (then *close true), trailing blanks allowed (RFC 2046 section 5.1.1).
bool IsDelimiter(std::string_view line, const std::string& boundary, bool* close) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.size() < boundary.size() + 2 || line[0] != '-' || line[1] != '-') return false;
  if (line.compare(2, boundary.size(), boundary) != 0) return false;
  std::string_view rest = line.substr(boundary.size() + 2);
  *close = rest.size() >= 2 && rest[0] == '-' && rest[1] == '-';
  if (*close) rest.remove_prefix(2);
  return Trim(rest).empty();
}

}  // namespace

const std::string* LenientEntity::Field(const char* name) const {
  for (const HeaderLine& h : headers) {
    if (EqualsNoCase(h.name, name)) return &h.value;
  }
  return nullptr;
}

std::string ToLfLines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += c;
    }
  }
  return out;
}

size_t LenientMail::ReadHeader(std::string_view text, std::vector<HeaderLine>& out) {
  if (text.empty()) return 0;
  Line first = LineAt(text, 0);
  if (first.end == first.begin) return first.next;  // an empty first line: no header
  size_t colon = 0;
  if (FieldNameEnd(text.substr(0, first.end), &colon) == 0) return 0;

  bool have_current = false;
  size_t pos = 0;
  while (pos < text.size()) {
    Line line = LineAt(text, pos);
    std::string_view s = text.substr(line.begin, line.end - line.begin);
    pos = line.next;
    if (s.empty()) return pos;
    if (s[0] == ' ' || s[0] == '\t') {
      // RFC 5322 section 2.2.3: unfolding removes the line break only, so
      // the words of a folded diagnostic stay apart.
      if (have_current) out.back().value.append(s);
      continue;
    }
    size_t name_end = FieldNameEnd(s, &colon);
    if (name_end == 0) {
      have_current = false;  // not a field: skipped
      continue;
    }
    out.push_back(HeaderLine{std::string(s.substr(0, name_end)), std::string(s.substr(colon + 1))});
    have_current = true;
  }
  return text.size();
}

std::vector<std::vector<HeaderLine>> LenientMail::ReadFieldBlocks(std::string_view text) {
  std::vector<std::vector<HeaderLine>> blocks;
  size_t pos = 0;
  while (pos < text.size()) {
    // Skip the empty lines (and lines of blanks) between blocks.
    Line line = LineAt(text, pos);
    if (Trim(text.substr(line.begin, line.end - line.begin)).empty()) {
      pos = line.next;
      continue;
    }
    std::vector<HeaderLine> block;
    size_t used = ReadHeader(text.substr(pos), block);
    if (used == 0) {
      pos = line.next;  // a line that is not a field: skipped
      continue;
    }
    if (!block.empty()) blocks.push_back(std::move(block));
    pos += used;
  }
  return blocks;
}

LenientMail::LenientMail(const std::string& raw) { Parse(Own(ToLfLines(raw)), root_, 0); }

std::string_view LenientMail::Own(std::string text) {
  storage_.push_back(std::move(text));
  return storage_.back();
}

std::string LenientMail::DecodedBody(const LenientEntity& leaf) const {
  int encoding = 0;
  if (leaf.transfer_encoding.find("base64") != std::string::npos) encoding = 1;
  if (leaf.transfer_encoding.find("quoted-printable") != std::string::npos) encoding = 2;
  if (encoding == 0) return std::string(leaf.body);
  std::string crlf;
  crlf.reserve(leaf.body.size() + leaf.body.size() / 32);
  for (char c : leaf.body) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  return ToLfLines(DecodeMailBody(crlf, encoding));
}

void LenientMail::Parse(std::string_view text, LenientEntity& out, int depth) {
  ++entities_;
  size_t body_at = ReadHeader(text, out.headers);
  out.body = text.substr(body_at);
  if (const std::string* te = out.Field("content-transfer-encoding")) out.transfer_encoding = Lower(Trim(*te));
  const std::string* ct = out.Field("content-type");
  if (ct == nullptr) return;
  std::string type, subtype, params;
  MimeDecodeTool::SplitContentType(*ct, type, subtype, params);
  out.type = Lower(Trim(type));
  out.subtype = Lower(Trim(subtype));
  out.params = params;
  if (depth >= kMaxDepth || entities_ >= kMaxEntities) return;

  if (out.type == "message" && (out.subtype == "rfc822" || out.subtype == "global")) {
    std::string_view inner = out.body;
    if (!out.transfer_encoding.empty() && out.transfer_encoding.find("bit") == std::string::npos &&
        out.transfer_encoding.find("binary") == std::string::npos) {
      inner = Own(DecodedBody(out));
    }
    out.children.emplace_back();
    Parse(inner, out.children.back(), depth + 1);
    out.body = std::string_view();
    out.is_container = true;
    return;
  }
  if (out.type != "multipart") return;

  std::string boundary;
  if (!Boundary(params, boundary)) return;
  // Line by line: the delimiter is a line of its own. Parts end at the line
  // break before the next delimiter; a missing close delimiter ends the
  // last part at the end of the text.
  std::string_view body = out.body;
  size_t pos = 0;
  size_t part_start = std::string_view::npos;
  bool closed = false;
  std::vector<std::string_view> parts;
  while (pos < body.size()) {
    Line line = LineAt(body, pos);
    bool close = false;
    if (IsDelimiter(body.substr(line.begin, line.end - line.begin), boundary, &close)) {
      if (part_start != std::string_view::npos) {
        size_t end = line.begin > part_start ? line.begin - 1 : part_start;  // the LF before the delimiter
        parts.push_back(body.substr(part_start, end - part_start));
      }
      if (close) {
        closed = true;
        part_start = std::string_view::npos;
        break;
      }
      part_start = line.next;
    }
    pos = line.next;
  }
  if (part_start != std::string_view::npos) parts.push_back(body.substr(part_start));
  if (parts.empty()) return;  // no delimiter at all: the body stays a leaf
  out.cut_short = !closed;
  out.children.resize(parts.size());
  for (size_t i = 0; i < parts.size(); ++i) {
    if (entities_ >= kMaxEntities) {
      out.children.resize(i);
      break;
    }
    Parse(parts[i], out.children[i], depth + 1);
  }
  out.body = std::string_view();
  out.is_container = true;
}

}  // namespace analysis
