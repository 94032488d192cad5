/*
 * Tests TcpSocket against real loopback connections made by the Listener helper, whose accepted
 * peer the tests drive with raw system calls. The tests cover byte exchange, name resolution, the
 * errno-to-WinSock table and the errors read through WSAGetLastError. They also cover time-outs
 * measured on a steady clock, and a cancel from another thread that ends a call and every later
 * one until ResetCancel.
 */
#include "platform/socket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A listening socket on the loopback interface with a kernel-chosen port.
class Listener {
 public:
  // Binding port 0 lets the kernel pick a free port, which getsockname reads back. ok() is false
  // when bind or listen failed, as on a host without IPv6 loopback.
  explicit Listener(int family = AF_INET, int backlog = 8) : family_(family) {
    fd_ = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (family == AF_INET) {
      sockaddr_in a = {};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      ok_ = bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
      socklen_t len = sizeof a;
      getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
      port_ = ntohs(a.sin_port);
    } else {
      sockaddr_in6 a = {};
      a.sin6_family = AF_INET6;
      a.sin6_addr = in6addr_loopback;
      ok_ = bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
      socklen_t len = sizeof a;
      getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
      port_ = ntohs(a.sin6_port);
    }
    ok_ = ok_ && listen(fd_, backlog) == 0;
  }
  ~Listener() {
    if (peer_ >= 0) close(peer_);
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return ok_; }
  int port() const { return port_; }
  // Only the latest accepted descriptor is kept and closed by the destructor; earlier ones are the
  // test's to close.
  int Accept() {
    peer_ = accept(fd_, nullptr, nullptr);
    return peer_;
  }
  void ClosePeer() {
    close(peer_);
    peer_ = -1;
  }
  void Stop() {
    close(fd_);
    fd_ = -1;
  }

 private:
  int family_;
  int fd_ = -1;
  int peer_ = -1;
  int port_ = 0;
  bool ok_ = false;
};

struct ErrnoRow {
  const char* name;
  int err;
  int wsa;
};

// Lets gtest print a row by its name in failure messages instead of its raw bytes.
void PrintTo(const ErrnoRow& c, std::ostream* os) { *os << c.name; }

class ErrnoTranslation : public ::testing::TestWithParam<ErrnoRow> {};

TEST_P(ErrnoTranslation, GivesTheWinSockNumber) {
  EXPECT_EQ(GetParam().wsa, WsaErrorFromErrno(GetParam().err));
}

// The expected numbers are written out rather than taken from the enum, so a wrong enum value
// fails too. EDOM has no row in the table and must fall back to WSAENETDOWN (10050).
const ErrnoRow kErrnoRows[] = {
    {"TimedOut", ETIMEDOUT, 10060},       {"Refused", ECONNREFUSED, 10061},
    {"Reset", ECONNRESET, 10054},         {"BrokenPipe", EPIPE, 10054},
    {"Aborted", ECONNABORTED, 10053},     {"NetUnreachable", ENETUNREACH, 10051},
    {"HostUnreachable", EHOSTUNREACH, 10051}, {"NoDescriptors", EMFILE, 10024},
    {"NoBuffers", ENOBUFS, 10055},        {"NotConnected", ENOTCONN, 10057},
    {"AddressInUse", EADDRINUSE, 10048},  {"AddressNotAvailable", EADDRNOTAVAIL, 10049},
    {"Invalid", EINVAL, 10022},           {"Interrupted", EINTR, 10004},
    {"WouldBlock", EAGAIN, 10035},        {"Unknown", EDOM, 10050},
};

INSTANTIATE_TEST_SUITE_P(Socket, ErrnoTranslation, ::testing::ValuesIn(kErrnoRows),
                         [](const ::testing::TestParamInfo<ErrnoRow>& info) {
                           return std::string(info.param.name);
                         });

TEST(TcpSocket, ExchangesBytesOverIpv4AndIpv6) {
  for (int family : {AF_INET, AF_INET6}) {
    Listener listener(family);
    if (family == AF_INET6 && !listener.ok()) continue;  // no IPv6 loopback here
    ASSERT_TRUE(listener.ok());
    TcpSocket s;
    ASSERT_EQ(0, s.Connect(family == AF_INET ? "127.0.0.1" : "::1", listener.port(), 1000));
    int peer = listener.Accept();
    ASSERT_GE(peer, 0);
    ASSERT_EQ(5, s.Send("hello", 5, 1000));
    char buf[16] = {};
    ASSERT_EQ(5, read(peer, buf, sizeof buf));
    EXPECT_EQ("hello", std::string(buf, 5));
    ASSERT_EQ(3, write(peer, "abc", 3));
    ASSERT_EQ(3, s.Receive(buf, sizeof buf, 1000));
    EXPECT_EQ("abc", std::string(buf, 3));
    listener.ClosePeer();
    EXPECT_EQ(0, s.Receive(buf, sizeof buf, 1000)) << "an orderly close reads as 0";
  }
}

TEST(TcpSocket, ResolvesNamesFromTheHostsFile) {
  Listener listener;
  TcpSocket s;
  // Only the IPv4 loopback listens. If localhost resolves to ::1 first, that connect is refused
  // and Connect goes on to the next address.
  ASSERT_EQ(0, s.Connect("localhost", listener.port(), 1000));
}

TEST(TcpSocket, ReportsConnectFailuresAsWinSockNumbers) {
  // Binding and closing a listener yields a port where nothing listens, so the connect is refused
  // rather than left waiting.
  int freePort;
  {
    Listener gone;
    freePort = gone.port();
  }
  TcpSocket s;
  EXPECT_EQ(-1, s.Connect("127.0.0.1", freePort, 1000));
  EXPECT_EQ(WSAECONNREFUSED, WSAGetLastError());
  // The same socket is reused: a refused Connect closes fd_ and the argument checks open nothing,
  // so the next Connect may try again.
  EXPECT_EQ(-1, s.Connect("", 25, 1000));
  EXPECT_EQ(WSAEINVAL, WSAGetLastError());
  EXPECT_EQ(-1, s.Connect("127.0.0.1", 0, 1000));
  EXPECT_EQ(WSAEINVAL, WSAGetLastError());
  char c;
  EXPECT_EQ(-1, s.Receive(&c, 1, 10));
  EXPECT_EQ(WSAENOTCONN, WSAGetLastError());

  Listener listener;
  ASSERT_EQ(0, s.Connect("127.0.0.1", listener.port(), 1000));
  // A second Connect on a live connection fails before doing anything and leaves the first
  // connection open.
  EXPECT_EQ(-1, s.Connect("127.0.0.1", listener.port(), 1000));
  EXPECT_EQ(WSAEISCONN, WSAGetLastError());
}

TEST(TcpSocket, SilentPeerEndsTheReceiveAtItsTimeOut) {
  Listener listener;
  TcpSocket s;
  ASSERT_EQ(0, s.Connect("127.0.0.1", listener.port(), 1000));
  char buf[8];
  auto start = Clock::now();
  // No Accept is needed: the kernel completes the handshake from the backlog, and the receive
  // waits on a peer that never writes.
  EXPECT_EQ(-1, s.Receive(buf, sizeof buf, 150));
  EXPECT_EQ(WSAETIMEDOUT, WSAGetLastError());
  // The lower bound shows the call waited for its time-out rather than failing early.
  EXPECT_GE(MsSince(start), 140);
}

TEST(TcpSocket, CancelFromAnotherThreadEndsABlockedCallAsTimedOut) {
  Listener listener;
  TcpSocket s;
  ASSERT_EQ(0, s.Connect("127.0.0.1", listener.port(), 1000));
  char buf[8];
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Cancel writes the eventfd, which wakes the poll that Receive is blocked in.
    s.Cancel();
  });
  auto start = Clock::now();
  EXPECT_EQ(-1, s.Receive(buf, sizeof buf, 0)) << "no time-out: only the cancel ends it";
  EXPECT_EQ(WSAETIMEDOUT, WSAGetLastError());
  EXPECT_LT(MsSince(start), 2000);
  canceller.join();

  // The cancel holds until it is lifted: the next call, too, ends at once.
  int peer = listener.Accept();
  ASSERT_EQ(1, write(peer, "x", 1));
  // Data is waiting, yet the cancel flag makes Receive fail before it polls or reads.
  EXPECT_EQ(-1, s.Receive(buf, sizeof buf, 0));
  EXPECT_EQ(WSAETIMEDOUT, WSAGetLastError());
  s.ResetCancel();
  EXPECT_EQ(1, s.Receive(buf, sizeof buf, 1000));
}

// A cancel before a call, or after an earlier call took it, ends every call
// at once (also one without a time-out, also with data waiting) until
// ResetCancel: a client on its way out never waits for a silent peer.
TEST(TcpSocket, CancelHoldsForEveryLaterCallUntilReset) {
  Listener listener;
  TcpSocket s;
  // A cancel before Connect stops it before the resolver runs or any socket is made.
  s.Cancel();
  auto start = Clock::now();
  EXPECT_EQ(-1, s.Connect("127.0.0.1", listener.port(), 0)) << "before the connect";
  EXPECT_EQ(WSAETIMEDOUT, WSAGetLastError());
  EXPECT_FALSE(s.IsConnected());
  s.ResetCancel();
  EXPECT_FALSE(s.IsCancelled());
  ASSERT_EQ(0, s.Connect("127.0.0.1", listener.port(), 1000));
  int peer = listener.Accept();
  ASSERT_EQ(1, write(peer, "x", 1));

  s.Cancel();
  EXPECT_TRUE(s.IsCancelled());
  char buf[8];
  // Several rounds show that the first call to see the cancel does not use it up.
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(-1, s.Receive(buf, sizeof buf, 0)) << "even with data waiting, round " << round;
    EXPECT_EQ(WSAETIMEDOUT, WSAGetLastError());
    EXPECT_EQ(-1, s.Send("QUIT\r\n", 6, 0)) << "round " << round;
    EXPECT_EQ(WSAETIMEDOUT, WSAGetLastError());
  }
  TlsResult tls;
  // Under a cancel, StartTls closes the connection before any handshake bytes are sent, which the
  // checks below confirm.
  EXPECT_EQ(-1, s.StartTls(TlsClientSettings(), 0, &tls));
  EXPECT_EQ(WSAETIMEDOUT, WSAGetLastError());
  EXPECT_LT(MsSince(start), 2000);
  char got[8];
  EXPECT_LE(recv(peer, got, sizeof got, MSG_DONTWAIT), 0) << "nothing went out";
  EXPECT_FALSE(s.IsConnected()) << "the failed handshake closed the connection";
  close(peer);

  // Lifted: a new session works as usual.
  s.ResetCancel();
  ASSERT_EQ(0, s.Connect("127.0.0.1", listener.port(), 1000));
  int second = listener.Accept();
  ASSERT_EQ(1, write(second, "y", 1));
  EXPECT_EQ(1, s.Receive(buf, sizeof buf, 1000));
  EXPECT_EQ('y', buf[0]);
}

TEST(TcpSocket, ConnectToAPeerThatNeverAcceptsTimesOutOrIsCancelled) {
  // A backlog of 0 fills after one or two pending connections; further SYNs
  // are dropped, so the next connect waits.
  Listener listener(AF_INET, 0);
  // Fills the backlog with connections that are never accepted; 200 ms each bounds the time spent
  // once one of them waits.
  TcpSocket fill[4];
  int filled = 0;
  for (TcpSocket& f : fill) {
    if (f.Connect("127.0.0.1", listener.port(), 200) != 0) break;
    ++filled;
  }
  // When all four connect, this kernel does not hold back SYNs past the backlog and the time-out
  // cannot be provoked.
  if (filled == 4) GTEST_SKIP() << "this kernel accepts connections beyond the backlog";

  TcpSocket s;
  auto start = Clock::now();
  // The connect stays in progress, so Wait on POLLOUT runs out at the 150 ms deadline.
  EXPECT_EQ(-1, s.Connect("127.0.0.1", listener.port(), 150));
  EXPECT_EQ(WSAETIMEDOUT, WSAGetLastError());
  EXPECT_GE(MsSince(start), 140);

  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    s.Cancel();
  });
  start = Clock::now();
  // With no time-out, only the cancel can end this connect, which is waiting in poll for POLLOUT.
  EXPECT_EQ(-1, s.Connect("127.0.0.1", listener.port(), 0));
  EXPECT_EQ(WSAETIMEDOUT, WSAGetLastError());
  EXPECT_LT(MsSince(start), 2000);
  canceller.join();
}

TEST(TcpSocket, SendingToAResetConnectionFailsWithReset) {
  Listener listener;
  TcpSocket s;
  ASSERT_EQ(0, s.Connect("127.0.0.1", listener.port(), 1000));
  int peer = listener.Accept();
  linger hard = {1, 0};
  // SO_LINGER on with a zero time-out makes close send a RST instead of a FIN.
  setsockopt(peer, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  listener.ClosePeer();  // sends RST
  std::string block(65536, 'x');
  int rc = 0;
  // The first sends may still succeed before the RST is seen, so up to 100 blocks of 64 KiB are
  // tried until one fails.
  for (int i = 0; i < 100 && rc >= 0; ++i) rc = s.Send(block.data(), block.size(), 1000);
  EXPECT_EQ(-1, rc);
  // Whether the kernel reports ECONNRESET or EPIPE, both map to WSAECONNRESET.
  EXPECT_EQ(WSAECONNRESET, WSAGetLastError());
}

}  // namespace
