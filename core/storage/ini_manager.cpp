/*
 * Reads and writes INI-style profile files as whole texts. Every call reads the file and splits it
 * into lines that keep their own line ends. A write joins the lines again and saves them with
 * WriteFileAtomically. Lookup and update share Parse and SameName, so names match the same way in
 * both: blank-trimmed, compared after SjisToLower, and only the first section of a name counts.
 * The object only remembers a file and a section, which the short forms pass on to the full ones.
 */
#include "storage/ini_manager.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/file_system.h"
#include "storage/sjis_char.h"
#include "storage/text_utils.h"

namespace {

constexpr size_t kValueBufferSize = 4096;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Trim(const std::string& s) {
  size_t b = 0;
  size_t e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() && SjisToLower(a) == SjisToLower(b);
}

// One line of the file with the line end it had ("" for a last line without).
struct Line {
  std::string text;
  std::string end;
};

enum class Kind { kOther, kSection, kKey };

struct Parsed {
  Kind kind = Kind::kOther;
  std::string name;   // section or key name
  std::string value;  // raw value text after "=" (keys only)
};

Parsed Parse(const std::string& text) {
  Parsed p;
  std::string t = Trim(text);
  // Blank lines and lines starting with ';' are kOther and are kept untouched on writes.
  if (t.empty() || t[0] == ';') return p;
  if (t[0] == '[') {
    // A header without ']' still counts as a section named by the rest of the line: "[Mail" gives
    // Mail.
    size_t close = t.find(']', 1);
    p.kind = Kind::kSection;
    p.name = Trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
    return p;
  }
  // Only the first '=' splits, so "a=b=c" gives key a and raw value "b=c".
  size_t eq = t.find('=');
  if (eq == std::string::npos) return p;
  p.kind = Kind::kKey;
  p.name = Trim(t.substr(0, eq));
  p.value = t.substr(eq + 1);
  return p;
}

std::vector<Line> SplitLines(const std::string& contents) {
  std::vector<Line> lines;
  size_t pos = 0;
  while (pos < contents.size()) {
    size_t nl = contents.find('\n', pos);
    Line line;
    if (nl == std::string::npos) {
      line.text = contents.substr(pos);
      pos = contents.size();
    } else {
      size_t textEnd = nl;
      // A CR joins the line end only when it stands right before the LF, so CRLF and bare LF lines
      // both keep their own end on rewrite.
      if (textEnd > pos && contents[textEnd - 1] == '\r') --textEnd;
      line.text = contents.substr(pos, textEnd - pos);
      line.end = contents.substr(textEnd, nl + 1 - textEnd);
      pos = nl + 1;
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

// The value as the profile functions give it: trimmed, one pair of
// enclosing quotes dropped, cut to fit the buffer.
std::string CleanValue(const std::string& raw) {
  std::string v = Trim(raw);
  // Quotes are dropped only when both ends carry the same one: 'x' gives x, while "x' stays as it
  // is.
  if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0]) v = v.substr(1, v.size() - 2);
  // Values of 4096 bytes or more are cut to at most 4095, the buffer size minus one; cut starts
  // zero-filled, so its length is read back at the first zero byte.
  if (v.size() >= kValueBufferSize) {
    std::string cut(kValueBufferSize, '\0');
    strncpy_mb(&cut[0], v.c_str(), kValueBufferSize - 1);
    cut.resize(std::char_traits<char>::length(cut.c_str()));
    v.swap(cut);
  }
  return v;
}

// Finds the key; true with the raw value when present.
bool LookUp(const char* file, const char* section, const char* key, std::string* value) {
  if (file == nullptr || *file == '\0' || section == nullptr || key == nullptr) return false;
  std::string contents;
  if (ReadWholeFile(file, &contents) != 0) return false;
  bool inSection = false;
  bool sectionSeen = false;
  for (const Line& line : SplitLines(contents)) {
    Parsed p = Parse(line.text);
    if (p.kind == Kind::kSection) {
      // A key set only in a later section of the same name is therefore not found.
      if (sectionSeen) return false;  // only the first matching section counts
      inSection = SameName(p.name, section);
      sectionSeen = inSection;
    } else if (p.kind == Kind::kKey && inSection && SameName(p.name, key)) {
      *value = CleanValue(p.value);
      return true;
    }
  }
  return false;
}

// Line ends, blank space and anything after a line break would change the
// shape of the file; a value is written up to its first line break.
std::string WritableValue(const char* value) {
  std::string v = value;
  size_t brk = v.find_first_of("\r\n");
  if (brk != std::string::npos) v.resize(brk);
  return v;
}

int Store(const char* file, const char* section, const char* key, const char* value) {
  if (file == nullptr || *file == '\0' || section == nullptr) return 0;
  std::string contents;
  if (ReadWholeFile(file, &contents) != 0) {
    // A missing file counts as empty, so a write creates it.
    if (FileExists(file)) return 0;  // there but unreadable: do not replace it
    contents.clear();
  }
  std::vector<Line> lines = SplitLines(contents);

  // The first matching section: its header line and the end of its lines.
  size_t header = std::string::npos;
  // sectionEnd stops at the next header, so blank and comment lines before it belong to the
  // section and are removed with it.
  size_t sectionEnd = lines.size();
  for (size_t i = 0; i < lines.size(); ++i) {
    Parsed p = Parse(lines[i].text);
    if (p.kind != Kind::kSection) continue;
    if (header != std::string::npos) {
      sectionEnd = i;
      break;
    }
    if (SameName(p.name, section)) header = i;
  }

  if (key == nullptr) {
    // Remove the whole section.
    if (header == std::string::npos) return 1;
    lines.erase(lines.begin() + header, lines.begin() + sectionEnd);
  } else if (header == std::string::npos) {
    if (value == nullptr) return 1;
    // A last line without an end gets CRLF so the new header cannot join it, and a blank line then
    // separates it from earlier content.
    if (!lines.empty() && lines.back().end.empty()) lines.back().end = "\r\n";
    if (!lines.empty() && !Trim(lines.back().text).empty()) lines.push_back({"", "\r\n"});
    lines.push_back({std::string("[") + section + "]", "\r\n"});
    lines.push_back({std::string(key) + "=" + WritableValue(value), "\r\n"});
  } else {
    size_t found = std::string::npos;
    // lastContent starts at the header, so a section without keys gets the new key right under it;
    // trailing blank lines stay after the new key.
    size_t lastContent = header;
    for (size_t i = header + 1; i < sectionEnd; ++i) {
      Parsed p = Parse(lines[i].text);
      if (!Trim(lines[i].text).empty()) lastContent = i;
      if (found == std::string::npos && p.kind == Kind::kKey && SameName(p.name, key)) found = i;
    }
    if (found != std::string::npos) {
      if (value == nullptr) {
        lines.erase(lines.begin() + found);
      } else {
        // Keep the key as the file spells it.
        lines[found].text = Parse(lines[found].text).name + "=" + WritableValue(value);
        if (lines[found].end.empty()) lines[found].end = "\r\n";
      }
    } else {
      if (value == nullptr) return 1;
      if (lines[lastContent].end.empty()) lines[lastContent].end = "\r\n";
      // For "[a]\r\nx=1" with no final line end, adding y=2 gives "[a]\r\nx=1\r\ny=2\r\n".
      lines.insert(lines.begin() + lastContent + 1,
                   Line{std::string(key) + "=" + WritableValue(value), "\r\n"});
    }
  }

  std::string out;
  out.reserve(contents.size() + 64);
  for (const Line& line : lines) {
    out += line.text;
    out += line.end;
  }
  return WriteFileAtomically(file, out) == 0 ? 1 : 0;
}

int ParseInt(const std::string& text) {
  const char* p = text.c_str();
  while (IsBlank(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int base = 10;
  // Only a 0x or 0X prefix switches to hex; "010" stays decimal and gives 10.
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    base = 16;
    p += 2;
  }
  unsigned long long v = 0;
  // Parsing stops at the first character that is not a digit of the base: "12abc" gives 12, and
  // "abc" gives 0.
  for (;; ++p) {
    int digit;
    if (*p >= '0' && *p <= '9') digit = *p - '0';
    else if (base == 16 && *p >= 'a' && *p <= 'f') digit = *p - 'a' + 10;
    else if (base == 16 && *p >= 'A' && *p <= 'F') digit = *p - 'A' + 10;
    else break;
    v = (v * base + digit) & 0xFFFFFFFFull;  // wraps like the 32-bit original
  }
  unsigned u = static_cast<unsigned>(v);
  // "-5" becomes 5, negated to 4294967291, which reads back as -5; "4294967297" wraps to 1.
  if (negative) u = 0u - u;
  return static_cast<int>(u);
}

}  // namespace

CIniManager::CIniManager(const char* file, const char* section) { KeepSectionPosition(file, section); }

int CIniManager::GetProfileIntA(const char* file, const char* section, const char* key, int def) {
  std::string value;
  // An empty value falls back to def, but a value with no digits gives 0.
  if (!LookUp(file, section, key, &value) || value.empty()) return def;
  return ParseInt(value);
}

int CIniManager::GetProfileStringA(const char* file, const char* section, const char* key,
                                   std::string& value, const char* def) {
  std::string found;
  // The default also goes through CleanValue, so it is trimmed and unquoted; a null def counts as
  // empty.
  if (!LookUp(file, section, key, &found)) found = CleanValue(def != nullptr ? def : "");
  value = found;
  // 0 means an empty result, whether the key was missing or held an empty value.
  return value.empty() ? 0 : 1;
}

int CIniManager::WriteProfileInt(const char* file, const char* section, const char* key, int value) {
  // A null key is refused here, while WriteProfileStringA passes it to Store, which then removes
  // the whole section.
  if (key == nullptr) return 0;
  char text[16];
  std::snprintf(text, sizeof text, "%d", value);
  return Store(file, section, key, text);
}

int CIniManager::WriteProfileStringA(const char* file, const char* section, const char* key,
                                     const char* value) {
  return Store(file, section, key, value);
}

void CIniManager::KeepSectionPosition(const char* file, const char* section) {
  itsFile = file != nullptr ? file : "";
  itsSection = section != nullptr ? section : "";
}

void CIniManager::ClearSectionPosition() {
  itsFile.clear();
  itsSection.clear();
}

// With no position kept the file name is empty, so reads give the default and writes return 0
// without touching any file.
int CIniManager::GetProfileIntA(const char* key, int def) const {
  return GetProfileIntA(itsFile.c_str(), itsSection.c_str(), key, def);
}

int CIniManager::GetProfileStringA(const char* key, std::string& value, const char* def) const {
  return GetProfileStringA(itsFile.c_str(), itsSection.c_str(), key, value, def);
}

int CIniManager::WriteProfileInt(const char* key, int value) const {
  return WriteProfileInt(itsFile.c_str(), itsSection.c_str(), key, value);
}

int CIniManager::WriteProfileStringA(const char* key, const char* value) const {
  return WriteProfileStringA(itsFile.c_str(), itsSection.c_str(), key, value);
}
