/*
 * Splits a command line into words and runs it with fork and execvp, then waits for the child to
 * end. Each word passes through NativePath before exec. A close-on-exec pipe carries the child's
 * errno back when chdir or exec fails, so the parent can tell a start failure from a program that
 * ran and exited.
 */
#include "platform/process.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/file_system.h"
#include "platform/text_codec.h"

std::vector<std::string> SplitCommandLine(const char* commandLine) {
  std::vector<std::string> words;
  if (commandLine == nullptr) return words;
  std::string word;
  bool inWord = false, quoted = false;
  for (const char* p = commandLine; *p != '\0'; ++p) {
    char c = *p;
    // Only a backslash directly before a quote escapes it; any other backslash stays an ordinary
    // character.
    if (c == '\\' && p[1] == '"') {
      word.push_back('"');
      inWord = true;
      ++p;
    } else if (c == '"') {
      // An empty pair "" still marks a word, so it yields an empty word.
      quoted = !quoted;
      inWord = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word.push_back(c);
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

int RunProcess(const char* commandLine, int* exitCode, const char* workingDirectory) {
  std::vector<std::string> words = SplitCommandLine(commandLine);
  if (words.empty()) return -1;
  std::vector<std::string> native;
  for (const std::string& w : words) native.push_back(NativePath(w.c_str()));
  std::vector<char*> argv;
  // argv points into the strings of native, which must stay unchanged until execvp.
  for (std::string& w : native) argv.push_back(&w[0]);
  argv.push_back(nullptr);
  std::string dir = workingDirectory != nullptr ? NativePath(workingDirectory) : std::string();

  // A pipe with close-on-exec tells the parent whether exec succeeded.
  int pipefd[2];
  if (pipe2(pipefd, O_CLOEXEC) != 0) return -1;
  pid_t pid = fork();
  if (pid < 0) {
    close(pipefd[0]);
    close(pipefd[1]);
    return -1;
  }
  if (pid == 0) {
    close(pipefd[0]);
    if (!dir.empty() && chdir(dir.c_str()) != 0) {
      int e = errno;
      (void)!write(pipefd[1], &e, sizeof e);
      _exit(127);
    }
    execvp(argv[0], argv.data());
    int e = errno;
    (void)!write(pipefd[1], &e, sizeof e);
    _exit(127);
  }
  close(pipefd[1]);
  int childErrno = 0;
  ssize_t n;
  // read gives 0 once every write end is closed, either by a successful exec or by the child
  // exiting. n > 0 means the child sent its errno.
  while ((n = read(pipefd[0], &childErrno, sizeof childErrno)) < 0 && errno == EINTR) {
  }
  close(pipefd[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (n > 0) {
    errno = childErrno;
    return -1;
  }
  if (exitCode != nullptr) {
    if (WIFEXITED(status)) *exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) *exitCode = 128 + WTERMSIG(status);
    else *exitCode = -1;
  }
  return 0;
}
