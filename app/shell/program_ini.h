// ProgramIni: Kestrel.ini, the program's own settings: the list of recent
// environments (section RECENTENV, keys RECENTENV0 .. RECENTENV4, full
// marker paths, most recent first; the list ends at the first missing or
// empty key).
//
// The file lives in the program's settings folder
// ($XDG_CONFIG_HOME/lorwen/, default ~/.config/lorwen/), created on the
// first write. The list is kept in memory and mirrored into the file by
// SaveRecentList. Not thread-safe: the thread that opens environments owns
// it.
#pragma once

#include <string>
#include <vector>

class ProgramIni {
 public:
  static constexpr int kRecentMax = 5;

  // Kestrel.ini in the program's settings folder.
  ProgramIni();
  // Another file (tests, a second program folder).
  explicit ProgramIni(std::string ini_path);

  std::string KestrelIniPath() const { return path_; }

  // Empties the list and reads RECENTENV0 .. RECENTENV4 up to the first
  // missing or empty key; the number of entries read.
  int LoadRecentList();
  // Writes RECENTENV<i> for every i below both the list length and 5; the
  // first failed write stops: 1 all written, 0 a write failed.
  int SaveRecentList();
  // Moves (or inserts) `path` to the front (the first equal entry, byte for
  // byte, is removed). The list is not cut; only 5 entries are written.
  void AddRecent(const std::string& path);
  // Removes every entry equal to `path` and appends one empty entry for each,
  // so the list keeps its length and ends there when it is read again.
  void RemoveRecent(const std::string& path);

  // The entries, empty ones included.
  const std::vector<std::string>& RecentList() const { return recent_; }
  // The most recent environment; empty when there is none.
  std::string MostRecent() const;

 private:
  std::string path_;
  std::vector<std::string> recent_;
};
