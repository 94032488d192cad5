/*
 * Moves a damaged file aside under a timestamped name that never replaces an earlier kept copy,
 * then syncs the containing directory.
 */
#include "shell/keep_aside.h"

#include "platform/file_system.h"

int KeepDamagedFileAside(const std::string& path, const DateTime& now, std::string* kept_path) {
  const std::string base = path + ".damaged-" + now.Format("%Y%m%d%H%M%S");
  std::string target = base;
  // Tries the base name first, then "-2" up to "-999", and gives up at 1000.
  for (int n = 2; FileExists(target.c_str()); ++n) {
    if (n > 999) return -1;
    target = base + "-" + std::to_string(n);
  }
  if (Fs().Rename(path.c_str(), target.c_str()) != 0) return -1;
  size_t slash = path.rfind('/');
  if (slash != std::string::npos) Fs().SyncDirectory(path.substr(0, slash + 1).c_str());
  if (kept_path != nullptr) *kept_path = target;
  return 0;
}
