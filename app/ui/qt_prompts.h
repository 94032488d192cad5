// QtPrompts: the desktop's answer to every question of the shell, the engine
// and the library (Prompts / UserPrompt), as Qt message boxes and dialogs.
//
// Texts and captions arrive as Shift-JIS and are shown converted; "\r\n"
// becomes a line break. Buttons, icon and default button follow the MB_*
// flags (MB_DEFBUTTON2 on a yes/no box makes "いいえ" the default), and the
// answer is the matching ID (IDYES, IDNO, ...). Escape answers Cancel, or the
// safe "No" of a yes/no box.
//
// Threads: any thread may call. A call from another thread is carried to the
// GUI thread with a blocking queued invocation, so the box is shown there
// and the caller waits for the answer. The GUI thread must therefore never
// wait for a worker that may be asking.
//
// Typed text (passwords, IDs, file and folder names) goes back through the
// strict conversion: a character CP932 cannot hold is refused with a message
// and the dialog asks again with the typing kept.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include "shell/prompts.h"

class QtPrompts : public QObject, public Prompts {
  Q_OBJECT

 public:
  explicit QtPrompts(QObject* parent = nullptr);

  int MessageBox(const char* text, const char* caption, unsigned type) override;
  int ChooseFile(FileChoice* choice) override;
  int PromptText(const char* text, const char* caption, bool secret, std::string* answer) override;
  int ChooseFolder(const char* title, const std::string& initial, std::string* path) override;
  int PromptCredentials(const char* text, const char* caption, std::string* id,
                        std::string* password) override;

  // The window boxes are centred on when no modal dialog is active (the
  // main window); may be null.
  void SetOwner(QWidget* owner) { owner_ = owner; }

 private:
  // Runs `fn` on the GUI thread and returns its result; the caller waits.
  template <typename Fn>
  int OnGuiThread(Fn fn);
  QWidget* Owner() const;

  int MessageBoxHere(const char* text, const char* caption, unsigned type);
  int ChooseFileHere(FileChoice* choice);
  int PromptTextHere(const char* text, const char* caption, bool secret, std::string* answer);
  int ChooseFolderHere(const char* title, const std::string& initial, std::string* path);
  int PromptCredentialsHere(const char* text, const char* caption, std::string* id,
                            std::string* password);

  QPointer<QWidget> owner_;
};

// The Qt file-dialog filter ("A (*.a);;B (*.b)") of a filter in the
// "A (*.a)|*.a|B|*.b||" form the program's callers use.
QString QtFilterFromPipes(const QString& pipes);
// Message-box text for Qt: "\r\n" and lone "\r" become "\n".
QString BoxText(const char* sjis);
