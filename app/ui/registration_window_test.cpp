// The refusal window and the self-closing of the queue windows.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include "modal_driver.h"
#include "registration_window.h"
#include "sjis.h"

namespace {

TEST(RefusalWindow, ShowsTheAddressesAndClosesItself) {
  RefusalOutcome outcome;
  outcome.text = ToSjis(QStringLiteral("[a@example.jp] [b@example.jp] "));
  RefusalWindow window(outcome, nullptr, 50);
  EXPECT_EQ(window.windowTitle(), QStringLiteral("受信拒否メールの処理が完了しました"));
  EXPECT_EQ(window.ResultText(), QStringLiteral("[a@example.jp] [b@example.jp] "));
  // exec() returns by itself: the window closed after its time.
  EXPECT_EQ(window.exec(), QDialog::Rejected);
}

TEST(RefusalWindow, KeptOpenUntilClosed) {
  RefusalOutcome outcome;
  outcome.text = ToSjis(QStringLiteral("(登録されている個人情報に該当のメールアドレスはありません)"));
  RefusalWindow window(outcome, nullptr, 50);
  WhenModal<QDialog>([](QDialog* dialog) {
    auto* keep = dialog->findChild<QPushButton*>(QStringLiteral("keepOpen"));
    keep->click();
    EXPECT_EQ(keep->text(), QStringLiteral("自動で閉じません"));
    // Well past the countdown the window is still there; the user closes it.
    QTimer::singleShot(200, dialog, [dialog] {
      EXPECT_TRUE(dialog->isVisible());
      ButtonNamed(dialog, QStringLiteral("閉じる"))->click();
    });
  });
  EXPECT_EQ(window.exec(), QDialog::Accepted);
}

}  // namespace
