/*
 * Answers the program's message boxes and file, folder, text and password prompts on a terminal,
 * or answers them itself when a fixed answer was chosen or nobody can respond. The
 * unnamed-namespace helpers map a message-box type to its buttons, their labels and its
 * affirmative and negative answers. MessageBox writes the text and hands any type other than MB_OK
 * to Ask, which picks the fixed answer, the default or a typed one. Every prompt reads through
 * ReadLine, which converts the input to Shift-JIS. Public calls hold one recursive mutex, so
 * PromptCredentials can call PromptText while already holding it.
 */
#include "cli/terminal_prompts.h"

#include <cctype>

#include "cli/cli_command.h"
#include "platform/terminal.h"

namespace {

// The buttons of a message-box type, each with the word the user types.
struct Button {
  int id;
  const char* key;     // what the user types (ASCII)
  const char* label;   // how it is shown
};

// Fills `out` with the buttons of the type's button group and returns how many, 1 to 3, so `out`
// must hold three. Any group not listed, MB_OK included, gets the single OK button.
int Buttons(unsigned type, Button* out) {
  static const Button kOk = {IDOK, "o", "OK"};
  static const Button kCancel = {IDCANCEL, "c", "キャンセル"};
  static const Button kYes = {IDYES, "y", "はい"};
  static const Button kNo = {IDNO, "n", "いいえ"};
  static const Button kAbort = {IDABORT, "a", "中止"};
  static const Button kRetry = {IDRETRY, "r", "再試行"};
  static const Button kIgnore = {IDIGNORE, "i", "無視"};
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: out[0] = kOk, out[1] = kCancel; return 2;
    case MB_ABORTRETRYIGNORE: out[0] = kAbort, out[1] = kRetry, out[2] = kIgnore; return 3;
    case MB_YESNOCANCEL: out[0] = kYes, out[1] = kNo, out[2] = kCancel; return 3;
    case MB_YESNO: out[0] = kYes, out[1] = kNo; return 2;
    case MB_RETRYCANCEL: out[0] = kRetry, out[1] = kCancel; return 2;
    default: out[0] = kOk; return 1;
  }
}

// Returns an empty string when `id` is not one of the type's buttons.
const char* Label(unsigned type, int id) {
  Button b[3];
  int n = Buttons(type, b);
  for (int i = 0; i < n; ++i) {
    if (b[i].id == id) return b[i].label;
  }
  return "";
}

// The affirmative and the negative answer of a type.
int Affirmative(unsigned type) {
  // For example, MB_ABORTRETRYIGNORE answers Retry here and Abort in Negative, so both forced
  // answers always name one of the type's own buttons.
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return IDOK;
    case MB_ABORTRETRYIGNORE:
    case MB_RETRYCANCEL: return IDRETRY;
    case MB_YESNO:
    case MB_YESNOCANCEL: return IDYES;
    default: return IDOK;
  }
}

int Negative(unsigned type) {
  switch (type & MB_TYPEMASK) {
    case MB_YESNO:
    case MB_YESNOCANCEL: return IDNO;
    case MB_ABORTRETRYIGNORE: return IDABORT;
    // MB_OK has only the OK button, so even the negative answer is OK.
    case MB_OK: return IDOK;
    default: return IDCANCEL;
  }
}

}  // namespace

TerminalPrompts::TerminalPrompts(Answer answer, FILE* in, bool interactive,
                                 std::function<void(const std::string&)> write)
    : answer_(answer), in_(in), interactive_(interactive), write_(std::move(write)) {
  // A null writer would make every later write_ call throw, so messages fall back to CliErr.
  if (!write_) write_ = [](const std::string& s) { CliErr(s); };
}

bool TerminalPrompts::ReadLine(bool hidden, std::string* sjis) {
  std::string line;
  if (!ReadInputLine(in_, hidden, &line)) return false;
  // A conversion failure is reported and returned as false, which callers treat like the end of
  // input: Ask takes its default and the other prompts cancel.
  if (!CliArgToSjis(line, sjis)) {
    write_("入力された文字はShift-JISで表せません\n");
    return false;
  }
  return true;
}

int TerminalPrompts::MessageBox(const char* text, const char* caption, unsigned type) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  std::string shown;
  if (caption != nullptr && caption[0] != '\0') shown = std::string("[") + caption + "] ";
  shown += text != nullptr ? text : "";
  write_(shown + "\n");
  // A plain message asks nothing and always returns IDOK, even under --yes or --no.
  if ((type & MB_TYPEMASK) == MB_OK) return IDOK;
  return Ask(type);
}

int TerminalPrompts::Ask(unsigned type) {
  // Forced answers win over everything else and are announced so the log shows which button was
  // taken.
  if (answer_ == ALWAYS_YES || answer_ == ALWAYS_NO) {
    const bool yes = answer_ == ALWAYS_YES;
    const int id = yes ? Affirmative(type) : Negative(type);
    write_(std::string("（") + (yes ? "--yes" : "--no") + " により「" + Label(type, id) +
           "」と答えました）\n");
    return id;
  }
  // The answer DefaultAnswer gives for the type serves for Enter, for end of input and for a
  // terminal nobody can answer.
  const int safe = DefaultAnswer(type);
  if (!interactive_) {
    write_(std::string("（応答できないため既定の「") + Label(type, safe) + "」を選びました）\n");
    return safe;
  }
  Button b[3];
  const int n = Buttons(type, b);
  std::string choices;
  // Builds the menu from the key and label of each button, e.g. "y=はい / n=いいえ" for MB_YESNO.
  for (int i = 0; i < n; ++i) {
    if (i) choices += " / ";
    choices += std::string(b[i].key) + "=" + b[i].label;
  }
  // Repeats the question until the input matches a button, is empty or ends.
  for (;;) {
    write_(choices + " （Enter は「" + Label(type, safe) + "」）> ");
    std::string line;
    if (!ReadLine(false, &line)) {
      write_(std::string("\n（入力が終わったため既定の「") + Label(type, safe) + "」を選びました）\n");
      return safe;
    }
    std::string word;
    for (char c : line) {
      // Spaces and tabs are dropped anywhere in the line and ASCII letters are lowercased, so " Y
      // e s " becomes "yes". The cast keeps Shift-JIS bytes from reaching std::tolower as negative
      // values.
      if (c != ' ' && c != '\t') word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (word.empty()) return safe;
    for (int i = 0; i < n; ++i) {
      if (word == b[i].key || word == b[i].label) return b[i].id;
      // "yes" and "no" are accepted besides the single-letter keys, but only when the type has
      // that button.
      if (b[i].id == IDYES && word == "yes") return IDYES;
      if (b[i].id == IDNO && word == "no") return IDNO;
    }
  }
}

int TerminalPrompts::ChooseFile(FileChoice* choice) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (choice == nullptr) return IDCANCEL;
  // The path is cleared first, so every cancel leaves it empty.
  choice->path.clear();
  if (!interactive_) {
    write_("（応答できないためファイルの選択を取り消しました）\n");
    return IDCANCEL;
  }
  write_((choice->title.empty() ? std::string("ファイル名") : choice->title) + "（空で取消）> ");
  std::string line;
  if (!ReadLine(false, &line) || line.empty()) return IDCANCEL;
  // The default extension is added only when the last path component has no dot. rfind gives npos
  // when there is no slash, and npos + 1 wraps to 0, so the search then covers the whole line:
  // "a.b/file" gets ".ext" but "file.txt" does not.
  if (!choice->defaultExtension.empty() && line.find('.', line.rfind('/') + 1) == std::string::npos) {
    line += "." + choice->defaultExtension;
  }
  choice->path = line;
  return IDOK;
}

int TerminalPrompts::PromptText(const char* text, const char* caption, bool secret,
                                std::string* answer) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (answer != nullptr) answer->clear();
  std::string shown;
  if (caption != nullptr && caption[0] != '\0') shown = std::string("[") + caption + "] ";
  shown += text != nullptr ? text : "";
  // Without a terminal the text is still written so the log shows what was asked.
  if (!interactive_) {
    write_(shown + "\n（応答できないため入力を取り消しました）\n");
    return IDCANCEL;
  }
  write_(shown + "> ");
  std::string line;
  // `secret` is passed on as ReadLine's hidden flag.
  if (!ReadLine(secret, &line)) return IDCANCEL;
  if (answer != nullptr) *answer = line;
  return IDOK;
}

int TerminalPrompts::ChooseFolder(const char* title, const std::string& initial, std::string* path) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (path != nullptr) path->clear();
  if (!interactive_) {
    write_("（応答できないためフォルダの選択を取り消しました）\n");
    return IDCANCEL;
  }
  std::string shown = title != nullptr ? title : "";
  if (!initial.empty()) shown += "（Enter は " + initial + "）";
  write_(shown + "> ");
  std::string line;
  if (!ReadLine(false, &line)) return IDCANCEL;
  // Enter takes the offered initial folder. The result is accepted only if it starts with '/', so
  // relative paths and an empty answer cancel.
  if (line.empty()) line = initial;
  if (line.empty() || line[0] != '/') return IDCANCEL;
  if (path != nullptr) *path = line;
  return IDOK;
}

int TerminalPrompts::PromptCredentials(const char* text, const char* caption, std::string* id,
                                       std::string* password) {
  // The mutex is recursive because each PromptText call below locks it again; holding it across
  // both keeps another thread's question from coming between name and password.
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  std::string user, secret;
  if (PromptText(text, caption, false, &user) != IDOK) return IDCANCEL;
  if (PromptText("パスワード", caption, true, &secret) != IDOK) return IDCANCEL;
  // The outputs are written only after both answers arrived, so a cancel leaves them untouched.
  if (id != nullptr) *id = user;
  if (password != nullptr) *password = secret;
  return IDOK;
}
