// TerminalPrompts: the questions of the program on a terminal.
//
// With --yes or --no every question takes that answer (the affirmative
// button: Yes, OK or Retry; the negative one: No, else Cancel) and the
// answer is said on stderr. Otherwise, when a person sits at the terminal,
// the question is asked there and a line is read. Without a terminal (cron,
// systemd, a pipe) the safe answer is taken, the message box's default
// button, and said on stderr; file, folder, text and password prompts are
// cancelled. Plain messages (MB_OK) are written to stderr.
//
// Any thread may call; the calls are served one at a time.
#pragma once

#include <cstdio>
#include <functional>
#include <mutex>
#include <string>

#include "shell/prompts.h"

class TerminalPrompts : public Prompts {
 public:
  enum Answer { ASK = 0, ALWAYS_YES = 1, ALWAYS_NO = 2 };

  // `in`: where answers are read (the terminal); `interactive`: whether a
  // person can answer there; `write`: where questions and messages go
  // (Shift-JIS; default CliErr).
  TerminalPrompts(Answer answer, FILE* in, bool interactive,
                  std::function<void(const std::string&)> write = nullptr);

  int MessageBox(const char* text, const char* caption, unsigned type) override;
  int ChooseFile(FileChoice* choice) override;
  int PromptText(const char* text, const char* caption, bool secret, std::string* answer) override;
  int ChooseFolder(const char* title, const std::string& initial, std::string* path) override;
  int PromptCredentials(const char* text, const char* caption, std::string* id,
                        std::string* password) override;
  bool Unattended() const override { return !interactive_; }

 private:
  int Ask(unsigned type);
  bool ReadLine(bool hidden, std::string* sjis);

  Answer answer_;
  FILE* in_;
  bool interactive_;
  std::function<void(const std::string&)> write_;
  std::recursive_mutex mutex_;
};
