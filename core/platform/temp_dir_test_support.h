// A fresh folder for one test, removed with everything in it afterwards.
//
// For tests only: library code never includes this header. It talks to the
// operating system directly (mkdtemp, std::filesystem) rather than through
// Fs(), so a test that installs a failing FileSystem double still gets its
// folder cleaned up.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

class ScopedTempDir {
 public:
  // Creates /tmp/<prefix>XXXXXX. Throws std::runtime_error when the folder
  // cannot be made; GoogleTest reports that as a failure of the test whose
  // fixture holds the folder.
  explicit ScopedTempDir(const std::string& prefix = "lorwen-test-") {
    std::string tmpl = "/tmp/" + prefix + "XXXXXX";
    if (mkdtemp(&tmpl[0]) == nullptr) throw std::runtime_error("mkdtemp failed for " + tmpl);
    path_ = tmpl;
  }
  ~ScopedTempDir() {
    std::error_code ignored;  // a destructor must not throw; a leftover in /tmp is harmless
    std::filesystem::remove_all(path_, ignored);
  }
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  // The folder, without a trailing '/'. Plain ASCII, so it is the same text
  // in Shift-JIS and on disk.
  const std::string& path() const { return path_; }
  // `name` inside the folder.
  std::string Path(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};
