/*
 * Drives an OpenSSL client session over a non-blocking socket through a custom BIO that turns
 * would-block into retry flags. Create builds the context and session, puts the address of
 * Impl::bad in the session's ex-data slot and sets the expected name. Handshake is called again
 * after each kWantRead or kWantWrite until kDone or kFailed, and Read, Write and Shutdown follow.
 * The verify callback only records failure bits; Handshake judges them afterwards and lets a
 * trusted fingerprint override them.
 */
#include "platform/tls.h"

#include <arpa/inet.h>
#include <errno.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <mutex>

namespace {

// Which checks of the chain failed; the verify callback collects them all
// (it lets the handshake go on), the handshake decides afterwards.
enum : unsigned {
  // Bits of Impl::bad, which may hold several at once. Handshake reports them in the order issuer,
  // period, name, other.
  kBadPeriod = 1,
  kBadName = 2,
  kBadIssuer = 4,
  kBadOther = 8,
};

// Set once by InitOnce. The slot carries a pointer to the channel's Impl::bad into the verify
// callback.
int g_verifyIndex = -1;
BIO_METHOD* g_bioMethod = nullptr;
std::once_flag g_once;

// Create stores the socket number in the BIO's data pointer, and this casts it back.
int SocketOf(BIO* bio) { return static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio))); }

// The socket BIO of OpenSSL writes with write(), which raises SIGPIPE on a
// connection the peer has torn down; this one sends with MSG_NOSIGNAL and
// never blocks (the caller waits in poll).
int BioWrite(BIO* bio, const char* data, int size) {
  BIO_clear_retry_flags(bio);
  ssize_t n = send(SocketOf(bio), data, static_cast<size_t>(size), MSG_NOSIGNAL | MSG_DONTWAIT);
  if (n >= 0) return static_cast<int>(n);
  // The retry flag makes OpenSSL report SSL_ERROR_WANT_WRITE instead of a failure, so the caller
  // polls and repeats the step; EINTR is treated the same way.
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) BIO_set_retry_write(bio);
  return -1;
}

int BioRead(BIO* bio, char* buffer, int size) {
  BIO_clear_retry_flags(bio);
  ssize_t n = recv(SocketOf(bio), buffer, static_cast<size_t>(size), MSG_DONTWAIT);
  if (n >= 0) return static_cast<int>(n);
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) BIO_set_retry_read(bio);
  return -1;
}

// Only flush reports success, because writes go straight to the socket; every other command
// returns 0.
long BioCtrl(BIO*, int command, long, void*) { return command == BIO_CTRL_FLUSH ? 1 : 0; }

int BioCreate(BIO* bio) {
  BIO_set_init(bio, 1);
  return 1;
}

void InitOnce() {
  // call_once ensures that concurrent first calls create only one index and one method.
  std::call_once(g_once, [] {
    g_verifyIndex = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    g_bioMethod = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "lorwen socket");
    BIO_meth_set_write(g_bioMethod, BioWrite);
    BIO_meth_set_read(g_bioMethod, BioRead);
    BIO_meth_set_ctrl(g_bioMethod, BioCtrl);
    BIO_meth_set_create(g_bioMethod, BioCreate);
  });
}

unsigned Classify(int error) {
  switch (error) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return kBadPeriod;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return kBadName;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED:
      return kBadIssuer;
    default:
      return kBadOther;
  }
}

// Notes every failed check and lets the handshake go on: the decision
// needs the whole picture and the certificate's fingerprint.
int VerifyCallback(int ok, X509_STORE_CTX* store) {
  if (!ok) {
    // OpenSSL keeps the SSL in the store context's ex data, and the pointer that Create registered
    // is fetched from it. When either is missing, nothing is recorded.
    SSL* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    unsigned* bad = ssl != nullptr ? static_cast<unsigned*>(SSL_get_ex_data(ssl, g_verifyIndex)) : nullptr;
    if (bad != nullptr) *bad |= Classify(X509_STORE_CTX_get_error(store));
  }
  // Returning 1 accepts the certificate for now, but OpenSSL still keeps the error as the
  // session's verify result.
  return 1;
}

// The SHA-256 digest has 32 bytes, which gives 95 characters such as AB:CD:...; hex holds one
// ":XX" plus its terminator.
std::string Fingerprint(X509* cert) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (X509_digest(cert, EVP_sha256(), digest, &length) != 1) return std::string();
  std::string out;
  char hex[4];
  for (unsigned int i = 0; i < length; ++i) {
    std::snprintf(hex, sizeof hex, i == 0 ? "%02X" : ":%02X", digest[i]);
    out += hex;
  }
  return out;
}

// OpenSSL's reason for the failure at the top of its error queue.
std::string OpenSslReason(const char* fallback) {
  // Callers clear the queue before each OpenSSL step, so an error found here belongs to that step.
  unsigned long error = ERR_peek_last_error();
  if (error == 0) return fallback;
  const char* reason = ERR_reason_error_string(error);
  return reason != nullptr ? reason : fallback;
}

}  // namespace

// Separators are dropped and letters uppercased. Any other character, or any count other than 64
// hex digits, gives empty. Sixty-four digits become 32 pairs joined by 31 colons.
std::string NormalizeFingerprint(const std::string& text) {
  std::string hex;
  for (char c : text) {
    if (c == ':' || c == ' ' || c == '\t') continue;
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::string();
    hex += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  if (hex.size() != 64) return std::string();
  std::string out;
  for (size_t i = 0; i < hex.size(); i += 2) {
    if (i > 0) out += ':';
    out.append(hex, i, 2);
  }
  return out;
}

bool FingerprintListed(const std::vector<std::string>& trusted, const std::string& fingerprint) {
  std::string wanted = NormalizeFingerprint(fingerprint);
  // An unusable fingerprint matches nothing, not even entries that would also normalize to empty.
  if (wanted.empty()) return false;
  for (const std::string& one : trusted) {
    if (NormalizeFingerprint(one) == wanted) return true;
  }
  return false;
}

// Held on the heap behind impl_, so the address of bad given to the session stays fixed for the
// life of the channel.
struct TlsChannel::Impl {
  SSL_CTX* ctx = nullptr;
  SSL* ssl = nullptr;
  unsigned bad = 0;  // written by the verify callback
  bool broken = false;
  std::vector<std::string> trusted;

  ~Impl() {
    if (ssl != nullptr) SSL_free(ssl);
    if (ctx != nullptr) SSL_CTX_free(ctx);
  }

  // The status after an I/O call that returned `rc`.
  Status StatusOf(int rc) {
    switch (SSL_get_error(ssl, rc)) {
      case SSL_ERROR_WANT_READ:
        return kWantRead;
      case SSL_ERROR_WANT_WRITE:
        return kWantWrite;
      case SSL_ERROR_ZERO_RETURN:
        return kClosed;
      case SSL_ERROR_SYSCALL:
        broken = true;
        // End of file without close_notify: the peer closed all the same.
        if (ERR_peek_error() == 0 && errno == 0) return kClosed;
        return kFailed;
      default:
        broken = true;
        return kFailed;
    }
  }
};

std::unique_ptr<TlsChannel> TlsChannel::Create(int fd, const TlsClientSettings& settings, TlsResult* result) {
  InitOnce();
  ERR_clear_error();
  std::unique_ptr<TlsChannel> channel(new TlsChannel);
  channel->impl_.reset(new Impl);
  Impl& m = *channel->impl_;
  m.trusted = settings.trustedFingerprints;
  // On failure the partly built channel is dropped, and Impl's destructor frees whatever context
  // and session exist.
  auto fail = [&](const char* what) {
    result->failure = TlsFailure::kHandshake;
    result->detail = OpenSslReason(what);
    return std::unique_ptr<TlsChannel>();
  };
  m.ctx = SSL_CTX_new(TLS_client_method());
  if (m.ctx == nullptr || g_bioMethod == nullptr) return fail("no TLS context");
  SSL_CTX_set_min_proto_version(m.ctx, TLS1_2_VERSION);
  // With partial writes enabled, Write can report fewer bytes than asked. The moving-buffer mode
  // lets a step that wanted to write be repeated from a different pointer holding the same data.
  SSL_CTX_set_mode(m.ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  // The system store is loaded first and caFile adds to it; an unreadable caFile makes Create
  // fail.
  SSL_CTX_set_default_verify_paths(m.ctx);
  if (!settings.caFile.empty() && SSL_CTX_load_verify_locations(m.ctx, settings.caFile.c_str(), nullptr) != 1) {
    return fail("cannot read the certificate file");
  }
  SSL_CTX_set_verify(m.ctx, SSL_VERIFY_PEER, VerifyCallback);
  m.ssl = SSL_new(m.ctx);
  if (m.ssl == nullptr) return fail("no TLS session");
  SSL_set_ex_data(m.ssl, g_verifyIndex, &m.bad);

  const std::string& name = settings.serverName;
  unsigned char address[16];
  // address is only scratch space for inet_pton, and its 16 bytes fit IPv6. An IP literal is
  // checked against the certificate's address entries and is not sent as SNI.
  bool isAddress = inet_pton(AF_INET, name.c_str(), address) == 1 || inet_pton(AF_INET6, name.c_str(), address) == 1;
  if (isAddress) {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(m.ssl), name.c_str());
  } else {
    // RFC 6066 3: the name travels as SNI; RFC 6125 6.4: it must match.
    SSL_set_tlsext_host_name(m.ssl, name.c_str());
    // A wildcard must span a whole label, so a pattern like w*.example.com matches nothing.
    SSL_set_hostflags(m.ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    SSL_set1_host(m.ssl, name.c_str());
  }
  BIO* bio = BIO_new(g_bioMethod);
  if (bio == nullptr) return fail("no TLS channel");
  BIO_set_data(bio, reinterpret_cast<void*>(static_cast<intptr_t>(fd)));
  SSL_set_bio(m.ssl, bio, bio);
  return channel;
}

TlsChannel::~TlsChannel() = default;

TlsChannel::Status TlsChannel::Handshake(TlsResult* result) {
  Impl& m = *impl_;
  ERR_clear_error();
  errno = 0;
  int rc = SSL_connect(m.ssl);
  if (rc != 1) {
    Status status = m.StatusOf(rc);
    // A want status leaves result untouched; the caller waits on the socket and calls again.
    if (status == kWantRead || status == kWantWrite) return status;
    result->failure = TlsFailure::kHandshake;
    result->detail = OpenSslReason(status == kClosed ? "the server closed the connection" : "handshake failed");
    return kFailed;
  }
  X509* cert = SSL_get1_peer_certificate(m.ssl);
  if (cert == nullptr) {
    m.broken = true;
    result->failure = TlsFailure::kUntrusted;
    result->detail = "no certificate";
    return kFailed;
  }
  result->fingerprint = Fingerprint(cert);
  X509_free(cert);
  // A verify failure that the callback did not record still counts, so it cannot pass as clean.
  if (SSL_get_verify_result(m.ssl) != X509_V_OK && m.bad == 0) m.bad = kBadOther;
  // A listed fingerprint overrides every recorded failure. With bad equal to kBadPeriod|kBadName
  // (3) and no listing, the chain below reports kExpired.
  if (m.bad == 0 || FingerprintListed(m.trusted, result->fingerprint)) return kDone;
  // The most basic failure first: an unknown issuer makes the other
  // findings moot.
  if (m.bad & kBadIssuer) {
    result->failure = TlsFailure::kUnknownIssuer;
  } else if (m.bad & kBadPeriod) {
    result->failure = TlsFailure::kExpired;
  } else if (m.bad & kBadName) {
    result->failure = TlsFailure::kWrongName;
  } else {
    result->failure = TlsFailure::kUntrusted;
  }
  result->detail = X509_verify_cert_error_string(SSL_get_verify_result(m.ssl));
  return kFailed;
}

TlsChannel::Status TlsChannel::Read(char* buffer, size_t size, size_t* done) {
  Impl& m = *impl_;
  ERR_clear_error();
  errno = 0;
  int rc = SSL_read_ex(m.ssl, buffer, size, done);
  return rc == 1 ? kDone : m.StatusOf(rc);
}

TlsChannel::Status TlsChannel::Write(const char* data, size_t size, size_t* done) {
  Impl& m = *impl_;
  ERR_clear_error();
  errno = 0;
  int rc = SSL_write_ex(m.ssl, data, size, done);
  return rc == 1 ? kDone : m.StatusOf(rc);
}

void TlsChannel::Shutdown() {
  Impl& m = *impl_;
  // A broken or unfinished session gets no close_notify. The single SSL_shutdown call sends it
  // without waiting for the peer's reply, and the error queue is cleared so nothing is left for a
  // later step.
  if (m.broken || !SSL_is_init_finished(m.ssl)) return;
  ERR_clear_error();
  SSL_shutdown(m.ssl);
  ERR_clear_error();
}
