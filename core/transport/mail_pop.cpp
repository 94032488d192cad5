/*
 * Runs one POP3 session over a SocketSupport connection. Host, account and security are set while
 * disconnected; PopLogin connects through Connect and logs in through Login. PopListUidl then
 * fills mailList_, whose 0-based indexes PopRetr and PopDelete turn into the server's message
 * numbers. Each command goes through Command and ReadLine, which record socket failures in err_.
 * ForceTimeout may run on another thread: it sets the sticky cancelled_ flag and reaches the
 * socket under socketMutex_, which Connect and Disconnect also hold while replacing socket_.
 */
#include "transport/mail_pop.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/socket.h"
#include "transport/mail_send.h"
#include "transport/socket_support.h"
#include "transport/vel_md5_encoder.h"

namespace {

// A listing or a mail ends at a line exactly equal to this, compared before CR and LF are removed.
const char kTerminator[] = ".\r\n";

// The first two space-separated words of a listing line ("1 1234",
// "1 uid-text"); false when the line has no second word.
bool SplitListingLine(const std::string& line, int* number, std::string* second) {
  // For example, "1 1234" gives number 1 and second "1234". "1" has no space, and in "1   "
  // nothing follows the spaces, so both give false. Several spaces between the words are skipped.
  size_t end = line.find(' ');
  if (end == std::string::npos) return false;
  *number = std::atoi(line.substr(0, end).c_str());
  size_t from = line.find_first_not_of(' ', end);
  if (from == std::string::npos) return false;
  size_t to = line.find(' ', from);
  *second = line.substr(from, to == std::string::npos ? std::string::npos : to - from);
  return true;
}

}  // namespace

MailPop::MailPop() = default;

MailPop::~MailPop() {
  // Closes the socket without sending QUIT.
  if (connected_) Disconnect();
}

int MailPop::SetPopHost(const char* host, int port, int type) {
  if (connected_) {
    err_.SetErr(16001);
    return 0;
  }
  // A negative type is refused here; only PopLogin reads a negative type as "keep the stored one".
  if (host == nullptr || host[0] == '\0' || port <= 0 || (type != 0 && type != 1)) {
    err_.SetErr(16004);
    return 0;
  }
  host_ = host;
  port_ = port;
  type_ = type;
  return 1;
}

int MailPop::SetSecurity(int security) {
  if (connected_) {
    err_.SetErr(16001);
    return 0;
  }
  if (security != kSecurityNone && security != kSecurityStls && security != kSecurityTls) {
    // The refused value goes into the error as its detail.
    err_.SetErr(16015, std::to_string(security).c_str());
    return 0;
  }
  security_ = security;
  return 1;
}

bool MailPop::StartTls() {
  TlsClientSettings settings;
  settings.serverName = host_;
  settings.trustedFingerprints = trusted_;
  settings.caFile = caFile_;
  TlsResult result;
  int ok = socket_->StartTls(settings, &result);
  // The fingerprint is kept before the result is checked, so it can be read also after a refused
  // certificate.
  peerFingerprint_ = result.fingerprint;
  if (ok) return true;
  MailSend::SetTlsError(err_, result);
  // A failed handshake leaves no half-secured connection: connected_ becomes 0 and the caller must
  // connect again.
  Disconnect();
  return false;
}

int MailPop::SetUserAccount(const char* user, const char* password) {
  if (connected_) {
    err_.SetErr(16001);
    return 0;
  }
  if (user == nullptr || user[0] == '\0' || password == nullptr) {
    err_.SetErr(16003);
    return 0;
  }
  user_ = user;
  password_ = password;
  return 1;
}

int MailPop::PopLogin(const char* user, const char* password, const char* host, int port, int type) {
  // Passing either value re-stores both, taking the stored value for the null one. SetUserAccount
  // refuses with 16001 while connected, so the account cannot change mid-session.
  if (user != nullptr || password != nullptr) {
    std::string u = user != nullptr ? user : user_;
    std::string p = password != nullptr ? password : password_;
    if (!SetUserAccount(u.c_str(), p.c_str())) return 0;
  }
  // While already connected, the host, port and type arguments are ignored and only Login runs.
  if (!connected_) {
    std::string h = host != nullptr ? host : host_;
    if (!SetPopHost(h.c_str(), port < 0 ? port_ : port, type < 0 ? type_ : type)) return 0;
    if (!Connect()) return 0;
  }
  return Login();
}

int MailPop::Connect() {
  {
    std::lock_guard<std::mutex> lock(socketMutex_);
    // The socket is replaced under the lock so that ForceTimeout on another thread never uses a
    // socket being destroyed.
    socket_.reset(new SocketSupport);
  }
  // A cancel that came while there was no socket yet.
  if (cancelled_) socket_->ForceTimeout();
  socket_->Create();
  // Connecting uses its own time-out, and the session time-out applies once connected.
  socket_->SetTimeOutTime(timeoutBeforeConnect_);
  if (!socket_->Connect(host_.c_str(), port_)) {
    err_.SetErr(MailSend::GetWSAErrMsg(WSAGetLastError(), MailSend::connect));
    Disconnect();
    return 0;
  }
  socket_->SetTimeOutTime(timeout_);
  // A new connection starts with no fetched mail, an empty list and the UIDL listing marked
  // incomplete.
  retrMail_.clear();
  mailList_.clear();
  listComplete_ = 0;
  connected_ = 1;
  peerFingerprint_.clear();
  // RFC 8314 3.3: TLS before the first byte of the dialogue.
  if (security_ == kSecurityTls && !StartTls()) return 0;
  return 1;
}

void MailPop::Disconnect() {
  std::lock_guard<std::mutex> lock(socketMutex_);
  socket_.reset();
  // cancelled_ stays as it is; only ResetCancel clears it.
  connected_ = 0;
  loggedIn_ = 0;
}

void MailPop::ForceTimeout() {
  cancelled_ = true;
  std::lock_guard<std::mutex> lock(socketMutex_);
  if (socket_) socket_->ForceTimeout();
}

void MailPop::ResetCancel() {
  cancelled_ = false;
  std::lock_guard<std::mutex> lock(socketMutex_);
  if (socket_) socket_->ResetCancel();
}

void MailPop::SetSocketError() {
  // Socket failures in the dialogue, sends included, all map through the receive column.
  err_.SetErr(MailSend::GetWSAErrMsg(WSAGetLastError(), MailSend::receive));
}

void MailPop::Abandon() {
  // Closes the socket without QUIT. The error is then recorded as an aborted connection through
  // the same mapping as other socket failures.
  socket_->Close();
  WSASetLastError(WSAECONNABORTED);
  SetSocketError();
}

bool MailPop::ReadLine(std::string& line) {
  // GetLine appends to its argument, as PopRetr relies on, so the line is cleared first.
  line.clear();
  if (socket_->GetLine(line) > 0) return true;
  SetSocketError();
  return false;
}

bool MailPop::Command(const std::string& command, std::string& reply) {
  std::string text = command;
  if (socket_->SendBlock(text) < 0) {
    SetSocketError();
    return false;
  }
  return ReadLine(reply);
}

int MailPop::Login() {
  if (loggedIn_) {
    err_.SetErr(16005);
    return 0;
  }
  std::string greeting;
  // The greeting must start with "+OK", or the login ends with 16006 before anything is sent.
  if (!ReadLine(greeting)) return 0;
  if (!GetResponseStatus(greeting.c_str(), nullptr)) {
    err_.SetErr(16006);
    return 0;
  }
  std::string reply;
  // STLS is asked only when it was requested and the socket is not already secured. A refusal ends
  // the login with 16014, and the reply without CR LF as its detail.
  if (security_ == kSecurityStls && !socket_->IsTls()) {
    // Never a password in plain text when TLS was asked for.
    if (!Command("STLS\r\n", reply)) return 0;
    if (!GetResponseStatus(reply.c_str(), nullptr)) {
      StripCrLf(reply);
      err_.SetErr(16014, reply.c_str());
      return 0;
    }
    if (!StartTls()) return 0;
  }
  if (type_ == 1) {
    // RFC 1939 7: the time stamp is the greeting's "<...>", a msg-id with
    // exactly one "@" (RFC 822).
    size_t open = greeting.find('<');
    size_t close = open == std::string::npos ? std::string::npos : greeting.find('>', open);
    std::string stamp = close == std::string::npos ? std::string() : greeting.substr(open, close - open + 1);
    // A greeting without '<', without a later '>', or with other than one '@' inside gives 16013
    // with the greeting as its detail, and nothing is sent.
    if (stamp.empty() || std::count(stamp.begin(), stamp.end(), '@') != 1) {
      err_.SetErr(16013, greeting.c_str());
      return 0;
    }
    std::string digest;
    if (!VelMD5Encoder::Encode(stamp + password_, digest)) {
      err_.SetErr(16007, "");
      return 0;
    }
    if (!Command("APOP " + user_ + " " + digest + "\r\n", reply)) return 0;
    if (!GetResponseStatus(reply.c_str(), nullptr)) {
      err_.SetErr(16007, reply.c_str());
      return 0;
    }
  } else {
    if (!Command("USER " + user_ + "\r\n", reply)) return 0;
    if (!GetResponseStatus(reply.c_str(), nullptr)) {
      err_.SetErr(16007, reply.c_str());
      return 0;
    }
    // PASS is sent only after USER was accepted. Each refusal keeps the unstripped reply as the
    // detail.
    if (!Command("PASS " + password_ + "\r\n", reply)) return 0;
    if (!GetResponseStatus(reply.c_str(), nullptr)) {
      err_.SetErr(16007, reply.c_str());
      return 0;
    }
  }
  loggedIn_ = 1;
  return 1;
}

int MailPop::PopListUidl() {
  // Without a login it returns 0 and sets no error.
  if (!loggedIn_) return 0;
  listComplete_ = 0;
  std::string reply;
  if (!Command("STAT\r\n", reply)) return 0;
  std::vector<std::string> words;
  if (!GetResponseStatus(reply.c_str(), &words)) {
    StripCrLf(reply);
    err_.SetErr(16008, reply.c_str());
    return 0;
  }
  mailList_.clear();
  // A missing or non-positive message count ends with 1 and an empty list, without LIST or UIDL.
  if (words.size() < 2 || std::atol(words[1].c_str()) <= 0) return 1;

  if (!Command("LIST\r\n", reply)) return 0;
  if (!GetResponseStatus(reply.c_str(), nullptr)) {
    err_.SetErr(16008, reply.c_str());
    return 0;
  }
  std::string line;
  for (;;) {
    // A blank line in the listing is skipped. A line without a size keeps size 0 and takes its
    // number from the whole line.
    if (!ReadLine(line)) return 0;
    if (line == kTerminator) break;
    StripCrLf(line);
    if (line.empty()) continue;
    // More lines than kMaxListEntries closes the connection instead of growing the list.
    if (mailList_.size() >= kMaxListEntries) {
      Abandon();
      return 0;
    }
    PopMailEntry entry;
    std::string size;
    if (SplitListingLine(line, &entry.number, &size)) {
      entry.size = std::atoi(size.c_str());
    } else {
      entry.number = std::atoi(line.c_str());
    }
    mailList_.push_back(entry);
  }

  if (!Command("UIDL\r\n", reply)) return 0;
  if (!GetResponseStatus(reply.c_str(), nullptr)) {
    // The list stands without unique IDs.
    err_.SetErr(16008, reply.c_str());
    return 1;
  }
  size_t position = 0;
  for (;;) {
    if (!ReadLine(line)) return 0;
    if (line == kTerminator) {
      listComplete_ = 1;
      break;
    }
    StripCrLf(line);
    if (line.empty()) continue;
    // Position counts the non-blank UIDL lines, including those without a second word, so that
    // each is matched against the LIST entry at the same place.
    if (position >= kMaxListEntries) {
      Abandon();
      return 0;
    }
    int number = 0;
    std::string uid;
    if (SplitListingLine(line, &number, &uid)) {
      // Servers list in the order of LIST; a line out of order finds its
      // entry by number.
      if (position < mailList_.size() && mailList_[position].number == number) {
        mailList_[position].uid = uid;
      } else {
        // A number that is not in the list is ignored; an entry with no UIDL line keeps an empty
        // uid.
        for (PopMailEntry& entry : mailList_) {
          if (entry.number == number) {
            entry.uid = uid;
            break;
          }
        }
      }
    }
    ++position;
  }
  return 1;
}

int MailPop::PopRetr(unsigned long index) {
  // index is 0-based into mailList_, while the command sends that entry's server number: index 1
  // of a list "1, 2" sends "RETR 2".
  if (!loggedIn_ || index >= mailList_.size()) return 0;
  const PopMailEntry& entry = mailList_[index];
  char command[48];
  std::snprintf(command, sizeof command, "RETR %ld\r\n", static_cast<long>(entry.number));
  std::string reply;
  if (!Command(command, reply)) return 0;
  if (!GetResponseStatus(reply.c_str(), nullptr)) {
    StripCrLf(reply);
    // The reply loses its CR LF before it becomes the detail, unlike DELE and RSET.
    err_.SetErr(16009, reply.c_str());
    return 0;
  }
  retrMail_.clear();
  // The size is the server's word; it only sizes the buffer.
  if (entry.size > 0) retrMail_.reserve(std::min<size_t>(static_cast<size_t>(entry.size) + 1024, kMaxMailSize));
  for (;;) {
    size_t before = retrMail_.size();
    if (socket_->GetLine(retrMail_) <= 0) {
      SetSocketError();
      return 0;
    }
    // RFC 1939 3: the mail ends with the line ".".
    if (retrMail_.compare(before, std::string::npos, kTerminator) == 0) return 1;
    // Checked after each line; a mail growing past kMaxMailSize closes the connection.
    if (retrMail_.size() > kMaxMailSize) {
      Abandon();
      return 0;
    }
  }
}

int MailPop::PopDelete(unsigned long index) {
  if (!loggedIn_ || index >= mailList_.size()) return 0;
  char command[48];
  // The same index-to-number mapping as PopRetr; the deletion is only marked until the session
  // ends.
  std::snprintf(command, sizeof command, "DELE %ld\r\n", static_cast<long>(mailList_[index].number));
  std::string reply;
  if (!Command(command, reply)) return 0;
  if (!GetResponseStatus(reply.c_str(), nullptr)) {
    err_.SetErr(16010, reply.c_str());
    return 0;
  }
  return 1;
}

int MailPop::PopReset() {
  if (!loggedIn_) return 0;
  std::string reply;
  if (!Command("RSET\r\n", reply)) return 0;
  if (!GetResponseStatus(reply.c_str(), nullptr)) {
    err_.SetErr(16011, reply.c_str());
    return 0;
  }
  return 1;
}

int MailPop::PopLogout() {
  if (!connected_) {
    err_.SetErr(16002);
    return 0;
  }
  // No QUIT after a cancel, since every socket call would time out at once. No QUIT without a
  // login either.
  if (loggedIn_ && !cancelled_) {
    // The reply does not matter, nor does a failure: the session ends
    // either way and the last error stays the caller's.
    CErrMsg kept = err_;
    std::string reply;
    Command("QUIT\r\n", reply);
    err_ = kept;
  }
  // Always ends disconnected and returns 1 once it was connected.
  Disconnect();
  return 1;
}

std::string MailPop::GetUidl(unsigned long index) const {
  return index < mailList_.size() ? mailList_[index].uid : std::string();
}

int MailPop::GetResponseStatus(const char* reply, std::vector<std::string>* words) {
  if (reply == nullptr) return 0;
  if (words != nullptr) {
    words->clear();
    const char* start = reply;
    // Every space ends a word, so "-ERR  x" gives "-ERR", "" and "x". The words are filled also
    // when the reply is not "+OK".
    for (const char* p = reply;; ++p) {
      if (*p == ' ' || *p == '\0') {
        words->emplace_back(start, p);
        if (*p == '\0') break;
        start = p + 1;
      }
    }
  }
  // Only the first three characters decide: "+OK2" counts as success, and "+O" does not.
  return std::strncmp(reply, "+OK", 3) == 0 ? 1 : 0;
}

void MailPop::StripCrLf(std::string& text) {
  // Removes CR and LF anywhere in the text, not only at its end.
  text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }),
             text.end());
}
