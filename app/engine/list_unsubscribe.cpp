#include "engine/list_unsubscribe.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdio>
#include <cstring>

#include "customers/customer_record.h"
#include "customers/database_edit.h"
#include "transport/mail_send.h"

namespace {

constexpr size_t kMacHexDigits = 16;  // 64 bits: far beyond guessing by mail
constexpr size_t kMaxIdDigits = 9;
// RFC 5322 2.1.1: a line holds at most 998 characters, and should hold 78.
constexpr size_t kHardLineLimit = 998;
constexpr size_t kSoftLineLimit = 78;

const char kRefuseTag[] = "<REFUSE>";
const char kTokenPlaceholder[] = "{TOKEN}";
const char kEmailPlaceholder[] = "{EMAIL}";

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsHex(unsigned char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsAlnum(unsigned char c) { return IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The address as the MAC sees it: ASCII letters in lower case (addresses
// are matched without regard to case everywhere else too).
std::string MacAddress(const std::string& address) {
  std::string out = address;
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string MacHex(const std::string& key, int customer_id, const std::string& address) {
  // The ID and the address are separated by a byte neither can hold, so
  // no other pair gives the same input.
  std::string input = "list-unsubscribe";
  input += '\0';
  input += std::to_string(customer_id);
  input += '\0';
  input += MacAddress(address);
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(input.data()),
           input.size(), mac, &length) == nullptr) {
    return std::string();
  }
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (size_t i = 0; i < kMacHexDigits / 2 && i < length; ++i) {
    hex += kHex[mac[i] >> 4];
    hex += kHex[mac[i] & 15];
  }
  return hex;
}

// Length of the token-shaped word at `pos`, or 0.
size_t TokenLengthAt(const std::string& text, size_t pos) {
  size_t i = pos;
  while (i < text.size() && IsDigit(static_cast<unsigned char>(text[i]))) ++i;
  const size_t digits = i - pos;
  if (digits == 0 || digits > kMaxIdDigits || i >= text.size() || text[i] != '-') return 0;
  ++i;
  size_t hex = 0;
  while (i < text.size() && IsHex(static_cast<unsigned char>(text[i]))) ++i, ++hex;
  if (hex != kMacHexDigits) return 0;
  if (i < text.size() && IsAlnum(static_cast<unsigned char>(text[i]))) return 0;
  return i - pos;
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size())) {
    text.replace(pos, from.size(), to);
  }
}

// A sender we can put into a mailto URI: printable ASCII without white
// space or brackets, with an "@".
bool IsPlainAddress(const std::string& address) {
  if (address.empty() || address.find('@') == std::string::npos) return false;
  for (unsigned char c : address) {
    if (c <= 0x20 || c >= 0x7f || c == '<' || c == '>') return false;
  }
  return true;
}

}  // namespace

std::string UnsubscribeToken(const std::string& key, int customer_id, const std::string& address) {
  if (key.empty() || customer_id < 0) return std::string();
  const std::string mac = MacHex(key, customer_id, address);
  if (mac.empty()) return std::string();
  return std::to_string(customer_id) + "-" + mac;
}

std::vector<std::string> FindUnsubscribeTokens(const std::string& text) {
  std::vector<std::string> found;
  for (size_t pos = 0; pos < text.size(); ++pos) {
    // A digit is never the second byte of a Shift-JIS character, so a word
    // boundary before it is enough.
    if (pos > 0 && IsAlnum(static_cast<unsigned char>(text[pos - 1]))) continue;
    const size_t length = TokenLengthAt(text, pos);
    if (length == 0) continue;
    found.push_back(text.substr(pos, length));
    pos += length - 1;
  }
  return found;
}

int UnsubscribeTokenCustomer(const std::string& token) {
  if (TokenLengthAt(token, 0) != token.size()) return -1;
  return std::stoi(token.substr(0, token.find('-')));
}

bool VerifyUnsubscribeToken(const std::string& key, const std::string& token, const std::string& address) {
  const int id = UnsubscribeTokenCustomer(token);
  if (id < 0 || key.empty()) return false;
  const std::string expected = MacHex(key, id, address);
  std::string given = token.substr(token.find('-') + 1);
  for (char& c : given) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  }
  return expected.size() == given.size() && CRYPTO_memcmp(expected.data(), given.data(), given.size()) == 0;
}

int ResolveUnsubscribeToken(const std::vector<std::string>& texts, const std::string& key, CDatabaseEdit& db,
                            int* customer_id, std::string* address) {
  if (key.empty()) return 1;
  for (const std::string& text : texts) {
    for (const std::string& token : FindUnsubscribeTokens(text)) {
      const int id = UnsubscribeTokenCustomer(token);
      std::string stored;
      if (db.GetOneCustomerDataPinPoint(stored, kElementEMail, id) < 0 || stored.empty()) continue;
      if (!VerifyUnsubscribeToken(key, token, stored)) continue;
      *customer_id = id;
      *address = stored;
      return 0;
    }
  }
  return 1;
}

std::string MailtoEncodeValue(const std::string& text) {
  static const char kKept[] = "-._~!$'()*,;:@";
  std::string out;
  for (unsigned char c : text) {
    if (IsAlnum(c) || (c != 0 && std::strchr(kKept, c) != nullptr)) {
      out += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

int CheckUnsubscribeUrlTemplate(const std::string& url_template, std::string* why) {
  auto refuse = [why](const char* text) {
    if (why != nullptr) *why = text;
    return -1;
  };
  if (url_template.empty()) return 0;
  if (url_template.size() > kMaxUnsubscribeUrlBytes) {
    return refuse("配信停止ページのURLが長すぎます（400文字まで）");
  }
  for (unsigned char c : url_template) {
    if (c <= 0x20 || c >= 0x7f || c == '<' || c == '>' || c == '"' || c == '\\') {
      return refuse("配信停止ページのURLに空白、改行、山かっこ（< >）、引用符、全角文字は使えません");
    }
  }
  static const char kScheme[] = "https://";
  bool https = url_template.size() > sizeof kScheme - 1;
  for (size_t i = 0; https && i < sizeof kScheme - 1; ++i) {
    char c = url_template[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    https = c == kScheme[i];
  }
  if (!https || std::strchr("/?#{", url_template[sizeof kScheme - 1]) != nullptr) {
    return refuse("配信停止ページのURLは https:// で始まるURLを入力してください");
  }
  std::string rest = url_template;
  const bool token = rest.find(kTokenPlaceholder) != std::string::npos;
  const bool email = rest.find(kEmailPlaceholder) != std::string::npos;
  ReplaceAll(rest, kTokenPlaceholder, "");
  ReplaceAll(rest, kEmailPlaceholder, "");
  if (rest.find_first_of("{}") != std::string::npos) {
    return refuse("配信停止ページのURLに使える差し込みは {TOKEN} と {EMAIL} だけです");
  }
  if (!token && !email) {
    return refuse("配信停止ページのURLに、お客様を示す {TOKEN}（または {EMAIL}）を入れてください");
  }
  return 0;
}

int BuildListUnsubscribeHeaders(const std::string& sender, int customer_id, const std::string& address,
                                const ListUnsubscribeSettings& settings, std::vector<std::string>* lines) {
  lines->clear();
  if (!settings.enabled || !IsPlainAddress(sender)) return -1;
  const std::string token = UnsubscribeToken(settings.key, customer_id, address);
  const std::string request = token.empty() ? std::string(kRefuseTag) : std::string(kRefuseTag) + " " + token;
  const std::string encoded = MailtoEncodeValue(request);
  std::vector<std::string> uris;
  uris.push_back("mailto:" + MailtoEncodeValue(sender) + "?subject=" + encoded + "&body=" + encoded);

  // A URL that needs the token is left out while there is none; so is a
  // template that does not pass the check (a hand-edited settings file).
  const std::string& url_template = settings.url_template;
  if (!url_template.empty() && CheckUnsubscribeUrlTemplate(url_template, nullptr) == 0 &&
      (!token.empty() || url_template.find(kTokenPlaceholder) == std::string::npos)) {
    std::string url = url_template;
    ReplaceAll(url, kTokenPlaceholder, token);
    ReplaceAll(url, kEmailPlaceholder, MailtoEncodeValue(address));
    uris.push_back(url);
  }

  const std::string name = "List-Unsubscribe: ";
  std::string single = name;
  for (size_t i = 0; i < uris.size(); ++i) single += (i == 0 ? "<" : ", <") + uris[i] + ">";
  std::string field;
  if (single.size() <= kSoftLineLimit) {
    field = single;
  } else {
    // Folded only between the URIs: white space inside the brackets is
    // something RFC 2369 asks readers to ignore, but not every one does.
    for (size_t i = 0; i < uris.size(); ++i) {
      std::string line = (i == 0 ? name : std::string(" ")) + "<" + uris[i] + ">" + (i + 1 < uris.size() ? "," : "");
      if (line.size() > kHardLineLimit) {
        if (i == 0) return -1;
        // The URL does not fit: the mailto URI alone still works.
        field.pop_back();  // its comma
        uris.resize(1);
        break;
      }
      field += (i == 0 ? "" : "\r\n") + line;
    }
  }
  lines->push_back(field);
  // RFC 8058 3.1: the POST field goes with an https URI only.
  if (uris.size() > 1) lines->push_back("List-Unsubscribe-Post: List-Unsubscribe=One-Click");
  return 0;
}

void AddListUnsubscribe(MailSend& smtp, int customer_id, const std::string& address, const std::string& sender,
                        const ListUnsubscribeSettings& settings) {
  std::vector<std::string> lines;
  if (BuildListUnsubscribeHeaders(sender, customer_id, address, settings, &lines) != 0) return;
  for (const std::string& line : lines) smtp.AddHeader(line.c_str());
}
