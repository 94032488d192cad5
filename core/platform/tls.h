// TLS on a connected TCP socket for the mail clients (RFC 8446 / 5246),
// with the server's certificate checked.
//
// A TlsChannel drives OpenSSL on a non-blocking socket one step at a time;
// the waiting between steps (time-outs, cancel) is TcpSocket's, so a stalled
// or cancelled handshake ends exactly like a stalled read. TLS 1.2 is the
// oldest version accepted.
//
// The check: the chain must end in a certificate of the system's store (or
// of the extra file the settings name), be within its validity period, and
// name the server (DNS name, or the IP address when the server was given as
// one). A certificate that fails is still accepted when its SHA-256
// fingerprint is one the user chose to trust; there is no way to turn the
// check off.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

struct TlsClientSettings {
  // The server's name as the user gave it: sent as SNI and checked against
  // the certificate.
  std::string serverName;
  // SHA-256 fingerprints of certificates the user trusts as they are
  // (any case; colons and spaces optional).
  std::vector<std::string> trustedFingerprints;
  // A PEM file of further trusted authorities beside the system's store;
  // empty: the system's store alone.
  std::string caFile;
};

// Why a TLS connection could not be made.
enum class TlsFailure {
  kNone,
  kHandshake,      // no TLS (the peer's garbage, a refused protocol version, ...)
  kExpired,        // outside its validity period
  kWrongName,      // does not name the server
  kUnknownIssuer,  // the chain does not end in a trusted authority
  kUntrusted,      // any other failed check
};

struct TlsResult {
  TlsFailure failure = TlsFailure::kNone;
  // The server's certificate as "AB:CD:..." (SHA-256 of its DER form);
  // empty when none was seen.
  std::string fingerprint;
  // OpenSSL's words for a failure, for the message's detail.
  std::string detail;
};

// Whether `fingerprint` is among `trusted` (case, colons and spaces do not
// matter).
bool FingerprintListed(const std::vector<std::string>& trusted, const std::string& fingerprint);
// "ab cd" -> "AB:CD"; empty when `text` is not 32 bytes of hexadecimal.
std::string NormalizeFingerprint(const std::string& text);

class TlsChannel {
 public:
  enum Status { kDone, kWantRead, kWantWrite, kClosed, kFailed };

  // A channel on the connected socket `fd`; null with `result` set when
  // OpenSSL cannot make one.
  static std::unique_ptr<TlsChannel> Create(int fd, const TlsClientSettings& settings, TlsResult* result);
  ~TlsChannel();
  TlsChannel(const TlsChannel&) = delete;
  TlsChannel& operator=(const TlsChannel&) = delete;

  // One step of the handshake: kDone once it is complete and the
  // certificate passed (or is trusted by its fingerprint); kFailed with
  // `result` set. `result->fingerprint` is filled as soon as the
  // certificate is known.
  Status Handshake(TlsResult* result);
  // One read or write step: kDone with `*done` bytes, kClosed when the peer
  // ended the connection, kFailed on a broken connection (errno is kept
  // when the socket failed).
  Status Read(char* buffer, size_t size, size_t* done);
  Status Write(const char* data, size_t size, size_t* done);
  // Sends close_notify when the connection is still sound; never waits.
  void Shutdown();

 private:
  TlsChannel() = default;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
