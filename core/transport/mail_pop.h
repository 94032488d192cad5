// MailPop: the POP3 client (RFC 1939) that fetches the mailbox's mails.
//
// PopLogin connects, reads the greeting and logs in with USER/PASS (type 0)
// or APOP (type 1); PopListUidl lists the mailbox (STAT, LIST, UIDL);
// PopRetr fetches one mail into memory as its raw lines; PopDelete and
// PopReset mark and unmark mails; PopLogout ends the session (deletions
// take effect then) and disconnects.
//
// Operations return 1 on success and 0 on failure, with the reason in
// GetErrMsg() (the server's reply as detail where there is one). A failure
// leaves the connection open: the caller decides to log out. A time-out
// shows as 2320 through MailSend::GetWSAErrMsg.
//
// Security (SetSecurity; off by default, the plain dialogue): STLS after
// the greeting (RFC 2595 4) or TLS from the first byte (RFC 8314, port 995),
// the server's certificate checked as for SMTP (MailSend, platform/tls.h);
// a server that refuses STLS is refused (16014), never used in plain text.
// The login (USER/PASS or APOP) then goes inside TLS.
//
// Not thread-safe, except ForceTimeout().
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/tls.h"
#include "storage/err_msg.h"

class SocketSupport;

// One mail of the listing.
struct PopMailEntry {
  int number = 0;   // the server's message number
  int size = 0;     // octets, as LIST gave them
  std::string uid;  // from UIDL; empty when the server gave none
};

class MailPop {
 public:
  // The most entries a listing may have, and the largest mail PopRetr
  // keeps: a server beyond them is not speaking POP3 and the connection is
  // abandoned instead of buffered without end.
  static constexpr size_t kMaxListEntries = 1000000;
  static constexpr size_t kMaxMailSize = 64u * 1024 * 1024;

  MailPop();
  virtual ~MailPop();
  MailPop(const MailPop&) = delete;
  MailPop& operator=(const MailPop&) = delete;

  // 1; 0 with 16001 while connected, 16004 for a null or empty host, a
  // port of 0 or less or a type other than 0 (USER/PASS) or 1 (APOP).
  int SetPopHost(const char* host, int port, int type);
  // 1; 0 with 16001 while connected, 16003 for an empty user or a null
  // password.
  int SetUserAccount(const char* user, const char* password);

  // Stores a given user or password first (a null one keeps the stored
  // value), connects unless connected (a null host, negative port or type
  // keep the stored ones), reads the greeting and logs in. 1 when logged in.
  int PopLogin(const char* user = nullptr, const char* password = nullptr, const char* host = nullptr,
               int port = -1, int type = -1);
  // STAT, LIST and UIDL into the mail list: 1 (also for an empty mailbox,
  // and when UIDL is refused: then 16008 is set and the IDs stay empty).
  int PopListUidl();
  int GetMailNumber() const { return static_cast<int>(mailList_.size()); }
  // Fetches the mail at `index` of the list (0-based) into GetMailData():
  // its lines as received, each with CR LF, dot-stuffing and the final
  // "." line included.
  int PopRetr(unsigned long index);
  int PopDelete(unsigned long index);
  int PopReset();
  // QUIT when logged in, then disconnect. 0 with 16002 when not connected.
  int PopLogout();

  // The last mail PopRetr fetched.
  const std::string& GetMailData() const { return retrMail_; }
  const std::vector<PopMailEntry>& GetMailList() const { return mailList_; }
  // The unique ID of the entry at `index`; empty when none or out of range.
  std::string GetUidl(unsigned long index) const;
  // 1 when the UIDL listing was read to its end.
  int GetListComplete() const { return listComplete_; }
  int IsConnected() const { return connected_; }
  int IsLoggedIn() const { return loggedIn_; }

  // Connection security; 1, or 0 with 16001 while connected and 16015 for
  // a value that is none of these.
  enum Security { kSecurityNone = 0, kSecurityStls = 1, kSecurityTls = 2 };
  int SetSecurity(int security);
  int GetSecurity() const { return security_; }
  // Certificates trusted as they are, by SHA-256 fingerprint.
  void SetTrustedFingerprints(const std::vector<std::string>& fingerprints) { trusted_ = fingerprints; }
  // Further trusted authorities (a PEM file) beside the system's store.
  void SetTlsCaFile(const char* path) { caFile_ = path != nullptr ? path : ""; }
  // The SHA-256 fingerprint of the server's certificate on the last TLS
  // connection, also when it was refused; empty without TLS.
  std::string GetPeerFingerprint() const { return peerFingerprint_; }

  // Thread-safe: ends the socket call in progress at once as timed out
  // (2320), and every later call the same way without waiting for the
  // server, a login that has not connected yet included; the logout that
  // follows sends no QUIT. The cancel holds until ResetCancel().
  void ForceTimeout();
  bool IsCancelled() const { return cancelled_.load(); }
  // Lifts a cancel so that this object can serve a new session.
  void ResetCancel();

  // True when `reply` begins with "+OK"; `words` (when given) gets the
  // reply split at every space, the line end staying on the last word.
  static int GetResponseStatus(const char* reply, std::vector<std::string>* words = nullptr);
  // Removes every CR and LF.
  static void StripCrLf(std::string& text);

  std::string GetPopHost() const { return host_; }
  int GetPopPort() const { return port_; }
  int GetPopType() const { return type_; }
  std::string GetUserNameA() const { return user_; }
  std::string GetPassword() const { return password_; }
  CErrMsg& GetErrMsg() { return err_; }
  void SetTimeOutTime(unsigned ms) { timeout_ = ms; }
  unsigned GetTimeOutTime() const { return timeout_; }
  void SetTimeOutTimeBeforeConnect(unsigned ms) { timeoutBeforeConnect_ = ms; }
  unsigned GetTimeOutTimeBeforeConnect() const { return timeoutBeforeConnect_; }

 private:
  int Connect();
  void Disconnect();
  int Login();
  // The handshake; false with the error set and the connection closed.
  bool StartTls();
  // One command and its one-line reply into `reply`; false after a socket
  // failure (the error is set).
  bool Command(const std::string& command, std::string& reply);
  bool ReadLine(std::string& line);
  void SetSocketError();
  void Abandon();

  std::string retrMail_;
  std::vector<PopMailEntry> mailList_;
  int listComplete_ = 0;
  std::unique_ptr<SocketSupport> socket_;
  std::mutex socketMutex_;  // guards socket_ against ForceTimeout
  std::atomic<bool> cancelled_{false};
  std::string host_;
  int port_ = 110;
  int type_ = 0;
  int connected_ = 0;
  unsigned timeout_ = 0;
  unsigned timeoutBeforeConnect_ = 0;
  std::string user_;
  std::string password_;
  int loggedIn_ = 0;
  CErrMsg err_;
  int security_ = kSecurityNone;
  std::vector<std::string> trusted_;
  std::string caFile_;
  std::string peerFingerprint_;
};
