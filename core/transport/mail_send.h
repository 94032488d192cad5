// MailSend: delivers one message to one or more recipients over SMTP
// (RFC 5321), and the helpers the sender needs for its headers.
//
// The caller fills the object for each message (server, envelope sender,
// recipients, its own header lines, the Shift-JIS body, optionally a
// content type and a Message-ID) and calls Send(), which connects when
// needed, runs one transaction and reports the recipients the server
// refused (GetErrList). On the wire the body is ISO-2022-JP (RFC 1468) and
// Japanese header values are MIME encoded words (RFC 2047).
//
// Send() results: n >= 0 recipients accepted (0: all refused, no DATA was
// sent); -1 required data missing or an unusable sender address; -2
// connection failed, TLS included (handshake, certificate); -3 receive
// failed or timed out; -4 the server refused the transaction, or the
// session cannot go on safely (no STARTTLS offered, no usable
// authentication); -5 send failed. The reason is in GetErrMsg(); the reply
// code of a server's refusal in GetLastReplyCode().
//
// Security (SetSecurity, SetAuthAccount; all off by default, which is the
// plain dialogue above, byte for byte): with STARTTLS (RFC 3207) or TLS from
// the first byte (RFC 8314) the server's certificate is checked (platform/
// tls.h) and a failure ends the connection with its reason and the
// certificate's SHA-256 fingerprint (2331-2335, result -2); the user may
// trust that one certificate by its fingerprint. A server set to STARTTLS
// that does not offer it is refused (2109), never used in plain text. Any of
// these settings makes the session ESMTP: EHLO with this machine's name
// (HELO with it when the server does not know EHLO). Authentication (RFC
// 4954: PLAIN, LOGIN, CRAM-MD5) goes only over TLS, or to a server on this
// machine (2108 otherwise); the log never holds its payload.
//
// With ContCountMax 1 (the default) every message has its own connection:
// greeting, HELO, transaction, QUIT, close. With a larger value the
// connection and its SMTP session stay open for the next Send() until that
// many messages went over it (RFC 5321 allows many transactions per
// session); QUIT is sent only when the connection is closed.
//
// The SMTP log, when turned on, records every command ("S"), every reply
// line with the reply read so far ("R"), socket failures ("R"), and the
// note written in place of the message data when the body is not to be
// logged ("C"), one record per line as date-time｜kind｜text; it goes to the
// file after each Send().
//
// Nothing the caller gives reaches the dialogue unchecked: an envelope
// address holding a control byte, a space or an angle bracket is refused
// before anything is sent (the sender ends Send() with -1 and 2206, a
// recipient becomes that recipient's refusal with 2207), and header values
// lose their control bytes, so no text of a record can add an SMTP command
// or a header line.
//
// Not thread-safe, except ForceTimeout(). MakeMessageID may be called from
// any thread.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/tls.h"
#include "storage/err_msg.h"
#include "storage/log_writer.h"

class SocketSupport;

// One refused recipient: refused by the server at RCPT TO, or by this
// client before anything was sent because the address cannot be written
// into an SMTP command.
class MailSendErr {
 public:
  MailSendErr() = default;
  MailSendErr(const MailSendErr& other) = default;
  MailSendErr& operator=(const MailSendErr& other) = default;
  virtual ~MailSendErr() = default;
  void Cpy(const MailSendErr& other) { *this = other; }

  // The server's reply code (RFC 5321 4.2): 4xx a temporary refusal worth
  // another attempt, 5xx a permanent one. 0 when the client refused the
  // address itself (code 2207), which no later attempt can change.
  int GetReplyCode() const { return replyCode; }

  std::string address;  // the recipient as given to AddRecipient
  int errorCode = 0;    // a CErrMsg code: 2105 refused by the server, 2207 unusable address
  std::string message;  // its text, with the server's reply
  int replyCode = 0;    // see GetReplyCode
};

class MailSend {
 public:
  // The socket call that failed, for GetWSAErrMsg.
  enum FunctionType { connect = 1, send = 2, receive = 3, other = 4 };

  MailSend();
  virtual ~MailSend();
  MailSend(const MailSend&) = delete;
  MailSend& operator=(const MailSend&) = delete;

  // 1; 0 with 2201 while connected, with 2205 for an empty host or a port
  // of 0 or less.
  int SetSmtpHost(const char* host, int port = 25);
  std::string GetSmtpHost() const { return host_; }
  int GetSmtpPort() const { return port_; }

  void SetSenderAddr(const char* address);
  std::string GetSenderAddr() const { return sender_; }
  void AddRecipient(const char* address);
  void ClearRecipient() { recipients_.clear(); }
  const std::vector<std::string>& GetRecipientArray() const { return recipients_; }
  void GetRecipientArray(std::vector<std::string>& out) const { out = recipients_; }

  // The body in Shift-JIS with CR LF line ends.
  void SetBody(const char* body);
  std::string GetBody() const { return body_; }
  void ClearMailBody() { body_.clear(); }
  void ClearMailHeader() { header_.clear(); }
  // Header block and body.
  void ClearMail();
  std::string GetHeader() const { return header_; }

  // Without angle brackets; empty: no Message-Id header.
  void SetMessageID(const char* id);
  std::string GetMessageID() const { return messageId_; }
  // type + "/" + subtype + params (params may be null); empty: the plain
  // text type "text/plain; charset=ISO-2022-JP".
  void SetContentType(const char* type, const char* subtype, const char* params = nullptr);
  std::string GetContentType() const { return contentType_; }

  // Connection security; 1, or 0 with 2201 while connected and 2208 for a
  // value that is none of these.
  enum Security { kSecurityNone = 0, kSecurityStartTls = 1, kSecurityTls = 2 };
  int SetSecurity(int security);
  int GetSecurity() const { return security_; }
  // The account for SMTP authentication; an empty user: none. `mechanism`
  // empty or null: the best the server offers of PLAIN, LOGIN and CRAM-MD5;
  // otherwise that one alone. 1, or 0 with 2201 while connected and 2208
  // for an unknown mechanism.
  int SetAuthAccount(const char* user, const char* password, const char* mechanism = nullptr);
  std::string GetAuthUser() const { return authUser_; }
  std::string GetAuthMechanism() const { return authMechanism_; }
  // Certificates trusted as they are, by SHA-256 fingerprint.
  void SetTrustedFingerprints(const std::vector<std::string>& fingerprints) { trusted_ = fingerprints; }
  const std::vector<std::string>& GetTrustedFingerprints() const { return trusted_; }
  // Further trusted authorities (a PEM file) beside the system's store.
  void SetTlsCaFile(const char* path) { caFile_ = path != nullptr ? path : ""; }
  // The name EHLO gives; empty (the default): this machine's host name when
  // it is a full domain name, else the address literal of this end.
  void SetHelloName(const char* name) { helloName_ = name != nullptr ? name : ""; }
  // The SHA-256 fingerprint of the server's certificate on the last TLS
  // connection, also when it was refused; empty without TLS.
  std::string GetPeerFingerprint() const { return peerFingerprint_; }

  void SetContCountMax(int count);
  int GetContCountMax() const { return contCountMax_; }
  // Milliseconds for each step of the dialogue, and for the connection
  // attempt; 0: no limit.
  void SetTimeOutTime(unsigned ms) { timeout_ = ms; }
  unsigned GetTimeOutTime() const { return timeout_; }
  void SetTimeOutTimeBeforeConnect(unsigned ms) { timeoutBeforeConnect_ = ms; }
  unsigned GetTimeOutTimeBeforeConnect() const { return timeoutBeforeConnect_; }

  // The SMTP log: its file, turning it on, and leaving the message data out.
  void SetLogFilePath(std::string path);
  std::string GetLogFilePath() const { return logPath_; }
  void ToBeAvailableLogWrite();
  void NoLogWriteMailBody() { logMailBody_ = 0; }
  // Adds one record date-time｜kind｜text (a CR LF is added when the text
  // has no line end). Ignored while the log is off.
  void WriteLogLine(std::string kind, std::string text);

  // Replaces the header block by `line` + CR LF; AddHeader appends it.
  void SetHeader(const char* line);
  void AddHeader(const char* line);
  // One header line "name: body" where body is the value (encoded when it
  // holds Japanese), the value in quotes followed by <address>, or the
  // address alone when the value is empty. A null name does nothing
  // (result 0); otherwise 1. SetHeader empties the block first.
  int SetHeader(const char* name, const char* value, const char* address = nullptr);
  int AddHeader(const char* name, const char* value, const char* address = nullptr);

  // One SMTP transaction; see the results above.
  int Send();
  // Copies the recipients refused by the last Send(); returns their number.
  int GetErrList(std::vector<MailSendErr>& out) const;

  // The step of the dialogue whose reply refused the last Send() (result
  // -4), and that reply's code; kStepNone and 0 when the last Send() was
  // not ended by a server reply (success, a socket failure, a refusal of
  // this client's own).
  enum ReplyStep {
    kStepNone = 0,
    kStepGreeting,
    kStepHello,
    kStepStartTls,
    kStepAuth,
    kStepMailFrom,
    kStepData,
    kStepEndOfData,
  };
  int GetLastReplyCode() const { return lastReplyCode_; }
  int GetLastReplyStep() const { return lastReplyStep_; }

  // True when `address` can go into MAIL FROM:<...> or RCPT TO:<...>: not
  // empty, and no control byte, space, DEL or angle bracket.
  static bool IsSafeEnvelopeAddress(const std::string& address);

  // Closes the connection (with QUIT when a session is open). 1; 0 with
  // 2202 when not connected.
  int Disconnect();
  int IsConnected() const { return connected_; }

  // Thread-safe: ends the socket call in progress at once as timed out, and
  // the rest of this Send() closes the connection without waiting for the
  // server. The cancel holds until ResetCancel(): a later Send() (or one
  // that had not connected yet) fails at once (2320) instead of talking to
  // the server.
  void ForceTimeout();
  bool IsCancelled() const { return cancelled_.load(); }
  // Lifts a cancel so that this object can serve a new run.
  void ResetCancel();

  CErrMsg& GetErrMsg() { return err_; }

  // The X-Mailer value of every instance; empty: no X-Mailer header.
  static void SetXMailer(const char* name);
  static std::string GetXMailer();
  static std::string m_strMailerName;

  // A unique Message-ID (without angle brackets) of the form
  // yyyymmddhhmmssmmm.ccccc<.localSuffix>@<domainPrefix.>host in UTC; the
  // counter c tells apart the IDs made in the same millisecond.
  static std::string MakeMessageID(const char* host, const char* localSuffix, const char* domainPrefix);
  // "Tue, 01 Apr 2003 12:34:56 +0900" for now in local time; the zone is
  // atoi(zone) when given, else the computer's.
  static std::string MakeSmtpDateNow(const char* zone = nullptr);
  // The code of the last line of `reply`, negative for a continuation line
  // ("250-"), 0 when it has none; returns its absolute value.
  static int GetResponseStatus(const char* reply, int* signedCode = nullptr);
  // The CErrMsg code for a WinSock error of call `f`.
  static int GetWSAErrMsg(int wsaError, FunctionType f);
  // The same with the call given by its number (1 to 4).
  static int GetWSAErrMsg(int wsaError, int f);
  // Sets `err` to the failure of a TLS handshake: its reason (2331-2335,
  // with the certificate's fingerprint), or, when it ran out of time or
  // was cancelled, the socket error of the calling thread.
  static void SetTlsError(CErrMsg& err, const TlsResult& result);
  // The version of this library, "major.minor.patch.build".
  static std::string GetDllVersion();

  // The longest reply (all its lines) read before the server is taken for
  // broken and the connection is abandoned.
  static constexpr size_t kMaxReplySize = 64 * 1024;

 private:
  bool Connect();
  void CloseSocket();
  int OpenSession();
  int Transaction();
  // Sets the error `code` with the reply and notes the refusing step; -4.
  int Refused(int code, ReplyStep step, int replyCode, const std::string& reply);
  int Quit();
  // Lists `recipient` as refused by this client (2207): it cannot be
  // written into RCPT TO.
  void RefuseUnsafeRecipient(const std::string& recipient);
  int Reset();
  std::string BuildData() const;
  bool UsesEsmtp() const { return security_ != kSecurityNone || !authUser_.empty(); }
  std::string HelloName() const;
  // EHLO (HELO when the server does not know it); 0, or the step's result.
  int Hello(std::vector<std::string>& extensions, std::string& reply);
  int StartTls();
  int Authenticate(const std::vector<std::string>& extensions);
  // Sends `text` whole; false after a failure (logged). `shown`, when
  // given, is logged in place of the text (authentication payloads).
  bool SendText(std::string text, bool isData, const char* shown = nullptr);
  // Reads one complete reply into `reply`: its code (> 0), or -1 when the
  // receive failed (logged).
  int ReadReply(std::string& reply);
  // One step of the dialogue: sends `text` and reads the reply into `reply`.
  // The reply code (> 0), or the step's failure result with the socket error
  // set: -5 when the send failed, -3 when the receive failed.
  int Exchange(std::string text, bool isData, std::string& reply, const char* shown = nullptr);
  // Reads the greeting the same way (-3 on failure).
  int ReadStepReply(std::string& reply);
  void SetSocketError(FunctionType f);
  void FinishLog();

  std::string header_;
  std::string body_;
  CErrMsg err_;
  std::string messageId_;
  std::vector<std::string> recipients_;
  std::string sender_;
  std::string contentType_;
  std::unique_ptr<SocketSupport> socket_;
  std::mutex socketMutex_;  // guards socket_ against ForceTimeout
  std::atomic<bool> cancelled_{false};
  std::string host_;
  int port_ = 25;
  int connected_ = 0;
  bool sessionOpen_ = false;  // greeting read, QUIT not sent yet
  int sentOnConnection_ = 0;
  int contCountMax_ = 1;
  std::vector<MailSendErr> errList_;
  int lastReplyCode_ = 0;
  int lastReplyStep_ = kStepNone;
  unsigned timeout_ = 0;
  unsigned timeoutBeforeConnect_ = 0;
  LogWriter log_;
  std::string logPath_;
  int logEnabled_ = 0;
  int logMailBody_ = 1;
  int security_ = kSecurityNone;
  std::string authUser_;
  std::string authPassword_;
  std::string authMechanism_;
  std::vector<std::string> trusted_;
  std::string caFile_;
  std::string helloName_;
  std::string peerFingerprint_;
};
