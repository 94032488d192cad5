// Runs the window tests inside one QApplication on the offscreen platform
// (unless a platform was chosen), with Qt's Japanese translations loaded as
// in the program, so standard buttons read "はい" / "いいえ".
#include <gtest/gtest.h>

#include <QApplication>

#include "app_setup.h"

namespace {

// The offscreen platform warns about every window it cannot size from hints;
// that noise hides real warnings.
void QuietOffscreen(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message.contains(QLatin1String("propagateSizeHints"))) return;
  qt_message_output(type, context, message);
}

}  // namespace

int main(int argc, char** argv) {
  qInstallMessageHandler(QuietOffscreen);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  InstallJapaneseTranslations(app);
  return RUN_ALL_TESTS();
}
