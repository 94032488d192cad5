// The send/receive window as a cycle worker feeds it from its own thread.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <thread>

#include "comm_net_window.h"
#include "sjis.h"

namespace {

// One row of the phase table: a test name, a phase with its processed and total counts, and the
// line that PhaseLine must return for them.
struct PhaseCase {
  const char* name;
  int phase;
  int processed;
  int total;
  const char* line;
};

// The rows cover each named phase and one unknown phase number; only the receiving and sending
// rows carry counts, shown as processed/total.
const PhaseCase kPhases[] = {
    {"Idle", PHASE_IDLE, 0, 0, "無通信モード"},
    {"Receiving", PHASE_RECEIVING, 3, 12, "3/12通受信"},
    {"PopBeforeSmtp", PHASE_POP_BEFORE_SMTP, 0, 0, "送信前、受信サーバ接続"},
    {"Sending", PHASE_SENDING, 40, 100, "40/100通送信"},
    {"AutoDial", PHASE_AUTO_DIAL, 0, 0, "自動ダイアルアップ接続"},
    {"ManualDial", PHASE_MANUAL_DIAL, 0, 0, "手動ダイアルアップ接続"},
    {"Unknown", 99, 0, 0, "未定義の動作です"},
};

class CommNetPhase : public ::testing::TestWithParam<PhaseCase> {};

TEST_P(CommNetPhase, ShowsThePhaseLine) {
  const PhaseCase& row = GetParam();
  EXPECT_EQ(PhaseLine(row.phase, row.processed, row.total), QString::fromUtf8(row.line));
}

// The generator lambda turns each row's name into the test name, so a failure names its phase.
INSTANTIATE_TEST_SUITE_P(Rows, CommNetPhase, ::testing::ValuesIn(kPhases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CommNetWindow, StatusLineCarriesTheMailIdOnlyWhileSending) {
  EXPECT_EQ(StatusLine(PHASE_SENDING, 7, QStringLiteral("送信中")), QStringLiteral("[ID: 7] 送信中"));
  EXPECT_EQ(StatusLine(PHASE_SENDING, -1, QStringLiteral("送信中")), QStringLiteral("送信中"));
  EXPECT_EQ(StatusLine(PHASE_RECEIVING, 7, QStringLiteral("受信中")), QStringLiteral("受信中"));
}

// Drains the queued signals a worker posted.
void Settle() {
  // Five rounds of event processing deliver the queued slot calls the worker posted; the test
  // expects all of them to have arrived by then.
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

TEST(CommNetWindow, AWorkerFeedsTheWindowThroughQueuedSignals) {
  CommNetWindow window;
  QtCommStatusSink sink;
  window.Attach(&sink);
  window.show();
  // Every sink call runs on this thread; each becomes a queued signal, so nothing reaches the
  // window until the GUI thread processes events.
  std::thread worker([&] {
    sink.CycleStart();
    sink.Phase(PHASE_RECEIVING);
    sink.Total(4);
    // 42 is not a named category; the checks below expect it to be counted under the unrelated
    // category.
    for (int category : {int{CATEGORY_REGISTRATION}, int{CATEGORY_RETURNED}, int{CATEGORY_RETURNED}, 42}) {
      sink.Category(category);
    }
    sink.Processed(4);
    sink.Phase(PHASE_SENDING);
    sink.MailId(15);
    sink.Total(200);
    sink.Processed(50);
    // The status text arrives as Shift-JIS bytes; the window is expected to show it decoded, with
    // the mail ID prefix because the phase is sending.
    sink.StatusText(ToSjis(QStringLiteral("taro@example.jp に送信しています")));
  });
  worker.join();
  // Nothing reached the widgets from the worker's thread directly.
  EXPECT_EQ(window.PhaseText(), QStringLiteral("無通信モード"));
  Settle();
  EXPECT_EQ(window.PhaseText(), QStringLiteral("50/200通送信"));
  EXPECT_EQ(window.StatusTextShown(), QStringLiteral("[ID: 15] taro@example.jp に送信しています"));
  EXPECT_EQ(window.CountText(CATEGORY_REGISTRATION), QStringLiteral("1通"));
  EXPECT_EQ(window.CountText(CATEGORY_RETURNED), QStringLiteral("2通"));
  EXPECT_EQ(window.CountText(CATEGORY_UNRELATED), QStringLiteral("1通"));  // 42 is unrelated
  EXPECT_EQ(window.CountText(CATEGORY_READ_RECEIPT), QStringLiteral("0通"));
  EXPECT_EQ(window.BarValue(), 50);
}

TEST(CommNetWindow, LargeTotalsAreScaledIntoTheBar) {
  CommNetWindow window;
  // A total over 32767 scales the bar: with a total of 65534, 65534 processed shows 32767, and
  // 32767 processed shows 16383, the half rounded down.
  window.OnTotal(65534);
  window.OnProcessed(65534);
  EXPECT_EQ(window.BarValue(), 32767);
  window.OnProcessed(32767);
  EXPECT_EQ(window.BarValue(), 16383);
}

TEST(CommNetWindow, CancelAndCloseAskTheCycleToStopUntilItEnded) {
  CommNetWindow window;
  QSignalSpy cancels(&window, &CommNetWindow::cancelRequested);
  window.show();
  // A click while the cycle runs emits cancelRequested; a close also emits it and is refused.
  QTest::mouseClick(window.CancelButton(), Qt::LeftButton);
  EXPECT_EQ(cancels.count(), 1);
  EXPECT_FALSE(window.close());  // stays while the cycle runs
  EXPECT_EQ(cancels.count(), 2);
  // After the cycle ends the cancel button is disabled, and close succeeds without another
  // request.
  window.OnCycleEnd();
  EXPECT_FALSE(window.CancelButton()->isEnabled());
  EXPECT_TRUE(window.close());
  EXPECT_EQ(cancels.count(), 2);
}

TEST(CommNetWindow, ResetStartsANewCycleFromZero) {
  CommNetWindow window;
  // Phase, mail ID, a category count and the status text are set here so that Reset can be seen to
  // clear each of them.
  window.OnPhase(PHASE_SENDING);
  window.OnMailId(3);
  window.OnCategory(CATEGORY_REFUSAL);
  window.OnStatusText(QStringLiteral("x"));
  window.Reset();
  EXPECT_EQ(window.PhaseText(), QStringLiteral("無通信モード"));
  EXPECT_EQ(window.Count(CATEGORY_REFUSAL), 0);
  EXPECT_EQ(window.StatusTextShown(), QString());
}

}  // namespace
