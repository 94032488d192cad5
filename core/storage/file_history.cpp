/*
 * Rotates numbered backups of one file inside a save directory. The setters check and store the
 * count, the target and the directory, and ExecuteCopy works only from these members. Rotation
 * runs in two passes through underscore names, so no rename lands on a generation that has not yet
 * moved. A final sweep deletes the files left with that prefix.
 */
#include "storage/file_history.h"

#include <cstdio>
#include <vector>

#include "platform/file_system.h"
#include "storage/directory.h"

namespace {

constexpr size_t kMaxPath = 260;

// The file name of `path` without its directory and its extension.
std::string BaseName(const std::string& path) {
  // Only '/' counts as a separator; a name with no dot is kept whole, and "a.b.dat" gives "a.b".
  size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = name.find_last_of('.');
  if (dot != std::string::npos) name.resize(dot);
  return name;
}

std::string Generation(const std::string& dir, const char* prefix, const std::string& base, int n) {
  char number[16];
  // Three digits with leading zeros: 7 gives "007", while 1000 gives "1000".
  std::snprintf(number, sizeof number, "%03d", n);
  std::string d = dir;
  if (d.empty() || d.back() != '/') d += '/';
  return d + prefix + base + "." + number;
}

}  // namespace

int CFileHistory::SetHistoryNum(int n) {
  if (n < 0) return -1;
  itsHistoryNum = n;
  return 0;
}

int CFileHistory::SetTargetFileName(std::string path) {
  if (path.size() > kMaxPath) return -2;
  FileStatus st;
  if (Fs().Stat(path.c_str(), &st) != 0 || st.isDirectory) return -1;
  itsTarget = path;
  return 0;
}

int CFileHistory::SetSaveDirPath(std::string dir, int create) {
  if (dir.size() > kMaxPath) return -2;
  if (!DirectoryExists(dir.c_str())) {
    if (!create) return -1;
    if (MakeDirectoryCompel(dir.c_str()) != 0) return -3;
  }
  itsSaveDir = dir;
  return 0;
}

void CFileHistory::ExecuteCopy() {
  if (itsTarget.empty() || itsSaveDir.empty()) return;
  const std::string base = BaseName(itsTarget);
  const int n = itsHistoryNum;

  // Every generation steps aside under a leading underscore, then comes back
  // one number higher; the oldest has no place to come back to.
  for (int g = n; g >= 1; --g) {
    std::string from = Generation(itsSaveDir, "", base, g);
    if (FileExists(from.c_str())) Fs().Rename(from.c_str(), Generation(itsSaveDir, "_", base, g).c_str());
  }
  for (int c = n - 1; c >= 0; --c) {
    std::string from = Generation(itsSaveDir, "_", base, c);
    if (FileExists(from.c_str())) Fs().Rename(from.c_str(), Generation(itsSaveDir, "", base, c + 1).c_str());
  }
  // For n = 3, B.001 to B.003 become _B.001 to _B.003. Then _B.002 and _B.001 return as B.003 and
  // B.002, the target is copied to B.001, and the sweep deletes _B.003. With n = 0 nothing is
  // renamed or copied, but leftovers are still swept.
  if (n > 0) CopyFileContents(itsTarget.c_str(), Generation(itsSaveDir, "", base, 1).c_str());

  std::vector<DirEntry> entries;
  if (Fs().List(itsSaveDir.c_str(), &entries) != 0) return;
  // The prefix includes the dot, so a file of another base such as _B2.001 is kept.
  const std::string leftover = "_" + base + ".";
  std::string dir = itsSaveDir;
  if (dir.back() != '/') dir += '/';
  for (const DirEntry& e : entries) {
    if (!e.isDirectory && e.name.compare(0, leftover.size(), leftover) == 0) {
      Fs().Remove((dir + e.name).c_str());
    }
  }
}
