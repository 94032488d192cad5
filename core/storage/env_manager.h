// EnvManager: the open environment, derived from the path of its marker file.
//
// An environment is a data directory D/N/ beside an empty marker file
// D/N.env. The environment root is D/ (the marker's directory ending in one
// '/'; a doubled separator would make the paths fail CheckDirectoryName);
// every path of the environment is root + name + sub-directory + file name, e.g.
// GetEnvRoot() + GetEnvName() + "/DB/" + "dbseq.dat". The registration date
// is the marker file's creation time.
//
// Storage classes borrow a pointer to one EnvManager and must not outlive it.
#pragma once

#include <string>

#include "storage/err_msg.h"

class EnvManager {
 public:
  // All strings empty.
  EnvManager();
  // SetEnvVariable; on failure shows the error text in a message box and
  // throws UserAbortException, so a constructed object is always valid.
  explicit EnvManager(const char* envFilePath);
  EnvManager(const EnvManager& other) = default;
  EnvManager& operator=(const EnvManager& other) = default;

  // Takes the environment of the marker file `envFilePath`. 0 on success;
  // on failure (fields set before the failing step keep their new values):
  //   -2 (9004) no directory part;       -3 (9003) the directory is missing;
  //   -4 (9002) the marker file cannot be opened (or is a directory);
  //   -7 (9007) the marker file has no base name;
  //   -6 (9005) the data directory is missing;
  //   -1 (9006) the marker file's creation time cannot be read.
  int SetEnvVariable(const char* envFilePath);

  std::string GetEnvName() const { return itsEnvName; }
  std::string GetEnvRoot() const { return itsEnvRoot; }
  std::string GetEnvPath() const { return itsEnvRoot; }
  // "YYYY/MM/DD hh:mm:ss" in local time.
  std::string GetEnvEntrydate() const { return itsEntryDate; }
  CErrMsg& GetErrMsg() { return itsErr; }

  // Writes the default systemoption.dat (one record of the 90 defaults of
  // system_option_defaults.h) into envRoot + envName + "/", creating that one
  // directory level when it is missing. The file is replaced atomically.
  // An existing file that does not load as one record of 90 elements (the
  // damaged file this call is asked to replace) is first kept beside itself
  // as "systemoption.dat.damaged-<YYYYMMDDhhmmss>" (damaged_file.h); when it
  // cannot be kept, nothing is written. 0, or -1 with code 9001.
  int MakeSystemOptionRenew(const char* envName, const char* envRoot);

 private:
  std::string itsEnvName;
  std::string itsEnvRoot;
  std::string itsEntryDate;
  CErrMsg itsErr;
};
