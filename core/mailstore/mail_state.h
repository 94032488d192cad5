// The state letters of mails and of history rows, the view codes of the mail
// list, and how the program shows them.
//
// A mail's state is one letter in field 3 of its mail-list row; a history row
// uses "W", "C" and "E" of the same letters. Letters and view codes are
// compared byte for byte.
#pragma once

#include <string>

constexpr const char* kMailStateDraft = "D";        // new, copied, restored, repaired
constexpr const char* kMailStateWaiting = "W";      // waiting for its reserved time
constexpr const char* kMailStateResend = "R";       // waiting to resend to failed recipients
constexpr const char* kMailStateSending = "A";      // being sent
constexpr const char* kMailStateInterrupted = "I";  // sending interrupted
constexpr const char* kMailStateSent = "C";         // sent
constexpr const char* kMailStateError = "E";        // finished with errors
constexpr const char* kMailStateDeleted = "S";      // soft-deleted

// View codes: the filters of the mail window.
constexpr const char* kMailViewAll = "VALL";      // D W R A I C E
constexpr const char* kMailViewDrafts = "VDRA";   // D
constexpr const char* kMailViewWaiting = "VWAI";  // W R A I
constexpr const char* kMailViewSent = "VCOM";     // C E
constexpr const char* kMailViewReport = "VREP";   // D W R A I C E

// True when the view `view` selects a mail in state `state`. Deleted mails
// ("S") and any unknown text are selected by no view; a null argument
// selects nothing.
bool MailViewSelects(const char* view, const char* state);

// The text the program shows for a mail state ("下書き", ... "削除済み"),
// Shift-JIS; the state itself when it is no known letter.
std::string MailStateText(const std::string& state);
// The bit of a mail state (D 1, W 2, R 4, A 8, I 16, C 32, E 64, S 128);
// 0 for any other text.
int MailStateBit(const std::string& state);

// The text of a history row's state ("送信待ち", "送信済み", "エラー";
// any other text unchanged) and of its open flag ("有" for "Y", "無" for "N").
std::string HistoryStateText(const std::string& state);
std::string HistoryOpenFlagText(const std::string& flag);

// The open rate shown for a mail: sentOpen / sentAll * 100 as "%3.1f %%",
// 0 when either number is 0.
std::string FormatOpenRate(int sentOpen, int sentAll);
