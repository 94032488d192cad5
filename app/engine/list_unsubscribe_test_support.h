// Reading a List-Unsubscribe field the way a mail client does, for the
// tests: RFC 2369 (the URIs between angle brackets, folding and white space
// ignored) and RFC 6068 (a mailto URI's address and header fields,
// percent-decoded). Written from the RFCs, independent of the code that
// builds the field.
#pragma once

#include <cctype>
#include <string>
#include <vector>

namespace unsubscribe_test {

inline int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

inline std::string PercentDecode(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The URIs of a field value (or of a whole "List-Unsubscribe: ..." field).
inline std::vector<std::string> ListUris(const std::string& value) {
  std::vector<std::string> uris;
  size_t pos = 0;
  for (;;) {
    size_t open = value.find('<', pos);
    if (open == std::string::npos) break;
    size_t close = value.find('>', open);
    if (close == std::string::npos) break;
    std::string uri;
    for (size_t i = open + 1; i < close; ++i) {
      if (value[i] != ' ' && value[i] != '\t' && value[i] != '\r' && value[i] != '\n') uri += value[i];
    }
    uris.push_back(uri);
    pos = close + 1;
  }
  return uris;
}

struct Mailto {
  bool ok = false;
  std::string to, subject, body;
};

inline Mailto ParseMailto(const std::string& uri) {
  Mailto m;
  const std::string scheme = "mailto:";
  if (uri.size() < scheme.size()) return m;
  for (size_t i = 0; i < scheme.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(uri[i])) != scheme[i]) return m;
  }
  const size_t query = uri.find('?');
  m.to = PercentDecode(uri.substr(scheme.size(), query == std::string::npos ? std::string::npos : query - scheme.size()));
  if (query != std::string::npos) {
    size_t pos = query + 1;
    while (pos <= uri.size()) {
      size_t amp = uri.find('&', pos);
      if (amp == std::string::npos) amp = uri.size();
      const std::string field = uri.substr(pos, amp - pos);
      const size_t eq = field.find('=');
      std::string name = field.substr(0, eq);
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      const std::string value = eq == std::string::npos ? std::string() : PercentDecode(field.substr(eq + 1));
      if (name == "subject") m.subject = value;
      if (name == "body") m.body = value;
      pos = amp + 1;
    }
  }
  m.ok = !m.to.empty();
  return m;
}

}  // namespace unsubscribe_test
