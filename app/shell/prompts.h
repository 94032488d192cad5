// Prompts: every question the program puts to its user.
//
// The shell and the engine never show a window. They ask through Prompts,
// which the desktop (Qt message boxes and dialogs), the command line (a
// terminal, or flags and safe answers without one) and the tests (scripted
// answers) implement. The library's own UserPrompt is the base, so the
// program installs one object with SetUserPrompt and the library's messages
// go the same way.
//
// Texts and captions are Shift-JIS. Button, icon and default-button flags and
// the answers are the message-box values of platform/user_prompt.h
// (MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, IDYES, ...).
//
// Threads: any thread may call any member; an implementation that must show
// its window on one thread marshals the call there and blocks the caller until
// the user answered.
#pragma once

#include <string>

#include "platform/user_prompt.h"

class Prompts : public UserPrompt {
 public:
  // Asks for a folder (environment locations, backup folders). IDOK with
  // *path set (absolute, '/' separators), or IDCANCEL. The default answers
  // IDCANCEL.
  virtual int ChooseFolder(const char* title, const std::string& initial, std::string* path);

  // Asks for a user ID and a password in one window (the dial-up login).
  // IDOK with both set, or IDCANCEL. The default answers IDCANCEL.
  virtual int PromptCredentials(const char* text, const char* caption, std::string* id,
                                std::string* password);

  // True when no person can answer (cron, a service, an automatic cycle):
  // callers that would otherwise ask take the safe answer and report it as a
  // status line instead. The default is false.
  virtual bool Unattended() const { return false; }
};
