// CFileHistory: numbered generations of a file in a save directory.
//
// For a target whose file name without extension is B, generation n is
// D/B.nnn in the save directory D (001 the newest). ExecuteCopy moves every
// generation up by one, drops the one beyond the number kept and copies the
// target to D/B.001. The program keeps the older customer files this way.
//
//   CFileHistory history;
//   history.SetHistoryNum(3);
//   history.SetSaveDirPath(envDir + "/DB", 0);
//   history.SetTargetFileName(envDir + "/DB/database.dat");
//   history.ExecuteCopy();
//
// Not thread-safe.
#pragma once

#include <string>

class CFileHistory {
 public:
  CFileHistory() = default;
  virtual ~CFileHistory() = default;

  // Generations to keep: -1 for a negative `n`, otherwise 0.
  int SetHistoryNum(int n);
  // -2 when longer than 260 bytes, -1 when the file does not exist, else 0.
  int SetTargetFileName(std::string path);
  // -2 when longer than 260 bytes; a missing directory gives -1 unless
  // `create` is nonzero, then it is created with its parents (-3 when that
  // fails). 0 when the directory is taken.
  int SetSaveDirPath(std::string dir, int create);

  // Rotates the generations and copies the target (the copy goes through a
  // temporary file, so a failure never leaves a cut-off generation). A
  // rename or delete that fails is skipped and the rotation goes on; without
  // a target or a save directory nothing happens.
  void ExecuteCopy();

  std::string& GetTargetFileName() { return itsTarget; }
  std::string& GetSaveDirPath() { return itsSaveDir; }

 private:
  int itsHistoryNum = 1;
  std::string itsTarget;
  std::string itsSaveDir;
};
