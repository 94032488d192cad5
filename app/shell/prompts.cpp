/*
 * Default answers of Prompts: the folder and credential questions are cancelled without touching
 * their outputs.
 */
#include "shell/prompts.h"

int Prompts::ChooseFolder(const char*, const std::string&, std::string*) { return IDCANCEL; }

int Prompts::PromptCredentials(const char*, const char*, std::string*, std::string*) {
  return IDCANCEL;
}
