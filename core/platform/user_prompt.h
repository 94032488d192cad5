// Questions and messages to the user.
//
// The library never shows a window itself. It asks through the UserPrompt
// that the program installs at start-up (the Qt windows, or the command
// line). The default prompt writes the message to stderr in UTF-8 and
// answers with the default button, a cancelled file choice and an empty,
// cancelled text prompt, so a headless run never blocks.
//
// Button and icon flags and the answers keep the values of the Windows
// message box, which the stored settings and callers compare against.
#pragma once

#include <string>

enum : unsigned {
  MB_OK = 0x0,
  MB_OKCANCEL = 0x1,
  MB_ABORTRETRYIGNORE = 0x2,
  MB_YESNOCANCEL = 0x3,
  MB_YESNO = 0x4,
  MB_RETRYCANCEL = 0x5,
  MB_TYPEMASK = 0xF,
  MB_ICONERROR = 0x10,
  MB_ICONSTOP = 0x10,
  MB_ICONHAND = 0x10,
  MB_ICONQUESTION = 0x20,
  MB_ICONEXCLAMATION = 0x30,
  MB_ICONWARNING = 0x30,
  MB_ICONINFORMATION = 0x40,
  MB_ICONASTERISK = 0x40,
  MB_ICONMASK = 0xF0,
  MB_DEFBUTTON1 = 0x000,
  MB_DEFBUTTON2 = 0x100,
  MB_DEFBUTTON3 = 0x200,
  MB_DEFMASK = 0xF00,
};

enum : int {
  IDOK = 1,
  IDCANCEL = 2,
  IDABORT = 3,
  IDRETRY = 4,
  IDIGNORE = 5,
  IDYES = 6,
  IDNO = 7,
};

// A request to choose a file; the prompt fills `path` when the user chose one.
struct FileChoice {
  bool save = false;            // a file to write (true) or to read
  std::string title;            // caption of the dialog
  std::string filter;           // "CSVファイル (*.csv)|*.csv|すべて (*.*)|*.*||"
  std::string defaultExtension; // without the dot; appended when the name has none
  std::string initialPath;      // folder or file to start from
  std::string path;             // out: the chosen file
};

class UserPrompt {
 public:
  virtual ~UserPrompt() = default;
  // Shows `text` with `caption` (may be null) and the buttons and icon of
  // `type`; returns the answer (IDOK, IDYES, ...).
  virtual int MessageBox(const char* text, const char* caption, unsigned type);
  // IDOK with choice->path set, or IDCANCEL.
  virtual int ChooseFile(FileChoice* choice);
  // Asks for a line of text (hidden when `secret`); IDOK or IDCANCEL.
  virtual int PromptText(const char* text, const char* caption, bool secret, std::string* answer);

  // The answer of the default button of `type`.
  static int DefaultAnswer(unsigned type);
};

// The installed prompt (the default one until the program installs another).
UserPrompt& Prompt();
// Installs a prompt; null restores the default. Not owned.
void SetUserPrompt(UserPrompt* prompt);

// Shorthand for Prompt().MessageBox(text, caption, type).
int ShowMessageBox(const char* text, unsigned type = MB_OK, const char* caption = nullptr);

// Thrown where the framework's user-abort exception was: a constructor that
// has already told the user why it cannot go on. Callers catch it and give up
// the operation quietly.
struct UserAbortException {};
