// SocketSupport: the TCP connection of the mail clients, with a time-out on
// every call and line-oriented reading.
//
// Each Send or Receive arms its time-out (the call's own, or the default
// when the call passes 0), makes one call on the socket and disarms it; a
// call that runs out of time fails with -1 and WSAGetLastError() ==
// WSAETIMEDOUT. ForceTimeout(), the one call that may come from another
// thread, ends the call in progress the same way within milliseconds, and
// every later call at once until ResetCancel().
//
// GetLine hands out the peer's lines one at a time, each with exactly one
// CR LF at its end whatever line end the peer used (LF or CR LF). NUL bytes
// in received data become spaces, so received text is always a C string.
// A line longer than kMaxLineLength aborts the connection (the peer is not
// speaking a line protocol; buffering it would have no bound).
//
// Results follow the socket layer: a byte count, 0 when the peer closed the
// connection, -1 (SOCKET_ERROR) with the reason in WSAGetLastError().
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/socket.h"

class SocketSupport {
 public:
  // Bytes one Receive asks for.
  static constexpr size_t kReceiveSize = 102399;
  // The longest line GetLine buffers (without its line end).
  static constexpr size_t kMaxLineLength = 1024 * 1024;

  SocketSupport();
  virtual ~SocketSupport();
  SocketSupport(const SocketSupport&) = delete;
  SocketSupport& operator=(const SocketSupport&) = delete;

  // Kept from the framework's socket: the stream socket is made when
  // Connect succeeds, so Create only prepares; always nonzero.
  int Create();
  // Connects under the default time-out (SetTimeOutTime; 0: none). Nonzero
  // on success; 0 with WSAGetLastError() set.
  int Connect(const char* host, int port);
  // Closes the connection; the line buffer is emptied.
  void Close();
  bool IsConnected() const { return socket_.IsConnected(); }

  // The TLS handshake under the default time-out (see TcpSocket::StartTls).
  // Bytes received before it and not yet read are dropped: nothing that
  // came in plain text may pass for part of the protected dialogue
  // (RFC 3207 6, RFC 2595 4). Nonzero on success; 0 with the last error
  // set and the connection closed.
  int StartTls(const TlsClientSettings& settings, TlsResult* result);
  bool IsTls() const { return socket_.IsTls(); }
  bool IsPeerLoopback() const { return socket_.IsPeerLoopback(); }
  std::string LocalAddressLiteral() const { return socket_.LocalAddressLiteral(); }

  // Sets the default time-out in milliseconds; returns the previous one.
  int SetTimeOutTime(unsigned ms);
  int GetTimeOut();
  // Arms `ms` (0: the default) for the next call and makes it the default.
  // 1 (with 0 no time-out is armed).
  int SetTimeOut(unsigned ms);
  int KillTimeOut();
  // Thread-safe: the blocking call in progress ends at once as timed out,
  // and so does every later one (connect and handshake included) until
  // ResetCancel().
  void ForceTimeout();
  bool IsCancelled() const { return socket_.IsCancelled(); }
  void ResetCancel() { socket_.ResetCancel(); }

  // One send of what the socket takes of `data` under the time-out `ms`
  // (0: the default); the bytes sent are removed from the front of `data`.
  // `flags` is accepted for compatibility and ignored.
  int Send(std::string& data, unsigned ms = 0, int flags = 0);
  // Sends until `data` is empty: the total sent, or the first failure.
  int SendBlock(std::string& data, unsigned ms = 0, int flags = 0);
  // One receive of up to kReceiveSize bytes, NULs replaced by spaces,
  // appended to `data`. When the peer has closed the connection the result
  // is 0 and the last error is set to WSAECONNABORTED.
  int Receive(std::string& data, unsigned ms = 0, int flags = 0);
  // Appends the next line plus CR LF to `line`: its length plus 2, or the
  // non-positive result of the receive that failed. The second argument has
  // no effect.
  int GetLine(std::string& line, int unused = 0, unsigned ms = 0, int flags = 0);

  // Moves the first line of `buffer` (through its LF) into `line` without
  // its trailing CRs and LFs and returns the length; -1 when `buffer` holds
  // no LF, unless `takeRest` is set: then the whole buffer is the line.
  static int CutOffOneLine(std::string& buffer, std::string& line, int takeRest);
  // Index plus one of the first LF in `text`, 0 when there is none.
  static int FindCRorLF(const char* text);

  // Received bytes not yet returned as lines.
  std::string& GetLineBuffer();
  void ClearLineBuffer();

 private:
  TcpSocket socket_;
  unsigned timeout_ = 0;  // the default
  unsigned armed_ = 0;    // for the call in progress; 0: none
  std::string lineBuffer_;
  size_t lineStart_ = 0;  // bytes before it were returned already
  size_t scanned_ = 0;    // no LF in [lineStart_, scanned_)
  std::unique_ptr<char[]> receiveBuffer_;
};
