#include "transport/mail_send.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "mime/base64.h"
#include "mime/kcode.h"
#include "mime/mime_header.h"
#include "platform/date_time.h"
#include "platform/host_name.h"
#include "platform/socket.h"
#include "transport/socket_support.h"

namespace {

const char kLogSeparator[] = "｜";
const char kBodyOmitted[] = "--- Mail body abbreviation. ---\r\n";
const char kPlainText[] = "text/plain; charset=ISO-2022-JP";

std::string WithoutLineEnd(std::string text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.pop_back();
  return text;
}

bool HasEightBitBytes(const std::string& text) {
  // Eight bytes at a time: the body of every message passes here.
  const char* p = text.data();
  size_t n = text.size();
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t word;
    std::memcpy(&word, p, 8);
    if ((word & 0x8080808080808080ULL) != 0) return true;
  }
  for (; n > 0; ++p, --n) {
    if (static_cast<unsigned char>(*p) >= 0x80) return true;
  }
  return false;
}

// Appends `text` as DATA content: every line end made CR LF (RFC 5321
// 2.3.8: CR and LF travel only together; a bare LF that a server takes for
// a line end could otherwise make a "." line of the text end the data), and
// every line that begins with "." given another in front (4.5.2). Text
// that needs neither is copied in runs, found a line at a time.
void AppendWireText(std::string& out, const std::string& text) {
  const char* s = text.data();
  const size_t n = text.size();
  out.reserve(out.size() + n + 2);
  size_t run = 0;  // start of the bytes not yet copied
  size_t i = 0;    // start of the current line
  while (i < n) {
    if (s[i] == '.') {
      out.append(s + run, i - run);
      out += '.';
      run = i;
    }
    const char* lf = static_cast<const char*>(std::memchr(s + i, '\n', n - i));
    const size_t end = lf != nullptr ? static_cast<size_t>(lf - s) : n;
    const char* cr = static_cast<const char*>(std::memchr(s + i, '\r', end - i));
    if (cr != nullptr) {
      const size_t c = static_cast<size_t>(cr - s);
      if (lf != nullptr && c + 1 == end) {
        i = end + 1;  // CR LF already
        continue;
      }
      // A CR alone ends the line.
      out.append(s + run, c - run);
      out += "\r\n";
      run = i = c + 1;
      continue;
    }
    if (lf == nullptr) break;  // the last line, without a line end
    out.append(s + run, end - run);
    out += "\r\n";
    run = i = end + 1;
  }
  out.append(s + run, n - run);
}

// A header value as it may stand in one field: CR, LF and the other
// control bytes go (they would end the field or start another one, RFC 5322
// 2.2), a TAB becomes a space. Shift-JIS trail bytes are never below 0x40,
// so no Japanese character loses a byte.
std::string HeaderSafe(const char* text) {
  std::string out;
  if (text == nullptr) return out;
  for (const char* p = text; *p != '\0'; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == '\t') {
      out += ' ';
    } else if (c >= 0x20 && c != 0x7f) {
      out += *p;
    }
  }
  return out;
}

// `text` inside a quoted string: backslash and quote escaped (RFC 5322
// 3.2.4), so a quote in a name cannot end the display name early.
std::string QuotedPairs(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// Folds the header field `line` (no final CR LF; it may already hold folded
// lines, as encoded words do) so that its lines stay within 78 characters
// where white space allows (RFC 5322 2.2.3): a line break goes in before a
// space or TAB, never into the field name. A run without white space stays
// whole.
std::string FoldField(const std::string& line, size_t nameLength) {
  const size_t kLimit = 78;
  std::string out;
  size_t start = 0;  // of the current physical line in `line`
  size_t firstBreak = nameLength + 2;  // after "Name: "
  while (start <= line.size()) {
    size_t end = line.find("\r\n", start);
    if (end == std::string::npos) end = line.size();
    size_t from = start;
    size_t minBreak = start == 0 ? firstBreak : start + 1;
    while (end - from > kLimit) {
      size_t cut = std::string::npos;
      for (size_t i = from + kLimit; i > minBreak && i > from; --i) {
        if (line[i] == ' ' || line[i] == '\t') {
          cut = i;
          break;
        }
      }
      if (cut == std::string::npos) {
        for (size_t i = std::max(from + kLimit + 1, minBreak + 1); i < end; ++i) {
          if (line[i] == ' ' || line[i] == '\t') {
            cut = i;
            break;
          }
        }
      }
      if (cut == std::string::npos) break;
      out.append(line, from, cut - from);
      out += "\r\n";
      from = cut;
      minBreak = cut + 1;
    }
    out.append(line, from, end - from);
    if (end == line.size()) break;
    out += "\r\n";
    start = end + 2;
  }
  return out;
}

const char kSecretShown[] = "********\r\n";

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The words of one line.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  size_t from = 0;
  for (;;) {
    from = line.find_first_not_of(" \t", from);
    if (from == std::string::npos) break;
    size_t to = line.find_first_of(" \t", from);
    words.push_back(line.substr(from, to == std::string::npos ? std::string::npos : to - from));
    if (to == std::string::npos) break;
    from = to;
  }
  return words;
}

// The extension lines of an EHLO reply (RFC 5321 4.1.1.1): every line
// after the first, without code and line end, in capitals.
std::vector<std::string> Extensions(const std::string& reply) {
  std::vector<std::string> out;
  size_t from = reply.find('\n');
  while (from != std::string::npos && from + 1 < reply.size()) {
    size_t end = reply.find('\n', from + 1);
    std::string line = reply.substr(from + 1, end == std::string::npos ? std::string::npos : end - from - 1);
    line = WithoutLineEnd(line);
    if (line.size() > 4) out.push_back(Upper(line.substr(4)));
    from = end;
  }
  return out;
}

bool Offers(const std::vector<std::string>& extensions, const std::string& keyword) {
  for (const std::string& line : extensions) {
    std::vector<std::string> words = Words(line);
    if (!words.empty() && words[0] == keyword) return true;
  }
  return false;
}

// The mechanisms of the AUTH lines, also of the old "AUTH=" form.
std::vector<std::string> AuthMechanisms(const std::vector<std::string>& extensions) {
  std::vector<std::string> out;
  for (const std::string& line : extensions) {
    if (line.compare(0, 5, "AUTH ") != 0 && line.compare(0, 5, "AUTH=") != 0) continue;
    std::vector<std::string> words = Words(line.substr(5));
    out.insert(out.end(), words.begin(), words.end());
  }
  return out;
}

bool IsDomainName(const std::string& name) {
  if (name.empty() || name.find('.') == std::string::npos || name.front() == '.' || name.back() == '.') {
    return false;
  }
  for (unsigned char c : name) {
    if (!std::isalnum(c) && c != '-' && c != '.') return false;
  }
  return true;
}

// RFC 2195: the digest is HMAC-MD5 keyed with the password, in lower-case
// hexadecimal.
std::string CramMd5(const std::string& password, const std::string& challenge) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (HMAC(EVP_md5(), password.data(), static_cast<int>(password.size()),
           reinterpret_cast<const unsigned char*>(challenge.data()), challenge.size(), digest, &length) == nullptr) {
    return std::string();
  }
  std::string hex;
  char two[3];
  for (unsigned int i = 0; i < length; ++i) {
    std::snprintf(two, sizeof two, "%02x", digest[i]);
    hex += two;
  }
  return hex;
}

}  // namespace

MailSend::MailSend() = default;

MailSend::~MailSend() {
  if (connected_) Disconnect();
}

int MailSend::SetSmtpHost(const char* host, int port) {
  if (connected_) {
    err_.SetErr(2201);
    return 0;
  }
  if (host == nullptr || host[0] == '\0' || port <= 0) {
    err_.SetErr(2205);
    return 0;
  }
  host_ = host;
  port_ = port;
  return 1;
}

void MailSend::SetSenderAddr(const char* address) { sender_ = address != nullptr ? address : ""; }

void MailSend::AddRecipient(const char* address) {
  if (address != nullptr) recipients_.push_back(address);
}

void MailSend::SetBody(const char* body) { body_ = body != nullptr ? body : ""; }

void MailSend::ClearMail() {
  header_.clear();
  body_.clear();
}

void MailSend::SetMessageID(const char* id) { messageId_ = id != nullptr ? id : ""; }

void MailSend::SetContentType(const char* type, const char* subtype, const char* params) {
  if (type == nullptr || type[0] == '\0') {
    contentType_.clear();
    return;
  }
  contentType_ = std::string(type) + "/" + (subtype != nullptr ? subtype : "") + (params != nullptr ? params : "");
}

int MailSend::SetSecurity(int security) {
  if (connected_) {
    err_.SetErr(2201);
    return 0;
  }
  if (security != kSecurityNone && security != kSecurityStartTls && security != kSecurityTls) {
    err_.SetErr(2208, std::to_string(security).c_str());
    return 0;
  }
  security_ = security;
  return 1;
}

int MailSend::SetAuthAccount(const char* user, const char* password, const char* mechanism) {
  if (connected_) {
    err_.SetErr(2201);
    return 0;
  }
  std::string m = Upper(mechanism != nullptr ? mechanism : "");
  if (!m.empty() && m != "PLAIN" && m != "LOGIN" && m != "CRAM-MD5") {
    err_.SetErr(2208, m.c_str());
    return 0;
  }
  authUser_ = user != nullptr ? user : "";
  authPassword_ = password != nullptr ? password : "";
  authMechanism_ = m;
  return 1;
}

void MailSend::SetTlsError(CErrMsg& err, const TlsResult& result) {
  switch (result.failure) {
    case TlsFailure::kNone:
      err.SetErr(GetWSAErrMsg(WSAGetLastError(), receive));
      break;
    case TlsFailure::kHandshake:
      err.SetErr(2331, result.detail.c_str());
      break;
    case TlsFailure::kExpired:
      err.SetErr(2332, result.fingerprint.c_str());
      break;
    case TlsFailure::kWrongName:
      err.SetErr(2333, result.fingerprint.c_str());
      break;
    case TlsFailure::kUnknownIssuer:
      err.SetErr(2334, result.fingerprint.c_str());
      break;
    case TlsFailure::kUntrusted:
      err.SetErr(2335, result.fingerprint.c_str());
      break;
  }
}

void MailSend::SetContCountMax(int count) { contCountMax_ = count < 1 ? 1 : count; }

void MailSend::SetLogFilePath(std::string path) {
  logPath_ = path;
  if (logEnabled_) log_.SetPath(logPath_);
}

void MailSend::ToBeAvailableLogWrite() {
  logEnabled_ = 1;
  log_.ToBeAvailable(1);
  log_.SetSeparater(kLogSeparator);
  if (!logPath_.empty()) log_.SetPath(logPath_);
}

void MailSend::WriteLogLine(std::string kind, std::string text) {
  if (!logEnabled_) return;
  bool hasLineEnd = !text.empty() && text.back() == '\n';
  log_.SetData(DateTime::Now());
  log_.SetData(kind);
  log_.SetData(text);
  log_.WriteLineToAll(hasLineEnd ? 0 : 1);
}

void MailSend::FinishLog() {
  if (!logEnabled_) return;
  log_.SetData("---\r\n");
  log_.WriteLineToAll(0);
  log_.WriteToFile();
}

void MailSend::SetHeader(const char* line) {
  header_.clear();
  AddHeader(line);
}

void MailSend::AddHeader(const char* line) {
  if (line == nullptr) return;
  header_ += line;
  header_ += "\r\n";
}

int MailSend::SetHeader(const char* name, const char* value, const char* address) {
  header_.clear();
  return AddHeader(name, value, address);
}

int MailSend::AddHeader(const char* name, const char* value, const char* address) {
  if (name == nullptr) return 0;
  std::string safeName = HeaderSafe(name);
  std::string safeValue = HeaderSafe(value);
  // Japanese values become ISO-2022-JP encoded words (RFC 2047).
  bool encoded = HasEightBitBytes(safeValue);
  std::string text = encoded ? EncodeHeaderValue(safeValue.c_str()) : safeValue;
  std::string field;
  if (address != nullptr) {
    std::string safeAddress = HeaderSafe(address);
    field = text.empty() ? safeAddress : "\"" + (encoded ? text : QuotedPairs(text)) + "\" <" + safeAddress + ">";
  } else {
    field = text;
  }
  header_ += FoldField(safeName + ": " + field, safeName.size()) + "\r\n";
  return 1;
}

bool MailSend::IsSafeEnvelopeAddress(const std::string& address) {
  if (address.empty()) return false;
  for (unsigned char c : address) {
    if (c <= 0x20 || c == 0x7f || c == '<' || c == '>') return false;
  }
  return true;
}

int MailSend::GetErrList(std::vector<MailSendErr>& out) const {
  out = errList_;
  return static_cast<int>(out.size());
}

void MailSend::ForceTimeout() {
  cancelled_ = true;
  std::lock_guard<std::mutex> lock(socketMutex_);
  if (socket_) socket_->ForceTimeout();
}

void MailSend::ResetCancel() {
  cancelled_ = false;
  std::lock_guard<std::mutex> lock(socketMutex_);
  if (socket_) socket_->ResetCancel();
}

int MailSend::GetResponseStatus(const char* reply, int* signedCode) {
  int code = 0;
  if (reply != nullptr) {
    // The last line: after the last LF, or the one before a final LF.
    size_t length = std::strlen(reply);
    size_t end = length;
    if (end > 0 && reply[end - 1] == '\n') --end;
    size_t start = end;
    while (start > 0 && reply[start - 1] != '\n') --start;
    const char* line = reply + start;
    size_t lineLength = end - start;
    auto digit = [&](size_t i) { return i < lineLength && line[i] >= '0' && line[i] <= '9'; };
    if (digit(0) && digit(1) && digit(2)) {
      int value = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
      char next = lineLength > 3 ? line[3] : '\0';
      // RFC 5321 4.2: the code alone, or followed by a space (the last
      // line of a reply) or by "-" (a line to be continued).
      if (next == '\0' || next == ' ' || next == '\r' || next == '\n') {
        code = value;
      } else if (next == '-') {
        code = -value;
      }
    }
  }
  if (signedCode != nullptr) *signedCode = code;
  return code < 0 ? -code : code;
}

bool MailSend::Connect() {
  {
    std::lock_guard<std::mutex> lock(socketMutex_);
    socket_.reset(new SocketSupport);
  }
  if (cancelled_) socket_->ForceTimeout();
  socket_->Create();
  socket_->SetTimeOutTime(timeoutBeforeConnect_);
  if (!socket_->Connect(host_.c_str(), port_)) {
    int error = WSAGetLastError();
    err_.SetErr(GetWSAErrMsg(error, connect));
    char text[64];
    std::snprintf(text, sizeof text, "接続エラー(WinSock %d)\r\n", error);
    WriteLogLine("R", text);
    CloseSocket();
    return false;
  }
  socket_->SetTimeOutTime(timeout_);
  sentOnConnection_ = 0;
  sessionOpen_ = false;
  connected_ = 1;
  peerFingerprint_.clear();
  // RFC 8314 3.3: TLS before the first byte of the dialogue.
  if (security_ == kSecurityTls && StartTls() < 0) return false;
  return true;
}

int MailSend::StartTls() {
  TlsClientSettings settings;
  settings.serverName = host_;
  settings.trustedFingerprints = trusted_;
  settings.caFile = caFile_;
  TlsResult result;
  int ok = socket_->StartTls(settings, &result);
  peerFingerprint_ = result.fingerprint;
  if (ok) return 0;
  int error = WSAGetLastError();
  SetTlsError(err_, result);
  char line[64];
  std::snprintf(line, sizeof line, "TLSエラー(WinSock %d)\r\n", error);
  WriteLogLine("R", std::string(line) + (result.detail.empty() ? "" : result.detail + "\r\n"));
  // The connection is gone: no QUIT can follow.
  CloseSocket();
  return -2;
}

std::string MailSend::HelloName() const {
  if (!helloName_.empty()) return helloName_;
  std::string host = LocalHostName();
  if (IsDomainName(host)) return host;
  std::string literal = socket_->LocalAddressLiteral();
  return literal.empty() ? "localhost" : literal;
}

int MailSend::Hello(std::vector<std::string>& extensions, std::string& reply) {
  extensions.clear();
  std::string name = HelloName();
  int code = Exchange("EHLO " + name + "\r\n", false, reply);
  if (code < 0) return code;
  if (code >= 200 && code <= 299) {
    extensions = Extensions(reply);
    return 0;
  }
  // RFC 5321 3.2: a server that does not know EHLO is greeted with HELO.
  if (code >= 500 && code <= 599) {
    code = Exchange("HELO " + name + "\r\n", false, reply);
    if (code < 0) return code;
    if (code >= 200 && code <= 299) return 0;
  }
  return Refused(2104, kStepHello, code, reply);
}

int MailSend::Authenticate(const std::vector<std::string>& extensions) {
  // Never a password in plain text over the network.
  if (!socket_->IsTls() && !socket_->IsPeerLoopback()) {
    err_.SetErr(2108);
    return -4;
  }
  std::vector<std::string> offered = AuthMechanisms(extensions);
  auto isOffered = [&](const std::string& m) {
    for (const std::string& o : offered) {
      if (o == m) return true;
    }
    return false;
  };
  std::string mechanism;
  if (!authMechanism_.empty()) {
    if (isOffered(authMechanism_)) mechanism = authMechanism_;
  } else {
    // Inside TLS the simplest; in plain text (this machine only) the one
    // that does not show the password.
    std::vector<const char*> order = socket_->IsTls() ? std::vector<const char*>{"PLAIN", "LOGIN", "CRAM-MD5"}
                                                      : std::vector<const char*>{"CRAM-MD5", "PLAIN", "LOGIN"};
    for (const char* m : order) {
      if (isOffered(m)) {
        mechanism = m;
        break;
      }
    }
  }
  if (mechanism.empty()) {
    std::string list = "AUTH";
    for (const std::string& o : offered) list += " " + o;
    err_.SetErr(2107, list.c_str());
    return -4;
  }

  std::string reply;
  int code;
  if (mechanism == "PLAIN") {
    // RFC 4616: authorization identity (empty), user, password.
    std::string token = Base64Encode(std::string(1, '\0') + authUser_ + std::string(1, '\0') + authPassword_);
    code = Exchange("AUTH PLAIN " + token + "\r\n", false, reply, "AUTH PLAIN ********\r\n");
  } else if (mechanism == "LOGIN") {
    code = Exchange("AUTH LOGIN\r\n", false, reply);
    if (code == 334) code = Exchange(Base64Encode(authUser_) + "\r\n", false, reply, kSecretShown);
    if (code == 334) code = Exchange(Base64Encode(authPassword_) + "\r\n", false, reply, kSecretShown);
  } else {
    code = Exchange("AUTH CRAM-MD5\r\n", false, reply);
    if (code == 334) {
      std::string challenge = Base64Decode(WithoutLineEnd(reply).substr(reply.size() >= 4 ? 4 : reply.size()));
      std::string answer = Base64Encode(authUser_ + " " + CramMd5(authPassword_, challenge));
      code = Exchange(answer + "\r\n", false, reply, kSecretShown);
    }
  }
  if (code < 0) return code;
  if (code != 235) {
    // A server still waiting for a line of the exchange is told that it
    // ends here (RFC 4954 4).
    if (code == 334) {
      std::string ignored;
      Exchange("*\r\n", false, ignored);
    }
    return Refused(2106, kStepAuth, code, reply);
  }
  return 0;
}

void MailSend::CloseSocket() {
  std::lock_guard<std::mutex> lock(socketMutex_);
  socket_.reset();
  connected_ = 0;
  sessionOpen_ = false;
}

int MailSend::Disconnect() {
  if (!connected_) {
    err_.SetErr(2202);
    return 0;
  }
  if (sessionOpen_ && !cancelled_) Quit();
  CloseSocket();
  return 1;
}

void MailSend::SetSocketError(FunctionType f) { err_.SetErr(GetWSAErrMsg(WSAGetLastError(), f)); }

bool MailSend::SendText(std::string text, bool isData, const char* shown) {
  if (!logEnabled_) {
    // Nothing to log: the message data is not copied for it.
  } else if (shown != nullptr) {
    WriteLogLine("S", shown);
  } else if (!isData) {
    WriteLogLine("S", text);
  } else if (logMailBody_) {
    WriteLogLine("S", text);
  } else {
    WriteLogLine("C", kBodyOmitted);
  }
  if (socket_->SendBlock(text) >= 0) return true;
  int error = WSAGetLastError();
  char line[64];
  std::snprintf(line, sizeof line, "送信エラー(WinSock %d)\r\n", error);
  WriteLogLine("R", line);
  WSASetLastError(error);
  return false;
}

int MailSend::ReadReply(std::string& reply) {
  for (;;) {
    int n = socket_->GetLine(reply);
    if (n > 0) {
      WriteLogLine("R", reply);
      int code = 0;
      GetResponseStatus(reply.c_str(), &code);
      if (code >= 1) return code;
      if (reply.size() <= kMaxReplySize) continue;
      // A reply without end: the server is not speaking SMTP.
      socket_->Close();
      WSASetLastError(WSAECONNABORTED);
    }
    int error = WSAGetLastError();
    char line[64];
    std::snprintf(line, sizeof line, "受信エラー(WinSock %d)\r\n", error);
    WriteLogLine("R", line);
    WSASetLastError(error);
    return -1;
  }
}

int MailSend::ReadStepReply(std::string& reply) {
  reply.clear();
  int code = ReadReply(reply);
  if (code < 0) {
    SetSocketError(receive);
    return -3;
  }
  return code;
}

int MailSend::Exchange(std::string text, bool isData, std::string& reply, const char* shown) {
  if (!SendText(std::move(text), isData, shown)) {
    SetSocketError(send);
    return -5;
  }
  return ReadStepReply(reply);
}

int MailSend::OpenSession() {
  std::string reply;
  int code = ReadStepReply(reply);
  if (code < 0) return code;
  sessionOpen_ = true;
  if (code < 200 || code > 299) return Refused(2104, kStepGreeting, code, reply);
  if (!UsesEsmtp()) {
    code = Exchange("HELO localhost\r\n", false, reply);
    if (code < 0) return code;
    if (code < 200 || code > 299) return Refused(2104, kStepHello, code, reply);
    return 0;
  }
  std::vector<std::string> extensions;
  code = Hello(extensions, reply);
  if (code != 0) return code;
  if (security_ == kSecurityStartTls) {
    // Never on in plain text when the server cannot protect the session.
    if (!Offers(extensions, "STARTTLS")) {
      err_.SetErr(2109, WithoutLineEnd(reply).c_str());
      return -4;
    }
    code = Exchange("STARTTLS\r\n", false, reply);
    if (code < 0) return code;
    if (code != 220) return Refused(2109, kStepStartTls, code, reply);
    code = StartTls();
    if (code < 0) return code;
    // RFC 3207 4.2: what the server said before TLS is forgotten.
    code = Hello(extensions, reply);
    if (code != 0) return code;
  }
  if (!authUser_.empty()) return Authenticate(extensions);
  return 0;
}

int MailSend::Refused(int code, ReplyStep step, int replyCode, const std::string& reply) {
  err_.SetErr(code, WithoutLineEnd(reply).c_str());
  lastReplyCode_ = replyCode;
  lastReplyStep_ = step;
  return -4;
}

int MailSend::Transaction() {
  std::string reply;
  int code = Exchange("MAIL FROM:<" + sender_ + ">\r\n", false, reply);
  if (code < 0) return code;
  if (code < 200 || code > 299) return Refused(2105, kStepMailFrom, code, reply);

  // A refused recipient does not stop the others (RFC 5321 3.3).
  int accepted = 0;
  for (const std::string& recipient : recipients_) {
    if (!IsSafeEnvelopeAddress(recipient)) {
      RefuseUnsafeRecipient(recipient);
      continue;
    }
    code = Exchange("RCPT TO:<" + recipient + ">\r\n", false, reply);
    if (code < 0) return code;
    if (code >= 200 && code <= 299) {
      ++accepted;
    } else {
      MailSendErr refused;
      refused.address = recipient;
      refused.errorCode = 2105;
      refused.replyCode = code;
      CErrMsg text;
      text.SetErr(2105, WithoutLineEnd(reply).c_str());
      refused.message = text.GetLastMsg();
      errList_.push_back(refused);
    }
  }
  if (accepted == 0) return 0;

  code = Exchange("DATA\r\n", false, reply);
  if (code < 0) return code;
  if (code < 300 || code > 399) return Refused(2105, kStepData, code, reply);
  // From here on the server may hold the message even when no reply comes.
  dataSent_ = true;
  code = Exchange(BuildData(), true, reply);
  if (code < 0) return code;
  if (code < 200 || code > 299) return Refused(2105, kStepEndOfData, code, reply);
  return accepted;
}

void MailSend::RefuseUnsafeRecipient(const std::string& recipient) {
  MailSendErr refused;
  refused.address = recipient;
  refused.errorCode = 2207;
  refused.message = CErrMsg(2207).GetLastMsg();
  errList_.push_back(refused);
}

int MailSend::Quit() {
  // Failures here are only logged: the message has its result already.
  sessionOpen_ = false;
  if (!SendText("QUIT\r\n", false)) return -1;
  std::string reply;
  return ReadReply(reply) < 0 ? -1 : 0;
}

int MailSend::Reset() {
  if (!SendText("RSET\r\n", false)) return -1;
  std::string reply;
  int code = ReadReply(reply);
  return code >= 200 && code <= 299 ? 0 : -1;
}

std::string MailSend::BuildData() const {
  std::string head = header_;
  if (!messageId_.empty()) head += "Message-Id: <" + messageId_ + ">\r\n";
  std::string mailer = GetXMailer();
  if (!mailer.empty()) head += "X-Mailer: " + mailer + "\r\n";
  head += "Content-Type: ";
  head += contentType_.empty() ? kPlainText : contentType_;
  head += "\r\nMime-Version: 1.0\r\nContent-Transfer-Encoding: 7bit\r\n\r\n";

  std::string data;
  data.reserve(head.size() + body_.size() + body_.size() / 8 + 16);
  // Line ends and dot-stuffing cover the header lines too: a header value
  // with a line end of its own must not end the data either.
  AppendWireText(data, head);
  // The body goes as ISO-2022-JP with half-width katakana kept (ESC ( I);
  // 7-bit text is the same in both.
  if (HasEightBitBytes(body_)) {
    AppendWireText(data, SjisToJis(body_, 0));
  } else {
    AppendWireText(data, body_);
  }
  data += "\r\n.\r\n";
  return data;
}

int MailSend::Send() {
  if (header_.empty() || body_.empty() || recipients_.empty() || host_.empty() || port_ <= 0 ||
      sender_.empty()) {
    err_.SetErr(2005);
    return -1;
  }
  errList_.clear();
  lastReplyCode_ = 0;
  lastReplyStep_ = kStepNone;
  dataSent_ = false;
  if (!IsSafeEnvelopeAddress(sender_)) {
    err_.SetErr(2206);
    return -1;
  }

  bool anySafe = false;
  for (const std::string& recipient : recipients_) anySafe = anySafe || IsSafeEnvelopeAddress(recipient);
  int result;
  if (!anySafe) {
    // Nothing could go on the wire: no connection for it.
    for (const std::string& recipient : recipients_) RefuseUnsafeRecipient(recipient);
    result = 0;
  } else if (!connected_ && !Connect()) {
    result = -2;
  } else {
    result = sessionOpen_ ? 0 : OpenSession();
    if (result == 0) result = Transaction();
  }

  if (connected_ && anySafe) {
    ++sentOnConnection_;
    bool keep = result >= 0 && sentOnConnection_ < contCountMax_ && !cancelled_;
    // A transaction whose recipients were all refused is still open.
    if (keep && result == 0) keep = Reset() == 0;
    if (!keep) {
      if (sessionOpen_ && !cancelled_) Quit();
      CloseSocket();
    }
  }
  recipients_.clear();
  messageId_.clear();
  FinishLog();
  return result;
}
