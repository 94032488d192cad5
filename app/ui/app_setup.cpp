/*
 * Process-wide desktop set-up: Qt's Japanese translations, the application identity and font, and
 * where the help files are looked up. The functions act only on QApplication's global state, the
 * environment and the file system, and none calls another.
 */
#include "app_setup.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "lorwen_version.h"

bool InstallJapaneseTranslations(QApplication& app) {
  // The translator is parented to app so it lives as long as the application; when loading fails
  // it is deleted at once and nothing is installed.
  auto* translator = new QTranslator(&app);
  if (!translator->load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"),
                        QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  QApplication::installTranslator(translator);
  return true;
}

void SetUpApplication(QApplication& app) {
  QApplication::setApplicationName(QStringLiteral("Lorwen"));
  QApplication::setApplicationDisplayName(QStringLiteral("Lorwen"));
  QApplication::setApplicationVersion(QStringLiteral(LORWEN_VERSION_STRING));
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/kestrel/kestrel.svg")));
  QApplication::setDesktopFileName(QStringLiteral("kestrel"));
  QFont font = QApplication::font();
  // Noto Sans CJK JP is tried first, with the previous default family kept as fallback.
  font.setFamilies({QStringLiteral("Noto Sans CJK JP"), font.family()});
  app.setFont(font);
}

QString HelpFolder() {
  const QString chosen = qEnvironmentVariable("LORWEN_HELP_DIR");
  if (!chosen.isEmpty()) return chosen;
  const QDir bin(QCoreApplication::applicationDirPath());
  const QString installed = bin.absoluteFilePath(QStringLiteral("../share/lorwen/help"));
  // When the installed folder is missing, a build defining LORWEN_SOURCE_HELP uses that path;
  // otherwise the installed path is still returned, cleaned.
  if (QFileInfo::exists(installed)) return QDir::cleanPath(installed);
#ifdef LORWEN_SOURCE_HELP
  return QStringLiteral(LORWEN_SOURCE_HELP);
#else
  return QDir::cleanPath(installed);
#endif
}
