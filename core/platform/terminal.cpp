/*
 * Reads the process's environment and terminal: the settings folder from XDG_CONFIG_HOME or HOME,
 * the Shift-JIS check from the locale variables, line input with echo switched off, and
 * working-folder and absolute paths. Paths leave here in Shift-JIS through the lenient
 * SjisFromUtf8, so any byte it cannot convert comes out as '?'.
 */
#include "platform/terminal.h"

#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>

#include "platform/text_codec.h"

std::string EnvironmentVariable(const char* name) {
  const char* v = name != nullptr ? std::getenv(name) : nullptr;
  return v != nullptr ? std::string(v) : std::string();
}

std::string ProgramConfigDirectory() {
  std::string base = EnvironmentVariable("XDG_CONFIG_HOME");
  // With XDG_CONFIG_HOME unset or relative and HOME=/home/u, this yields /home/u/.config/lorwen/;
  // with HOME unset as well, /tmp/.config/lorwen/.
  if (base.empty() || base[0] != '/') {
    // The XDG rule: a relative XDG_CONFIG_HOME is invalid and ignored.
    base = EnvironmentVariable("HOME");
    if (base.empty()) base = "/tmp";
    if (base.back() != '/') base += '/';
    base += ".config";
  }
  if (base.back() != '/') base += '/';
  return SjisFromUtf8(base + "lorwen/");
}

bool StreamIsTerminal(FILE* stream) {
  return stream != nullptr && isatty(fileno(stream)) == 1;
}

bool TerminalIsShiftJis() {
  std::string locale;
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    locale = EnvironmentVariable(name);
    if (!locale.empty()) break;
  }
  std::string lower;
  // Dashes and underscores are dropped and letters lowered, so ja_JP.Shift_JIS becomes
  // jajp.shiftjis and matches; the match is by substring anywhere in the value.
  for (char c : locale) {
    if (c != '-' && c != '_') lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  for (const char* sjis : {"sjis", "shiftjis", "cp932", "pck"}) {
    if (lower.find(sjis) != std::string::npos) return true;
  }
  return false;
}

bool ReadInputLine(FILE* stream, bool hidden, std::string* line) {
  line->clear();
  if (stream == nullptr) return false;
  termios saved{};
  bool restore = false;
  const int fd = fileno(stream);
  // Echo goes off only on a terminal whose settings could be read. TCSAFLUSH also discards
  // typed-ahead input, and restore records whether the change took, so the old settings go back
  // only in that case.
  if (hidden && isatty(fd) == 1 && tcgetattr(fd, &saved) == 0) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    restore = tcsetattr(fd, TCSAFLUSH, &quiet) == 0;
  }
  // An empty line still returns true, since its newline was read; only end of input with no byte
  // read gives false.
  bool any = false;
  int c;
  while ((c = std::fgetc(stream)) != EOF) {
    any = true;
    if (c == '\n') break;
    line->push_back(static_cast<char>(c));
  }
  if (!line->empty() && line->back() == '\r') line->pop_back();
  if (restore) {
    tcsetattr(fd, TCSAFLUSH, &saved);
    std::fputc('\n', stderr);  // the user's Enter was not echoed
  }
  return any;
}

std::string CurrentDirectory() {
  char buf[4096];
  // A path longer than the 4096-byte buffer makes getcwd fail, and the result is the empty string.
  if (getcwd(buf, sizeof buf) == nullptr) return std::string();
  return SjisFromUtf8(buf);
}

std::string AbsolutePath(const std::string& path) {
  std::string full = path;
  // With working folder /home, a/../b becomes /home/a/../b; the loop builds /home, then /home/a,
  // cuts back to /home at '..', and ends at /home/b. Climbing above the root leaves out empty,
  // which is returned as '/'.
  if (full.empty() || full[0] != '/') full = CurrentDirectory() + "/" + full;
  // Resolve "." and ".." textually; Shift-JIS trail bytes are never '/'.
  std::string out;
  size_t i = 0;
  while (i < full.size()) {
    size_t j = full.find('/', i);
    if (j == std::string::npos) j = full.size();
    std::string part = full.substr(i, j - i);
    if (part == "..") {
      size_t cut = out.rfind('/');
      out.erase(cut == std::string::npos ? 0 : cut);
    } else if (!part.empty() && part != ".") {
      out += "/" + part;
    }
    i = j + 1;
  }
  return out.empty() ? "/" : out;
}
