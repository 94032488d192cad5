/*
 * Wraps a TcpSocket with a per-call time-out and a line reader. Each blocking call runs in the
 * same order: SetTimeOut arms armed_ (the call's value, or the default timeout_ when given 0), the
 * socket call receives armed_, and KillTimeOut zeroes it. GetLine keeps received bytes in
 * lineBuffer_; lineStart_ marks what was already returned, and scanned_ marks how far no LF was
 * found. Connect, StartTls and Close empty that buffer, so bytes never carry over from one
 * connection to the next.
 */
#include "transport/socket_support.h"

#include <algorithm>
#include <cstring>

SocketSupport::SocketSupport() = default;

SocketSupport::~SocketSupport() { Close(); }

int SocketSupport::Create() { return 1; }

// Emptying the line buffer first keeps bytes left from an earlier connection from being read as
// this one's. SetTimeOut(0) arms the default, and the socket's 0 for success becomes 1.
int SocketSupport::Connect(const char* host, int port) {
  ClearLineBuffer();
  SetTimeOut(0);
  int rc = socket_.Connect(host, port, armed_);
  KillTimeOut();
  return rc == 0 ? 1 : 0;
}

int SocketSupport::StartTls(const TlsClientSettings& settings, TlsResult* result) {
  ClearLineBuffer();
  SetTimeOut(0);
  int rc = socket_.StartTls(settings, armed_, result);
  KillTimeOut();
  return rc == 0 ? 1 : 0;
}

void SocketSupport::Close() {
  socket_.Close();
  ClearLineBuffer();
}

int SocketSupport::SetTimeOutTime(unsigned ms) {
  unsigned previous = timeout_;
  timeout_ = ms;
  return static_cast<int>(previous);
}

int SocketSupport::GetTimeOut() { return static_cast<int>(timeout_); }

// A nonzero ms also replaces the default. After SetTimeOutTime(2000), Send(d, 500) arms 500, and a
// later Send(d) arms 500 too, not 2000.
int SocketSupport::SetTimeOut(unsigned ms) {
  KillTimeOut();
  if (ms == 0) ms = timeout_;
  timeout_ = ms;
  armed_ = ms;
  return 1;
}

int SocketSupport::KillTimeOut() {
  armed_ = 0;
  return 1;
}

void SocketSupport::ForceTimeout() { socket_.Cancel(); }

int SocketSupport::Send(std::string& data, unsigned ms, int /*flags*/) {
  SetTimeOut(ms);
  int n = socket_.Send(data.data(), data.size(), armed_);
  KillTimeOut();
  // Removing the sent bytes lets SendBlock call Send again with only what is left.
  if (n > 0) data.erase(0, static_cast<size_t>(n));
  return n;
}

int SocketSupport::SendBlock(std::string& data, unsigned ms, int flags) {
  int total = 0;
  while (!data.empty()) {
    int n = Send(data, ms, flags);
    if (n < 0) return n;
    total += n;
  }
  return total;
}

int SocketSupport::Receive(std::string& data, unsigned ms, int /*flags*/) {
  // Not zero-filled: one connection reads a few hundred bytes of it.
  if (!receiveBuffer_) receiveBuffer_.reset(new char[kReceiveSize]);
  SetTimeOut(ms);
  int n = socket_.Receive(receiveBuffer_.get(), kReceiveSize, armed_);
  KillTimeOut();
  if (n > 0) {
    // A NUL would end the text early for every C-string consumer.
    std::replace(receiveBuffer_.get(), receiveBuffer_.get() + n, '\0', ' ');
    data.append(receiveBuffer_.get(), static_cast<size_t>(n));
  } else if (n == 0) {
    // The peer closed: callers that report a failure from the last error
    // read that the connection ended.
    WSASetLastError(WSAECONNABORTED);
  }
  return n;
}

int SocketSupport::GetLine(std::string& line, int /*unused*/, unsigned ms, int flags) {
  for (;;) {
    // Bytes below scanned_ are known to hold no LF, so after a new receive only the added bytes
    // are searched.
    size_t from = std::max(lineStart_, scanned_);
    size_t lf = lineBuffer_.find('\n', from);
    if (lf != std::string::npos) {
      size_t end = lf + 1;
      while (end > lineStart_ && (lineBuffer_[end - 1] == '\n' || lineBuffer_[end - 1] == '\r')) --end;
      size_t length = end - lineStart_;
      line.append(lineBuffer_, lineStart_, length);
      line.append("\r\n");
      lineStart_ = lf + 1;
      scanned_ = lineStart_;
      if (lineStart_ == lineBuffer_.size()) ClearLineBuffer();
      return static_cast<int>(length + 2);
    }
    scanned_ = lineBuffer_.size();
    if (lineBuffer_.size() - lineStart_ > kMaxLineLength) {
      // Not a line protocol any more: give up the connection rather than
      // buffer without end.
      Close();
      WSASetLastError(WSAECONNABORTED);
      return SOCKET_ERROR;
    }
    // Dropping the returned lines before receiving leaves only the unfinished line. scanned_
    // shifts by the same amount, so it still marks searched bytes.
    if (lineStart_ > 0) {
      lineBuffer_.erase(0, lineStart_);
      scanned_ -= lineStart_;
      lineStart_ = 0;
    }
    int n = Receive(lineBuffer_, ms, flags);
    // A failed or closed receive leaves the partial line in the buffer and line untouched.
    if (n <= 0) return n;
  }
}

int SocketSupport::CutOffOneLine(std::string& buffer, std::string& line, int takeRest) {
  size_t lf = buffer.find('\n');
  size_t take;
  if (lf != std::string::npos) {
    take = lf + 1;
  } else if (takeRest != 0) {
    take = buffer.size();
  } else {
    return -1;
  }
  line.assign(buffer, 0, take);
  buffer.erase(0, take);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  return static_cast<int>(line.size());
}

int SocketSupport::FindCRorLF(const char* text) {
  if (text == nullptr) return 0;
  const char* lf = std::strchr(text, '\n');
  return lf == nullptr ? 0 : static_cast<int>(lf - text) + 1;
}

std::string& SocketSupport::GetLineBuffer() {
  // Compacting first makes the returned string begin at the next unreturned byte.
  if (lineStart_ > 0) {
    lineBuffer_.erase(0, lineStart_);
    lineStart_ = 0;
  }
  // The caller may change the text.
  scanned_ = 0;
  return lineBuffer_;
}

void SocketSupport::ClearLineBuffer() {
  lineBuffer_.clear();
  lineStart_ = 0;
  scanned_ = 0;
}
