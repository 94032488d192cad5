/*
 * Creates a uniquely named scratch folder with mkdtemp under $XDG_RUNTIME_DIR or /tmp. It removes
 * the folder again by deleting its plain files first, since the folder itself can only go once it
 * is empty.
 */
#include "platform/private_dir.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/file_system.h"

std::string MakePrivateDirectory(const char* prefix) {
  const char* base = getenv("XDG_RUNTIME_DIR");
  std::string root = base != nullptr && *base != '\0' ? base : "/tmp";
  std::string pattern = root + "/" + (prefix != nullptr ? prefix : "lorwen") + "-XXXXXX";
  // mkdtemp rewrites the six X's in place, so it needs a writable, NUL-terminated copy.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  // mkdtemp creates the folder with mode 0700.
  if (mkdtemp(buffer.data()) == nullptr) return std::string();
  return std::string(buffer.data());
}

void RemovePrivateDirectory(const std::string& path) {
  if (path.empty()) return;
  std::vector<DirEntry> entries;
  if (RealFileSystem().List(path.c_str(), &entries) == 0) {
    for (const DirEntry& e : entries) {
      if (!e.isDirectory) RealFileSystem().Remove((path + "/" + e.name).c_str());
    }
  }
  RealFileSystem().RemoveDirectory(path.c_str());
}
