/*
 * Checks the message-box layer: with no prompt installed, the answer is the default button that
 * the MB_DEFBUTTON flags pick, and an installed prompt gets the text and decides the answer until
 * null removes it.
 */
#include "platform/user_prompt.h"

#include <gtest/gtest.h>

namespace {

TEST(UserPrompt, DefaultAnswerIsTheDefaultButton) {
  struct Case {
    unsigned type;
    int answer;
  } cases[] = {
      {MB_OK | MB_ICONERROR, IDOK},
      {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
      {MB_YESNO, IDYES},
      {MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION, IDNO},
      {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
      {MB_RETRYCANCEL, IDRETRY},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, IDIGNORE},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.answer, UserPrompt::DefaultAnswer(c.type)) << std::hex << c.type;
  }
}

class ScriptedPrompt : public UserPrompt {
 public:
  int MessageBox(const char* text, const char*, unsigned) override {
    last = text;
    return IDNO;
  }
  std::string last;
};

TEST(UserPrompt, InstalledPromptAnswers) {
  ScriptedPrompt scripted;
  SetUserPrompt(&scripted);
  EXPECT_EQ(IDNO, ShowMessageBox("上書きしますか？", MB_YESNO));
  EXPECT_EQ("上書きしますか？", scripted.last);
  SetUserPrompt(nullptr);
  EXPECT_EQ(IDYES, ShowMessageBox("headless", MB_YESNO));
  FileChoice choice;
  choice.path = "stale";
  // With no prompt installed, a file choice is expected to cancel and clear the path, so the stale
  // text set above must not survive.
  EXPECT_EQ(IDCANCEL, Prompt().ChooseFile(&choice));
  EXPECT_EQ("", choice.path);
}

}  // namespace
