// ExclusiveFile: a file opened for reading and writing by one opener at a
// time, machine-wide.
//
// While an ExclusiveFile holds a file, every other Open of the same file (by
// another ExclusiveFile of this or any other process) fails: at once, or
// after waiting at most the time it was given for the holder to let go. The
// ID counters rely on this for their read-modify-write. The
// exclusion is an flock() taken on a descriptor of the opener's own, which
// excludes other descriptors of the same process too.
#pragma once

#include <string>

class ExclusiveFile {
 public:
  ExclusiveFile() = default;
  ~ExclusiveFile();
  ExclusiveFile(const ExclusiveFile&) = delete;
  ExclusiveFile& operator=(const ExclusiveFile&) = delete;

  // Opens `path` (Shift-JIS), creating it when missing; with `truncate` its
  // content is dropped once the file is held. While another opener holds
  // the file, waits up to `waitMilliseconds` for it to let go (0: not at
  // all). 0, or -1 when the file cannot be opened or is still held by
  // another opener.
  int Open(const char* path, bool truncate, int waitMilliseconds = 0);
  bool IsOpen() const { return fd_ >= 0; }
  // True when the last Open failed only because another opener holds the
  // file (as opposed to a file that cannot be opened at all).
  bool WasHeld() const { return held_; }
  // Reads the whole content; 0 or -1.
  int ReadAll(std::string* contents);
  // Writes `text` at the start of the file without shortening it; 0 or -1.
  int WriteAtStart(const std::string& text);
  void Close();

 private:
  static bool WaitForLock(int fd, int waitMilliseconds);

  int fd_ = -1;
  bool held_ = false;
};
