/*
 * Implements the default prompt, which answers without asking, and the process-wide pointer that
 * Prompt reads and SetUserPrompt writes. ShowMessageBox goes through whichever prompt is
 * installed.
 */
#include "platform/user_prompt.h"

#include <atomic>
#include <cstdio>

#include "platform/text_codec.h"

int UserPrompt::DefaultAnswer(unsigned type) {
  // Rows are the button type and columns the default-button number; out-of-range values fall back
  // to row or column 0. MB_YESNO|MB_DEFBUTTON2 (0x104) gives row 4, column 1, which is IDNO. A
  // column past a row's last button repeats that button.
  static const int kButtons[][3] = {
      {IDOK, IDOK, IDOK},            // MB_OK
      {IDOK, IDCANCEL, IDCANCEL},    // MB_OKCANCEL
      {IDABORT, IDRETRY, IDIGNORE},  // MB_ABORTRETRYIGNORE
      {IDYES, IDNO, IDCANCEL},       // MB_YESNOCANCEL
      {IDYES, IDNO, IDNO},           // MB_YESNO
      {IDRETRY, IDCANCEL, IDCANCEL}, // MB_RETRYCANCEL
  };
  unsigned buttons = type & MB_TYPEMASK;
  if (buttons > 5) buttons = 0;
  unsigned def = (type & MB_DEFMASK) >> 8;
  if (def > 2) def = 0;
  return kButtons[buttons][def];
}

int UserPrompt::MessageBox(const char* text, const char* caption, unsigned type) {
  std::string line;
  if (caption != nullptr && caption[0] != '\0') line = Utf8FromSjis(caption) + ": ";
  line += Utf8FromSjis(text != nullptr ? text : "");
  std::fprintf(stderr, "%s\n", line.c_str());
  return DefaultAnswer(type);
}

int UserPrompt::ChooseFile(FileChoice* choice) {
  if (choice != nullptr) choice->path.clear();
  return IDCANCEL;
}

int UserPrompt::PromptText(const char*, const char*, bool, std::string* answer) {
  if (answer != nullptr) answer->clear();
  return IDCANCEL;
}

namespace {
UserPrompt g_default_prompt;
// Release on store and acquire on load make a prompt built before SetUserPrompt fully visible to
// threads that call Prompt. The pointer is not owned, so the prompt must outlive its installation.
std::atomic<UserPrompt*> g_prompt{nullptr};
}  // namespace

UserPrompt& Prompt() {
  UserPrompt* p = g_prompt.load(std::memory_order_acquire);
  return p != nullptr ? *p : g_default_prompt;
}

void SetUserPrompt(UserPrompt* prompt) { g_prompt.store(prompt, std::memory_order_release); }

int ShowMessageBox(const char* text, unsigned type, const char* caption) {
  return Prompt().MessageBox(text, caption, type);
}
