// Kestrel: the desktop program.
//
//   kestrel [--version] [file]
//
// Start-up: a named file must exist; one desktop per user (a second start
// brings the first to the front and ends); Qt's Japanese translations; the
// environment to open (most recent, or the start dialog); the main window.
#include <QApplication>
#include <QFileInfo>
#include <cstdio>
#include <cstring>

#include "app_setup.h"
#include "lorwen_version.h"
#include "main_window.h"
#include "progress_window.h"
#include "qt_prompts.h"
#include "engine/send_journal.h"
#include "shell/environment_session.h"
#include "shell/program_ini.h"
#include "sjis.h"
#include "startup.h"

namespace {

int PrintUsage(FILE* out) {
  std::fprintf(out, "usage: kestrel [--version] [file]\n");
  return out == stderr ? 2 : 0;
}

int Tell(Prompts& prompts, const QString& text, const QString& caption, unsigned type) {
  return prompts.MessageBox(ToSjis(text).c_str(), ToSjis(caption).c_str(), type);
}

}  // namespace

int main(int argc, char** argv) {
  // Answered before Qt starts, so they work without a display.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("Kestrel %s\n", LORWEN_VERSION_STRING);
      return 0;
    }
    if (std::strcmp(argv[i], "--help") == 0) return PrintUsage(stdout);
  }
  if (argc > 2) return PrintUsage(stderr);

  QApplication app(argc, argv);
  SetUpApplication(app);
  InstallJapaneseTranslations(app);
  QtPrompts prompts;
  SetUserPrompt(&prompts);  // the library's own messages come here too

  const QStringList args = QApplication::arguments();
  if (args.size() == 2 && !QFileInfo::exists(args[1])) {
    const QString text = QStringLiteral("ファイルが見つかりません：%1").arg(args[1]);
    Tell(prompts, text, text, MB_OK | MB_ICONSTOP);
    return 1;
  }

  SingleInstance instance(DefaultInstanceKey());
  if (!instance.Acquire()) {
    Tell(prompts, QStringLiteral("Lorwenは既に起動しています"), QStringLiteral("起動済み"),
         MB_OK | MB_ICONINFORMATION);
    return 0;
  }

  ProgramIni ini;
  int result = 0;
  {
    EnvironmentSession session(prompts, ini);
    InstallSendJournalRecovery(session);
    ProgressWindow progress;
    progress.show();
    const bool opened = ChooseEnvironment(session, prompts, &progress, nullptr);
    progress.close();
    if (!opened) return 0;
    MainWindow window(session, prompts);
    prompts.SetOwner(&window);
    instance.SetWindow(&window);
    window.AttachEnvironment();
    window.show();
    // A file named on the command line opens in a new-mail editor.
    if (args.size() == 2) window.OpenFileInEditor(args[1]);
    result = app.exec();
    prompts.SetOwner(nullptr);
  }
  SetUserPrompt(nullptr);
  return result;
}
