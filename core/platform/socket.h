// TCP connections with per-call time-outs and a cancel from another thread.
//
// The mail clients speak blocking, line-oriented dialogues. Every call here
// waits with poll() for at most its own time-out (0 = no limit), so a silent
// peer ends a call with WSAETIMEDOUT instead of hanging the caller. Beside
// the socket each TcpSocket polls an eventfd: Cancel(), callable from any
// thread, wakes the call in progress at once and that call ends as timed
// out. A cancel holds: every later call (connect, send, receive, handshake)
// ends the same way at once until ResetCancel(), so a client on its way out
// (a QUIT, a retry, the next connect) never waits for a silent peer.
//
// StartTls turns the connection into a TLS one (platform/tls.h); Send and
// Receive then carry their bytes through it, under the same time-outs and
// cancel.
//
// Failures are reported as WinSock error numbers (the table of error
// messages and the callers' logic are written against those), through the
// calling thread's last error: WSAGetLastError() after a -1 result.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>

#include "platform/tls.h"

// WinSock error numbers the library uses.
enum : int {
  WSAEINTR = 10004,
  WSAEBADF = 10009,
  WSAEACCES = 10013,
  WSAEFAULT = 10014,
  WSAEINVAL = 10022,
  WSAEMFILE = 10024,
  WSAEWOULDBLOCK = 10035,
  WSAEINPROGRESS = 10036,
  WSAEALREADY = 10037,
  WSAENOTSOCK = 10038,
  WSAEDESTADDRREQ = 10039,
  WSAEMSGSIZE = 10040,
  WSAEPROTOTYPE = 10041,
  WSAENOPROTOOPT = 10042,
  WSAEPROTONOSUPPORT = 10043,
  WSAESOCKTNOSUPPORT = 10044,
  WSAEOPNOTSUPP = 10045,
  WSAEPFNOSUPPORT = 10046,
  WSAEAFNOSUPPORT = 10047,
  WSAEADDRINUSE = 10048,
  WSAEADDRNOTAVAIL = 10049,
  WSAENETDOWN = 10050,
  WSAENETUNREACH = 10051,
  WSAENETRESET = 10052,
  WSAECONNABORTED = 10053,
  WSAECONNRESET = 10054,
  WSAENOBUFS = 10055,
  WSAEISCONN = 10056,
  WSAENOTCONN = 10057,
  WSAESHUTDOWN = 10058,
  WSAETIMEDOUT = 10060,
  WSAECONNREFUSED = 10061,
  WSAELOOP = 10062,
  WSAENAMETOOLONG = 10063,
  WSAEHOSTDOWN = 10064,
  WSAEHOSTUNREACH = 10065,
  WSANOTINITIALISED = 10093,
};

enum : int { SOCKET_ERROR = -1 };

// The calling thread's last socket error (0 when none was set).
int WSAGetLastError();
void WSASetLastError(int error);

// The WinSock number for the errno value of a failed socket call; an errno
// with no WinSock counterpart gives WSAENETDOWN (the network subsystem
// itself failed).
int WsaErrorFromErrno(int err);

class TcpSocket {
 public:
  TcpSocket();
  ~TcpSocket();
  TcpSocket(const TcpSocket&) = delete;
  TcpSocket& operator=(const TcpSocket&) = delete;

  // Resolves `host` (a name, an IPv4 or an IPv6 literal) and connects to
  // the first of its addresses that answers, all within `timeoutMs` (0: no
  // limit). 0 on success; -1 with the last error set: WSAEINVAL for an
  // empty host, a bad port or a name that does not resolve, WSAEISCONN when
  // already connected, WSAETIMEDOUT, WSAECONNREFUSED, ...
  int Connect(const char* host, int port, unsigned timeoutMs);

  // Sends what the socket takes of `size` bytes without waiting longer than
  // `timeoutMs` for room; returns the number sent (> 0) or -1.
  int Send(const char* data, size_t size, unsigned timeoutMs);

  // Receives up to `size` bytes, waiting at most `timeoutMs` for the first;
  // returns the number received, 0 when the peer closed the connection, or -1.
  int Receive(char* buffer, size_t size, unsigned timeoutMs);

  // Thread-safe: ends the blocking call in progress with WSAETIMEDOUT within
  // milliseconds, and every later call at once, until ResetCancel(). The
  // object must outlive the call.
  void Cancel();
  bool IsCancelled() const { return cancelRequested_.load(); }
  // Lifts a cancel for a new session. A Cancel() that comes while this runs
  // may be lifted with it: call it before the session starts, not while a
  // cancel may be on its way.
  void ResetCancel();

  // The TLS handshake on the connected socket, within `timeoutMs` (0: no
  // limit), the certificate checked as TlsClientSettings says. 0 on
  // success; -1 otherwise with the last error set (WSAETIMEDOUT for a
  // time-out or a cancel, WSAECONNABORTED for a failed handshake or check,
  // whose reason is then in `result`). After a failure the connection is
  // closed. `result->fingerprint` names the server's certificate whenever
  // one was seen.
  int StartTls(const TlsClientSettings& settings, unsigned timeoutMs, TlsResult* result);
  bool IsTls() const { return tls_ != nullptr; }

  // Whether the peer is this machine (127.0.0.0/8, ::1).
  bool IsPeerLoopback() const;
  // This end's address as an address literal of RFC 5321 4.1.3
  // ("[192.0.2.1]", "[IPv6:2001:db8::1]"); empty when unknown.
  std::string LocalAddressLiteral() const;

  // Closes the connection (an orderly close; unsent data is still sent).
  void Close();
  bool IsConnected() const { return fd_ >= 0; }

 private:
  // Waits until `events` happen on the socket; 1 ready, -1 with the last
  // error set (time-out, cancel, poll failure).
  int Wait(short events, long long deadlineMs);
  void DrainCancel();

  int fd_ = -1;
  int cancelFd_ = -1;
  std::unique_ptr<TlsChannel> tls_;
  std::atomic<bool> cancelRequested_{false};
};
