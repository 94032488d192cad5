/*
 * Checks SocketSupport at two levels. Table cases cover the static CutOffOneLine, and direct calls
 * cover FindCRorLF. Fixture tests then connect to a ScriptedServer on the loopback address and
 * drive a real connection through GetLine, SendBlock, time-outs and cancellation. Each server
 * script is set up before Connect, so the data, pauses and close it lists are what the client
 * meets.
 */
#include "transport/socket_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "transport/scripted_server_test_support.h"

namespace {

using Clock = std::chrono::steady_clock;

// Steady clock, so changes to the wall clock cannot skew the time-out checks.
long long MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

struct CutCase {
  const char* name;
  std::string buffer;
  int takeRest;
  int result;
  std::string line;
  std::string rest;
};

// Makes gtest print only the case name when a case fails.
void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class CutOffOneLine : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutOffOneLine, CutsAtTheFirstLfAndStripsTheLineEnd) {
  const CutCase& c = GetParam();
  // line starts as old, so a passing case shows the result replaces it rather than appending to
  // it.
  std::string buffer = c.buffer, line = "old";
  EXPECT_EQ(c.result, SocketSupport::CutOffOneLine(buffer, line, c.takeRest));
  // On -1 the line is not compared; only the buffer is, and it must stay whole.
  if (c.result >= 0) {
    EXPECT_EQ(c.line, line);
  }
  EXPECT_EQ(c.rest, buffer);
}

const CutCase kCutCases[] = {
    {"CrLf", "+OK\r\nnext", 0, 3, "+OK", "next"},
    {"LfOnly", "+OK\nnext", 0, 3, "+OK", "next"},
    {"ManyTrailingCrs", "abc\r\r\n", 0, 3, "abc", ""},
    {"LoneCrIsNoLineEnd", "a\rb\n", 0, 3, "a\rb", ""},
    {"EmptyLine", "\r\nx", 0, 0, "", "x"},
    {"NoLf", "+OK", 0, -1, "", "+OK"},
    {"NoLfTakeRest", "+OK\r", 1, 3, "+OK", ""},
    {"EmptyTakeRest", "", 1, 0, "", ""},
};

INSTANTIATE_TEST_SUITE_P(SocketSupport, CutOffOneLine, ::testing::ValuesIn(kCutCases),
                         [](const ::testing::TestParamInfo<CutCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(SocketSupport, FindCRorLFCountsOnlyLf) {
  EXPECT_EQ(4, SocketSupport::FindCRorLF("abc\ndef"));
  EXPECT_EQ(0, SocketSupport::FindCRorLF("abc\r"));
  EXPECT_EQ(1, SocketSupport::FindCRorLF("\n"));
  EXPECT_EQ(0, SocketSupport::FindCRorLF(""));
  EXPECT_EQ(0, SocketSupport::FindCRorLF(nullptr));
}

class SocketSupportTest : public ::testing::Test {
 protected:
  void Connect() {
    server_.Start();
    socket_.SetTimeOutTime(2000);
    // The 2000 ms default bounds Connect and every later call that passes 0.
    ASSERT_NE(0, socket_.Connect("127.0.0.1", server_.port()));
  }
  ScriptedServer server_;
  SocketSupport socket_;
};

TEST_F(SocketSupportTest, LinesArriveWithExactlyOneCrLfWhateverThePeerSent) {
  // The pauses make spl and it CR LF arrive in separate receives, so GetLine must join them.
  server_.Send("+OK\n").Send("second\r\r\nthird\r\n").Silence(100).Send("spl").Silence(100).Send("it\r\n").Close();
  Connect();
  std::string line;
  EXPECT_EQ(5, socket_.GetLine(line));
  EXPECT_EQ("+OK\r\n", line);
  // 8 counts only the new line, not everything line now holds.
  EXPECT_EQ(8, socket_.GetLine(line)) << "lines are appended";
  EXPECT_EQ("+OK\r\nsecond\r\n", line);
  line.clear();
  EXPECT_EQ(7, socket_.GetLine(line));
  EXPECT_EQ("third\r\n", line);
  line.clear();
  EXPECT_EQ(7, socket_.GetLine(line)) << "a line split over two segments comes whole";
  EXPECT_EQ("split\r\n", line);
  line.clear();
  EXPECT_EQ(0, socket_.GetLine(line)) << "then the peer closes";
  EXPECT_EQ("", line);
}

TEST_F(SocketSupportTest, TwoLinesOfOneSegmentNeedOneReceive) {
  server_.Send("a\r\nb\r\n").Silence(3000);
  Connect();
  std::string line;
  ASSERT_EQ(3, socket_.GetLine(line));
  // The second line came in the same receive and waits unreturned in the buffer.
  EXPECT_EQ("b\r\n", socket_.GetLineBuffer());
  ASSERT_EQ(3, socket_.GetLine(line, 0, 50)) << "no receive, so no time-out";
  EXPECT_EQ("a\r\nb\r\n", line);
  socket_.ForceTimeout();
}

TEST_F(SocketSupportTest, NulBytesArriveAsSpaces) {
  server_.Send(std::string("a\0b\r\n", 5));
  Connect();
  std::string line;
  ASSERT_EQ(5, socket_.GetLine(line));
  EXPECT_EQ("a b\r\n", line);
}

TEST_F(SocketSupportTest, SilentPeerEndsGetLineWithTimeOut) {
  server_.Send("par").Silence(5000);
  Connect();
  std::string line;
  auto start = Clock::now();
  EXPECT_EQ(SOCKET_ERROR, socket_.GetLine(line, 0, 200));
  EXPECT_EQ(WSAETIMEDOUT, WSAGetLastError());
  EXPECT_GE(MsSince(start), 190);
  // The partial par stays in the line buffer and never reaches line.
  EXPECT_EQ("", line);
  EXPECT_EQ(200, socket_.GetTimeOut()) << "the call's time-out became the default";
}

TEST_F(SocketSupportTest, ForceTimeoutEndsACallWithoutTimeOut) {
  server_.Silence(5000);
  server_.Start();
  // Connected without the fixture, so the default stays 0 and GetLine(line, 0, 0) arms no
  // time-out; only ForceTimeout can end it.
  ASSERT_NE(0, socket_.Connect("127.0.0.1", server_.port()));
  std::thread other([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    socket_.ForceTimeout();
  });
  auto start = Clock::now();
  std::string line;
  EXPECT_EQ(SOCKET_ERROR, socket_.GetLine(line, 0, 0));
  EXPECT_EQ(WSAETIMEDOUT, WSAGetLastError());
  // Well under the server's 5000 ms silence, so cancellation ended the call.
  EXPECT_LT(MsSince(start), 2000);
  other.join();
}

TEST_F(SocketSupportTest, EndlessLineAbortsWithBoundedBuffer) {
  // 64 KiB chunks with no LF pass kMaxLineLength (1 MiB) once about that much has arrived.
  server_.SendForever(std::string(65536, 'x'));
  Connect();
  std::string line;
  EXPECT_EQ(SOCKET_ERROR, socket_.GetLine(line));
  EXPECT_EQ(WSAECONNABORTED, WSAGetLastError());
  EXPECT_FALSE(socket_.IsConnected());
  EXPECT_EQ("", line);
  // The abort closed the socket, so the next receive fails with WSAENOTCONN.
  EXPECT_EQ(SOCKET_ERROR, socket_.GetLine(line)) << "the connection is gone";
  EXPECT_EQ(WSAENOTCONN, WSAGetLastError());
  EXPECT_LT(server_.BytesSentForever(), 64u << 20);
}

TEST_F(SocketSupportTest, SendBlockSendsEverything) {
  std::string big(3 << 20, 'm');
  big += "\r\n";
  server_.Expect(big);
  Connect();
  std::string data = big;
  // SendBlock must return the full size and leave data empty, however many Sends it took.
  EXPECT_EQ(static_cast<int>(big.size()), socket_.SendBlock(data));
  EXPECT_TRUE(data.empty());
  socket_.Close();
  EXPECT_EQ(big, server_.ClientBytes());
}

TEST_F(SocketSupportTest, ConnectRefusedSetsTheWinSockError) {
  int port = server_.port();
  SocketSupport other;
  {
    // The scoped server is destroyed at the closing brace, leaving a port that nothing listens on.
    ScriptedServer gone;
    port = gone.port();
  }
  EXPECT_EQ(0, other.Connect("127.0.0.1", port));
  EXPECT_EQ(WSAECONNREFUSED, WSAGetLastError());
}

}  // namespace
