// CommStatusSink: what a send/receive cycle tells the window that watches it.
//
// The cycle worker reports here in the order it works; the desktop's
// send/receive window forwards each call to the GUI thread with a queued
// signal, the command line prints status texts, and tests record. Texts are
// Shift-JIS. Called from the cycle's worker thread (and, for dial-up status
// texts, from the remote-access notification thread).
#pragma once

#include <string>

enum CommPhase {
  PHASE_IDLE = 10,            // "無通信モード"
  PHASE_RECEIVING = 11,       // "%d/%d通受信"
  PHASE_POP_BEFORE_SMTP = 12, // "送信前、受信サーバ接続"
  PHASE_SENDING = 13,         // "%d/%d通送信"
  PHASE_AUTO_DIAL = 14,       // "自動ダイアルアップ接続"
  PHASE_MANUAL_DIAL = 15,     // "手動ダイアルアップ接続"
};

// Categories of received mail counted by the window.
enum CommCategory {
  CATEGORY_UNRELATED = 0,
  CATEGORY_REGISTRATION = 1,
  CATEGORY_REFUSAL = 2,
  CATEGORY_RETURNED = 3,
  CATEGORY_READ_RECEIPT = 4,
};

class CommStatusSink {
 public:
  virtual ~CommStatusSink() = default;
  virtual void CycleStart() {}
  virtual void CycleEnd() {}
  virtual void StatusText(const std::string& text) { (void)text; }
  virtual void Total(int count) { (void)count; }
  virtual void Processed(int count) { (void)count; }
  virtual void Phase(int phase) { (void)phase; }
  // Adds one to the count of `category` (a CommCategory; other values count
  // as unrelated).
  virtual void Category(int category) { (void)category; }
  virtual void MailId(int id) { (void)id; }
};
