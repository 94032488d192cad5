/*
 * Brings up the dial-up profile of option 70 before a cycle and takes down only a connection it
 * brought up itself. Dial checks the mode and option 69, then either the time window (automatic)
 * or a yes/no/cancel question (manual), and calls StartDial. StartDial gathers credentials and
 * starts the back end's connect with OnNotify as callback. OnNotify runs on the back end's thread
 * and stores states in atomics that Dial polls every 100 ms until connected, failed, cancelled or
 * kDialWaitSeconds pass. HangUp disconnects ourEntry_ and resets the dial state for the next
 * attempt.
 */
#include "engine/dial_up_control.h"

#include <cstdio>
#include <cstdlib>

#include "engine/comm_status_sink.h"
#include "engine/remote_access.h"
#include "shell/clock.h"
#include "shell/prompts.h"
#include "storage/date_utils.h"
#include "storage/system_option.h"
#include "transport/transport_options.h"

namespace {

struct StateTextRow {
  int state;
  const char* text;
};

const StateTextRow kStateTexts[] = {
    {0, "ポートをオープンしています"},
    {1, "ポートのオープンが完了しました"},
    {2, "デバイスの接続完了を待っています"},
    {3, "デバイスに接続を完了しました"},
    {4, "全デバイスに接続完了しました"},
    {5, "ユーザ認証をしています"},
    {6, "ユーザ認証に応答しています"},
    {7, "ユーザ認証をリトライします"},
    {8, "コールバックための認証をしています"},
    {9, "パスワードの変更を行っています"},
    {10, "ネットワーク接続の開始"},
    {11, "接続速度を設定しています"},
    {12, "認証に対して応答しています"},
    {13, "コールバック後の認証中です"},
    {14, "認証が終了しました"},
    {15, "コールバック待機のために切断しました"},
    {16, "コールバック待機のためにモデムを初期化しています"},
    {17, "コールバックを待機中です"},
    {18, "接続が完了しました"},
    {19, "ユーザ認証を開始します"},
    {20, "コールバックが完了しました"},
    {21, "ネットワークにログオンしました"},
    {22, "通知ID: RASCS_SubEntryConnected"},
    {23, "通知ID: RASCS_SubEntryDisconnected"},
    {4096, "対話認証をしています"},
    {4097, "再度の認証をしています"},
    {4098, "コールバック情報を設定中"},
    {4099, "パスワードの期限が切れています"},
    {8192, "全接続処理が完了しました"},
    {8193, "ダイヤルアップ接続が切断されました"},
};

constexpr size_t kMaxCredential = 256;

// Seconds are always 0; atoi turns an empty or non-numeric hour or minute into 0.
DateTime TodayAt(const DateTime& now, const std::string& hour, const std::string& minute) {
  char text[32];
  snprintf(text, sizeof text, "%4d/%02d/%02d %02d:%02d:%02d", now.GetYear(), now.GetMonth(),
           now.GetDay(), atoi(hour.c_str()), atoi(minute.c_str()), 0);
  return Convert_DateData2COleDateTime(text);
}

}  // namespace

int InsideDialWindow(SystemOption* options, const DateTime& now, int ignoreSwitch) {
  auto option = [options](int index) {
    std::string v;
    if (options != nullptr) options->GetSODataFromMemoryPinPoint(index, v);
    return v;
  };
  if (!ignoreSwitch && option(75) == "N") return 1;
  DateTime start = TodayAt(now, option(76), option(77));
  DateTime end = TodayAt(now, option(78), option(79));
  if (!start.IsValid() || !end.IsValid()) return 0;
  if (start == end) return 0;
  // A window that spans midnight is moved to the day that can hold `now`: start 22:00, end 06:00
  // and now 23:00 move the end to tomorrow 06:00 (inside); now 05:00 moves the start to yesterday
  // 22:00 (inside); now 12:00 also moves the start back but 12:00 is not before 06:00 (outside).
  if (start > end) {
    if (start > now) {
      start = start.AddDays(-1);
    } else {
      end = end.AddDays(1);
    }
  }
  return start <= now && now < end ? 1 : 0;
}

const char* DialUpControl::StateText(int state) {
  for (const StateTextRow& row : kStateTexts) {
    if (row.state == state) return row.text;
  }
  return kStateTexts[0].text;
}

DialUpControl::DialUpControl(SystemOption* options, RemoteAccess* remote, CommStatusSink* sink,
                             Prompts* prompts, Clock* clock, const std::atomic<int>* cancel)
    : options_(options), remote_(remote), sink_(sink), prompts_(prompts), clock_(clock), cancel_(cancel) {}

std::string DialUpControl::Option(int index) const {
  std::string v;
  if (options_ != nullptr) options_->GetSODataFromMemoryPinPoint(index, v);
  return v;
}

void DialUpControl::Status(const std::string& text) {
  if (sink_ != nullptr) sink_->StatusText(text);
}

// Passes the cycle's cancel flag to the clock's Sleep along with the wait.
void DialUpControl::Wait(int ms) { (clock_ != nullptr ? *clock_ : ProgramClock()).Sleep(ms, cancel_); }

void DialUpControl::OnNotify(int state, int error) {
  // On error, lastState_ holds the error code instead of a state, and DIAL_FAILED ends Dial's wait
  // loop.
  if (error != 0) {
    std::string text = remote_ != nullptr ? remote_->ErrorText(error) : std::string();
    if (text.size() > 256) text.resize(256);
    Status(text);
    lastState_.store(error);
    dialState_.store(DIAL_FAILED);
    return;
  }
  Status(StateText(state));
  lastState_.store(state);
  // Intermediate states only update the status text and lastState_; only RAS_CONNECTED ends the
  // wait as a success.
  if (state == RAS_CONNECTED) dialState_.store(DIAL_CONNECTED);
}

int DialUpControl::StartDial(const std::string& entry) {
  if (remote_ == nullptr) return -15;
  // An active profile returns before any credentials are asked, so ourEntry_ stays empty and
  // HangUp will not disconnect it.
  if (remote_->IsActive(entry) == 1) return 1;
  int check = remote_->CheckEntry(entry.substr(0, kMaxCredential));
  if (check == RAS_ERROR_NO_ENTRY) return -14;
  if (check != 0) return -15;
  std::string user, password;
  if (Option(73) == "Y") {
    user = Option(71);
    // The saved password may be a reference to the keyring; one that
    // cannot be read there is a failure, never an empty password.
    if (options_ == nullptr || GetPasswordOption(*options_, kOptDialUpPassword, password) != 0) return -16;
  } else {
    if (prompts_ == nullptr || prompts_->Unattended()) return -12;
    // Asks again until an ID is entered or the prompt is cancelled.
    for (;;) {
      if (prompts_->PromptCredentials("ダイアルアップのIDとパスワードを\n入力してください",
                                      "ダイアルアップ接続", &user, &password) != IDOK) {
        return -12;
      }
      if (!user.empty()) break;
      prompts_->MessageBox("IDが未入力です", "ダイアルアップ", MB_OK | MB_ICONWARNING);
    }
  }
  if (user.size() > kMaxCredential) user.resize(kMaxCredential);
  if (password.size() > kMaxCredential) password.resize(kMaxCredential);
  // Reset before StartConnect, so notifications arriving during or after the call land on a fresh
  // state.
  dialState_.store(DIAL_IN_PROGRESS);
  lastState_.store(0);
  int started = remote_->StartConnect(entry, user, password,
                                      [this](int state, int error) { OnNotify(state, error); });
  // Recorded only when the connect started; HangUp and ConnectedByUs rely on it.
  if (started == 0) ourEntry_ = entry;
  return started;
}

int DialUpControl::Dial() {
  if (mode_ == DIAL_NONE || Option(69) != "Y") return -3;
  Status("ダイアルアップ接続を開始します");
  Clock& clock = clock_ != nullptr ? *clock_ : ProgramClock();
  if (mode_ == DIAL_AUTOMATIC) {
    if (InsideDialWindow(options_, clock.Now(), 0) == 0) return -5;
  } else {
    // With nobody to answer, the answer stays IDNO, so an unattended manual cycle returns -4 and
    // runs without dialling.
    int answer = IDNO;
    if (prompts_ != nullptr && !prompts_->Unattended()) {
      answer = prompts_->MessageBox(
          "ダイアルアップ接続をしてもいいですか？\r\n\r\nはい ： 接続し、送受信を行います\r\n"
          "いいえ ： 接続しないで送受信を行います\r\nキャンセル ： 接続せず、送受信をキャンセルします",
          "ダイアルアップ接続", MB_YESNOCANCEL | MB_ICONQUESTION);
    } else {
      // Nobody can answer: go on over whatever network there is.
      Status("ダイアルアップ接続をしないで送受信を行います");
    }
    if (answer == IDNO) return -4;
    if (answer != IDYES) return -1;
  }
  if (Cancelled()) return -1;
  const std::string entry = Option(70);
  int started = StartDial(entry);
  if (started == 0) {
    DateTime begin = clock.Now();
    while (dialState_.load() == DIAL_IN_PROGRESS) {
      if (Cancelled()) {
        HangUp();
        return 1;
      }
      // With the 100 ms sleeps this gives about 1200 polls before the 120-second limit.
      if (clock.Now().SecondsSince(begin) >= kDialWaitSeconds) {
        // A back end that never reports must not hold the cycle for ever.
        dialState_.store(DIAL_FAILED);
        break;
      }
      clock.Sleep(100, cancel_);
    }
    if (dialState_.load() == DIAL_CONNECTED) {
      Status("正常に接続しました");
      Wait(500);
      return 0;
    }
    // Since StartDial returned 0, ourEntry_ is set, so this disconnects the half-made connection
    // and clears it.
    HangUp();
    Wait(2000);
    Status("正常に接続できませんでした");
    Wait(500);
    return 2;
  }
  if (started == 1) {
    Status("既に接続されています");
    char text[1024];
    snprintf(text, sizeof text,
             "%sへは、既に接続済みです\r\n送受信の終了後、%sではダイアルアップの切断を行いません\r\n"
             "ダイアルアップの切断は手動で行ってください",
             entry.c_str(), "Lorwen");
    if (prompts_ != nullptr && !prompts_->Unattended()) {
      prompts_->MessageBox(text, "ダイアルアップ接続済み", MB_OK | MB_ICONWARNING);
    } else {
      Status(text);
    }
    return -6;
  }
  if (started == -16) {
    Status("ダイアルアップのパスワードをキーリングから読み出せません\r\n"
           "キーリングが使えないか、パスワードが削除されています。設定でパスワードを入れ直してください");
    Wait(500);
    return -2;
  }
  if (started == -12) {
    Status("接続がキャンセルされました");
    Wait(500);
    return -1;
  }
  // Any other StartDial result (-14, -15 or a back-end code) ends here as -2.
  Wait(2000);
  Status("正常に接続できませんでした");
  Wait(500);
  return -2;
}

int DialUpControl::HangUp() {
  Status("切断しています");
  Wait(500);
  int result = 1;
  if (!ourEntry_.empty()) {
    // A missing back end counts as a failed disconnect.
    if (remote_ == nullptr || remote_->Disconnect(ourEntry_) != 0) result = 0;
    Wait(3000);
    ourEntry_.clear();
  }
  // Resetting to DIAL_IN_PROGRESS lets the next Dial's wait loop start fresh.
  dialState_.store(DIAL_IN_PROGRESS);
  lastState_.store(0);
  Status("切断が完了しました");
  Wait(500);
  return result;
}
