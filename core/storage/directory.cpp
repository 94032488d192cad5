#include "storage/directory.h"

#include <errno.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace {

bool IsLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// Components between '/' and '\', multi-byte aware; empty ones dropped.
std::vector<std::string> SplitComponents(const std::string& path) {
  std::vector<std::string> parts;
  std::string current;
  for (size_t i = 0; i < path.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(path[i]);
    if (IsLeadByte(c) && i + 1 < path.size()) {
      current += path[i];
      current += path[++i];
      continue;
    }
    if (c == '/' || c == '\\') {
      if (!current.empty()) parts.push_back(current);
      current.clear();
      continue;
    }
    current += path[i];
  }
  if (!current.empty()) parts.push_back(current);
  return parts;
}

// True when a single-byte character of `component` is one of `set`.
bool HasSingleByteOf(const std::string& component, const char* set) {
  for (size_t i = 0; i < component.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(component[i]);
    if (IsLeadByte(c) && i + 1 < component.size()) {
      ++i;
      continue;
    }
    if (c != '\0' && std::strchr(set, c) != nullptr) return true;
  }
  return false;
}

}  // namespace

int CheckDirectory(const char* path) {
  if (path == nullptr || path[0] == '\0') return -1;
  FileStatus status;
  errno = 0;
  if (Fs().Stat(path, &status) != 0) return errno == EACCES ? -2 : -1;
  return status.isDirectory ? 0 : -1;
}

int CheckDirectoryName(const char* path) {
  if (path == nullptr || path[0] == '\0') return 0;
  std::string text(path);
  if (text.find("//") != std::string::npos) return 0;
  if (text.back() == ' ') return 0;
  if (text[0] != '/') return 0;  // relative paths have no place to start from
  for (const std::string& component : SplitComponents(text)) {
    if (HasSingleByteOf(component, ":*?<>|")) return 0;
    if (component.back() == ' ') return 0;
  }
  return 1;
}

int MakeDirectoryCompel(const char* path) {
  if (CheckDirectoryName(path) == 0) return -2;
  std::string prefix;
  for (const std::string& component : SplitComponents(path)) {
    prefix += '/';
    prefix += component;
    if (CheckDirectory(prefix.c_str()) == 0) continue;
    // Another thread or process may create the same level meanwhile.
    if (Fs().MakeDirectory(prefix.c_str()) != 0 && CheckDirectory(prefix.c_str()) != 0) return -1;
  }
  return CheckDirectory(path) == 0 ? 0 : -1;
}

int RemoveDirectoryCompel(const char* path) {
  if (path == nullptr || path[0] == '\0') return -2;
  std::vector<DirEntry> entries;
  if (Fs().List(path, &entries) != 0) return -2;
  std::string base(path);
  if (base.back() != '/') base += '/';
  for (const DirEntry& entry : entries) {
    std::string full = base + entry.name;
    // unlink removes a file or a symbolic link (also one to a directory) and
    // fails on a real directory, which is then emptied first. So a link is
    // never followed out of the tree. Failures surface in the final removal.
    if (Fs().Remove(full.c_str()) == 0) continue;
    if (entry.isDirectory) RemoveDirectoryCompel(full.c_str());
  }
  return Fs().RemoveDirectory(path) == 0 ? 0 : -1;
}
