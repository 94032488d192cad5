// Process-wide set-up of the desktop shared by the program and its tests.
#pragma once

#include <QString>

class QApplication;

// Loads Qt's own Japanese translations (qtbase_ja) so that standard buttons
// and dialogs read "はい", "いいえ", "キャンセル"; false when they are not
// installed (the buttons then stay English).
bool InstallJapaneseTranslations(QApplication& app);

// Application name, icon and a Japanese-capable default font.
void SetUpApplication(QApplication& app);

// Folder of the help files: $LORWEN_HELP_DIR when set, else the installed
// one: <prefix>/share/lorwen/help beside the
// program's bin/, or the source tree's help/ for a program run from the
// build folder.
QString HelpFolder();
