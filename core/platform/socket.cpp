#include "platform/socket.h"

#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>

namespace {

thread_local int g_lastError = 0;

long long NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// -1: no deadline.
long long DeadlineAfter(unsigned timeoutMs) {
  return timeoutMs == 0 ? -1 : NowMs() + timeoutMs;
}

int Fail(int wsaError) {
  g_lastError = wsaError;
  return -1;
}

int FailErrno(int err) { return Fail(WsaErrorFromErrno(err)); }

}  // namespace

int WSAGetLastError() { return g_lastError; }
void WSASetLastError(int error) { g_lastError = error; }

int WsaErrorFromErrno(int err) {
  // The one translation from the system's errno to WinSock numbers.
  static const struct {
    int err;
    int wsa;
  } kTable[] = {
      {EINTR, WSAEINTR},
      {EBADF, WSAEBADF},
      {EACCES, WSAEACCES},
      {EPERM, WSAEACCES},  // a firewall rule refused the packet
      {EFAULT, WSAEFAULT},
      {EINVAL, WSAEINVAL},
      {EMFILE, WSAEMFILE},
      {ENFILE, WSAEMFILE},
      {EAGAIN, WSAEWOULDBLOCK},
      {EINPROGRESS, WSAEINPROGRESS},
      {EALREADY, WSAEALREADY},
      {ENOTSOCK, WSAENOTSOCK},
      {EDESTADDRREQ, WSAEDESTADDRREQ},
      {EMSGSIZE, WSAEMSGSIZE},
      {EPROTOTYPE, WSAEPROTOTYPE},
      {ENOPROTOOPT, WSAENOPROTOOPT},
      {EPROTONOSUPPORT, WSAEPROTONOSUPPORT},
      {ESOCKTNOSUPPORT, WSAESOCKTNOSUPPORT},
      {EOPNOTSUPP, WSAEOPNOTSUPP},
      {EPFNOSUPPORT, WSAEPFNOSUPPORT},
      {EAFNOSUPPORT, WSAEAFNOSUPPORT},
      {EADDRINUSE, WSAEADDRINUSE},
      {EADDRNOTAVAIL, WSAEADDRNOTAVAIL},
      {ENETDOWN, WSAENETDOWN},
      {ENETUNREACH, WSAENETUNREACH},
      // WinSock has its own number for an unreachable host, but the message
      // table only knows the unreachable network, which says the same thing
      // to the user ("the server cannot be reached").
      {EHOSTUNREACH, WSAENETUNREACH},
      {EHOSTDOWN, WSAENETUNREACH},
      {ENETRESET, WSAENETRESET},
      {ECONNABORTED, WSAECONNABORTED},
      {ECONNRESET, WSAECONNRESET},
      // Writing to a connection the peer has already torn down.
      {EPIPE, WSAECONNRESET},
      {ENOBUFS, WSAENOBUFS},
      {ENOMEM, WSAENOBUFS},
      {EISCONN, WSAEISCONN},
      {ENOTCONN, WSAENOTCONN},
      {ESHUTDOWN, WSAESHUTDOWN},
      {ETIMEDOUT, WSAETIMEDOUT},
      {ECONNREFUSED, WSAECONNREFUSED},
      {ELOOP, WSAELOOP},
      {ENAMETOOLONG, WSAENAMETOOLONG},
  };
  if (err == EWOULDBLOCK) return WSAEWOULDBLOCK;
  for (const auto& row : kTable) {
    if (row.err == err) return row.wsa;
  }
  return WSAENETDOWN;
}

TcpSocket::TcpSocket() { cancelFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); }

TcpSocket::~TcpSocket() {
  Close();
  if (cancelFd_ >= 0) close(cancelFd_);
}

void TcpSocket::Cancel() {
  // The flag spares every call a system call to look for a cancel; the
  // eventfd wakes a call that is waiting in poll.
  cancelRequested_.store(true);
  if (cancelFd_ < 0) return;
  uint64_t one = 1;
  // Only fails when the counter would overflow: it is set already.
  (void)!write(cancelFd_, &one, sizeof one);
}

void TcpSocket::ResetCancel() {
  cancelRequested_.store(false);
  DrainCancel();
}

void TcpSocket::DrainCancel() {
  uint64_t value = 0;
  if (cancelFd_ >= 0) (void)!read(cancelFd_, &value, sizeof value);
}

void TcpSocket::Close() {
  if (tls_) {
    tls_->Shutdown();
    tls_.reset();
  }
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
}

int TcpSocket::Wait(short events, long long deadlineMs) {
  for (;;) {
    int waitMs = -1;
    if (deadlineMs >= 0) {
      long long left = deadlineMs - NowMs();
      if (left <= 0) return Fail(WSAETIMEDOUT);
      waitMs = left > 0x7fffffff ? 0x7fffffff : static_cast<int>(left);
    }
    pollfd fds[2] = {{fd_, events, 0}, {cancelFd_, POLLIN, 0}};
    int rc = poll(fds, 2, waitMs);
    if (rc < 0) {
      if (errno == EINTR) continue;
      return FailErrno(errno);
    }
    if (rc == 0) return Fail(WSAETIMEDOUT);
    if ((fds[1].revents & POLLIN) != 0) {
      // The counter stays set while the cancel holds, so every later wait
      // wakes at once as well.
      if (cancelRequested_.load()) return Fail(WSAETIMEDOUT);
      // Left over from a cancel that ResetCancel lifted before its wake-up
      // came.
      DrainCancel();
    }
    // Readiness, hang-up or a pending error: the next call tells which.
    if (fds[0].revents != 0) return 1;
  }
}

int TcpSocket::Connect(const char* host, int port, unsigned timeoutMs) {
  if (fd_ >= 0) return Fail(WSAEISCONN);
  if (cancelFd_ < 0) return Fail(WSAEMFILE);
  if (host == nullptr || host[0] == '\0' || port <= 0 || port > 65535) return Fail(WSAEINVAL);
  if (cancelRequested_.load()) return Fail(WSAETIMEDOUT);
  long long deadline = DeadlineAfter(timeoutMs);

  addrinfo hints = {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  char service[16];
  std::snprintf(service, sizeof service, "%d", port);
  addrinfo* list = nullptr;
  int rc = getaddrinfo(host, service, &hints, &list);
  if (rc != 0) {
    // As the framework's socket did, a name that does not resolve is an
    // invalid argument, which the callers show as an invalid host address.
    if (rc == EAI_SYSTEM) return FailErrno(errno);
    if (rc == EAI_MEMORY) return Fail(WSAENOBUFS);
    return Fail(WSAEINVAL);
  }
  // The resolver cannot be woken; a cancel during it ends the connect here.
  if (cancelRequested_.load()) {
    freeaddrinfo(list);
    return Fail(WSAETIMEDOUT);
  }

  int lastError = WSAEINVAL;
  for (addrinfo* ai = list; ai != nullptr; ai = ai->ai_next) {
    int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
      lastError = WsaErrorFromErrno(errno);
      continue;
    }
    fd_ = fd;
    int r;
    do {
      r = connect(fd, ai->ai_addr, ai->ai_addrlen);
    } while (r != 0 && errno == EINTR);
    if (r != 0 && errno != EINPROGRESS) {
      lastError = WsaErrorFromErrno(errno);
      Close();
      continue;
    }
    if (r != 0) {
      if (Wait(POLLOUT, deadline) < 0) {
        // Out of time (or cancelled): the other addresses get none either.
        lastError = g_lastError;
        Close();
        break;
      }
      int soError = 0;
      socklen_t len = sizeof soError;
      if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) != 0) soError = errno;
      if (soError != 0) {
        lastError = WsaErrorFromErrno(soError);
        Close();
        continue;
      }
    }
    freeaddrinfo(list);
    return 0;
  }
  freeaddrinfo(list);
  return Fail(lastError);
}

int TcpSocket::Send(const char* data, size_t size, unsigned timeoutMs) {
  if (fd_ < 0) return Fail(WSAENOTCONN);
  if (cancelRequested_.load()) return Fail(WSAETIMEDOUT);
  if (size == 0) return 0;
  long long deadline = DeadlineAfter(timeoutMs);
  if (tls_) {
    for (;;) {
      size_t done = 0;
      TlsChannel::Status status = tls_->Write(data, size, &done);
      if (status == TlsChannel::kDone) return static_cast<int>(done);
      if (status == TlsChannel::kClosed) return Fail(WSAECONNRESET);
      if (status == TlsChannel::kFailed) return errno != 0 ? FailErrno(errno) : Fail(WSAECONNABORTED);
      if (Wait(status == TlsChannel::kWantRead ? POLLIN : POLLOUT, deadline) < 0) return -1;
    }
  }
  for (;;) {
    ssize_t n = send(fd_, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) return static_cast<int>(n);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return FailErrno(errno);
    if (Wait(POLLOUT, deadline) < 0) return -1;
  }
}

int TcpSocket::Receive(char* buffer, size_t size, unsigned timeoutMs) {
  if (fd_ < 0) return Fail(WSAENOTCONN);
  if (cancelRequested_.load()) return Fail(WSAETIMEDOUT);
  if (size == 0) return 0;
  long long deadline = DeadlineAfter(timeoutMs);
  if (tls_) {
    // Decrypted bytes may wait inside the channel already: read first,
    // wait only when it asks for more from the socket.
    for (;;) {
      size_t done = 0;
      TlsChannel::Status status = tls_->Read(buffer, size, &done);
      if (status == TlsChannel::kDone) return static_cast<int>(done);
      if (status == TlsChannel::kClosed) return 0;
      if (status == TlsChannel::kFailed) return errno != 0 ? FailErrno(errno) : Fail(WSAECONNABORTED);
      if (Wait(status == TlsChannel::kWantRead ? POLLIN : POLLOUT, deadline) < 0) return -1;
    }
  }
  // In a dialogue the reply is seldom there yet when the call comes: wait
  // first, then read.
  for (;;) {
    if (Wait(POLLIN, deadline) < 0) return -1;
    ssize_t n = recv(fd_, buffer, size, MSG_DONTWAIT);
    if (n >= 0) return static_cast<int>(n);
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
    return FailErrno(errno);
  }
}

int TcpSocket::StartTls(const TlsClientSettings& settings, unsigned timeoutMs, TlsResult* result) {
  TlsResult ignored;
  if (result == nullptr) result = &ignored;
  *result = TlsResult();
  if (fd_ < 0) return Fail(WSAENOTCONN);
  if (tls_) return Fail(WSAEISCONN);
  if (cancelRequested_.load()) {
    Close();
    return Fail(WSAETIMEDOUT);
  }
  long long deadline = DeadlineAfter(timeoutMs);
  std::unique_ptr<TlsChannel> channel = TlsChannel::Create(fd_, settings, result);
  if (!channel) {
    Close();
    return Fail(WSAECONNABORTED);
  }
  for (;;) {
    TlsChannel::Status status = channel->Handshake(result);
    if (status == TlsChannel::kDone) break;
    if (status != TlsChannel::kWantRead && status != TlsChannel::kWantWrite) {
      tls_ = std::move(channel);
      Close();
      return Fail(WSAECONNABORTED);
    }
    if (Wait(status == TlsChannel::kWantRead ? POLLIN : POLLOUT, deadline) < 0) {
      int error = g_lastError;
      Close();
      return Fail(error);
    }
  }
  tls_ = std::move(channel);
  return 0;
}

bool TcpSocket::IsPeerLoopback() const {
  if (fd_ < 0) return false;
  sockaddr_storage peer = {};
  socklen_t len = sizeof peer;
  if (getpeername(fd_, reinterpret_cast<sockaddr*>(&peer), &len) != 0) return false;
  if (peer.ss_family == AF_INET) {
    const auto* a = reinterpret_cast<const sockaddr_in*>(&peer);
    return (ntohl(a->sin_addr.s_addr) >> 24) == 127;
  }
  if (peer.ss_family == AF_INET6) {
    const auto* a = reinterpret_cast<const sockaddr_in6*>(&peer);
    if (IN6_IS_ADDR_LOOPBACK(&a->sin6_addr)) return true;
    return IN6_IS_ADDR_V4MAPPED(&a->sin6_addr) && a->sin6_addr.s6_addr[12] == 127;
  }
  return false;
}

std::string TcpSocket::LocalAddressLiteral() const {
  if (fd_ < 0) return std::string();
  sockaddr_storage self = {};
  socklen_t len = sizeof self;
  if (getsockname(fd_, reinterpret_cast<sockaddr*>(&self), &len) != 0) return std::string();
  char text[INET6_ADDRSTRLEN] = "";
  if (self.ss_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&self)->sin_addr, text, sizeof text);
    return std::string("[") + text + "]";
  }
  if (self.ss_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&self)->sin6_addr, text, sizeof text);
    return std::string("[IPv6:") + text + "]";
  }
  return std::string();
}
