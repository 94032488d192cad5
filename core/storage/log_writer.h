// LogWriter: collects the fields of log lines in memory and appends them to
// a text file in one write.
//
//   LogWriter log;
//   log.ToBeAvailable(1);
//   log.SetPath("/var/log/kestrel/smtp.log");
//   log.SetSeparater(",");
//   log.SetData("RCPT"); log.SetData(250); log.SetData(DateTime::Now());
//   log.WriteLineToAll(1);
//   log.WriteToFile();
//
// A writer is disabled until ToBeAvailable(1); a disabled writer ignores
// every call and never touches its file. Not thread-safe.
#pragma once

#include <string>

#include "platform/date_time.h"

class LogWriter {
 public:
  // Switches the writer on (nonzero) or off.
  void ToBeAvailable(int enable);

  // When enabled: creates the file if it does not exist (an existing file is
  // left as it is) and remembers the path; -1 when the file cannot be
  // created. 0 otherwise, also when disabled (the path is then not taken).
  int SetPath(std::string path);
  std::string GetPath() const { return itsPath; }

  void SetSeparater(std::string separator) { itsSeparator = separator; }
  std::string GetSeparater() const { return itsSeparator; }

  // Append one field to the current line, after the separator unless it is
  // the line's first field. Numbers in decimal, date-times as
  // "%04d/%02d/%02d %02d:%02d:%02d".
  void SetData(std::string text);
  void SetData(const char* text) { SetData(std::string(text != nullptr ? text : "")); }
  void SetData(int value);
  void SetData(DateTime t);

  // Moves the current line to the collected lines, with CR LF when
  // `newline` is nonzero, and starts a new line.
  void WriteLineToAll(int newline);

  // Appends the collected lines to the end of the file and empties them;
  // 0, or -1 when no path is set or the file cannot be opened or written
  // (the lines then stay collected). A disabled writer returns 0.
  int WriteToFile();

  void ClearLineBuffer();
  void ClearAllBuffer();

 private:
  void AppendField(const std::string& text);

  std::string itsPath;
  std::string itsSeparator;
  std::string itsLine;
  std::string itsAll;
  int itsLineHasField = 0;
  int itsEnabled = 0;
};
