/*
 * Builds a line from fields in itsLine, moves finished lines into itsAll, and WriteToFile appends
 * itsAll to the file in one open, write and close; itsEnabled gates each step.
 */
#include "storage/log_writer.h"

#include <cstdio>

#include "platform/file_system.h"

void LogWriter::ToBeAvailable(int enable) { itsEnabled = enable != 0 ? 1 : 0; }

int LogWriter::SetPath(std::string path) {
  if (!itsEnabled) return 0;
  // "ab" creates a missing file and leaves an existing one as it is.
  FILE* fp = Fs().Open(path.c_str(), "ab");
  if (fp == nullptr) return -1;
  Fs().Close(fp);
  itsPath = path;
  return 0;
}

void LogWriter::AppendField(const std::string& text) {
  if (!itsEnabled) return;
  if (itsLineHasField) itsLine += itsSeparator;
  itsLine += text;
  itsLineHasField = 1;
}

void LogWriter::SetData(std::string text) { AppendField(text); }

void LogWriter::SetData(int value) { AppendField(std::to_string(value)); }

void LogWriter::SetData(DateTime t) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d", t.GetYear(), t.GetMonth(),
                t.GetDay(), t.GetHour(), t.GetMinute(), t.GetSecond());
  AppendField(text);
}

void LogWriter::WriteLineToAll(int newline) {
  if (!itsEnabled) return;
  itsAll += itsLine;
  if (newline) itsAll += "\r\n";
  ClearLineBuffer();
}

int LogWriter::WriteToFile() {
  if (!itsEnabled) return 0;
  if (itsPath.empty()) return -1;
  // With nothing collected, the file is not even opened.
  if (itsAll.empty()) return 0;
  FILE* fp = Fs().Open(itsPath.c_str(), "ab");
  if (fp == nullptr) return -1;
  bool ok = Fs().Write(fp, itsAll.data(), itsAll.size()) == itsAll.size();
  // Close runs even after a short write, so the handle is released either way.
  ok = Fs().Close(fp) == 0 && ok;
  if (!ok) return -1;
  // Cleared only after both the whole write and the close succeeded.
  itsAll.clear();
  return 0;
}

void LogWriter::ClearLineBuffer() {
  itsLine.clear();
  itsLineHasField = 0;
}

void LogWriter::ClearAllBuffer() {
  ClearLineBuffer();
  itsAll.clear();
}
