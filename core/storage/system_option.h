// SystemOption: the settings of one environment (systemoption.dat).
//
// The file in the data directory holds exactly one record of 90 text
// elements, addressed by element number (0 sender address, 8 SMTP server,
// 66 resend interval, ...); the elements, their meaning and their defaults
// are the table of system_option_defaults.h. The options are kept as a
// record table (base_record_structer.h) of that one record.
//
// Every operation (except the constructors) returns 0 on success and a
// negative value on failure, with the code in GetErrMsg():
//   -1  (4001) no environment set
//   -3  (4003) the table in memory is not one record of 90 elements
//   -4  (4004) element number outside 0..89
//   -5  (4005) not exactly 90 values given
//   -19 (4099) the table refused the change
//   -21 (4201) the file is missing or cannot be opened
//   -22 (4202) the file is empty
//   -23 (4203) the lines of the file have different field counts
//   -24 (4204) the file cannot be written (the old file stays whole)
//   -25 (4205) any other load failure
//
// A damaged file is never replaced silently; the program decides to write a
// fresh default file (EnvManager::MakeSystemOptionRenew). The environment
// is borrowed, never owned. Not thread-safe.
#pragma once

#include <string>
#include <vector>

#include "storage/base_record_structer.h"
#include "storage/env_manager.h"
#include "storage/err_msg.h"

class SystemOption {
 public:
  SystemOption() = default;
  // Sets the environment, which loads the file. A null environment sets
  // 4002, shows its text in a message box and throws UserAbortException.
  explicit SystemOption(EnvManager* env);
  SystemOption(const SystemOption&) = delete;
  SystemOption& operator=(const SystemOption&) = delete;

  // Accepted once and not null: 1, and the file is loaded (its result is in
  // GetErrMsg(), not passed on). Otherwise 0 and nothing changes.
  int SetEnvManager(EnvManager* env);
  // The environment the options belong to (borrowed), or null.
  EnvManager* GetEnvManager() const { return itsEnv; }

  // Clears the table and the changed flag and loads the file: 0, -1, -21,
  // -22, -23, -25, or -3 when the file does not hold one record of 90.
  int GetSODataFromFileToMemory();
  // Writes the record when it was changed since the last load or write:
  // 0, -1, -3, -24.
  int WriteSODataFromMemoryToFile();
  // Writes the record whatever was changed: 0, -1, -3, -24.
  int WriteSODataFromMemoryToFileCompel();

  // All 90 elements in order: 0, -1, -3.
  int GetSODataFromMemoryToAllData(std::vector<std::string>& out);
  // Replaces the record by `in` (also into an empty or damaged table):
  // 0, -1, -5, -19.
  int SetSODataFromAllDataToMemory(const std::vector<std::string>& in);
  // One element: 0, -1, -3, -4.
  int GetSODataFromMemoryPinPoint(int index, std::string& out);
  int SetSODataToMemoryPinPoint(int index, const std::string& value);

  // The names (elements 14..33) and types (34..53, decimal; a text that is
  // no number gives 0) of the 20 extra customer attributes: 0, -1, -3.
  int GetSOExtractDataFromMemory(std::vector<std::string>& out);
  int GetSOExtractTypeFromMemory(std::vector<int>& out);

  CErrMsg& GetErrMsg() { return itsErr; }

 private:
  static constexpr int kNameFirst = 14;
  static constexpr int kTypeFirst = 34;
  static constexpr int kAttributes = 20;

  std::string FilePath() const;
  // -1 / -3 with their codes, or 0 when the environment and the shape are right.
  int CheckReady();
  int Write(bool compel);
  int ReplaceRecord(const std::vector<const char*>& fields);

  BaseRecordStructer itsTable;
  int itsChanged = 0;
  EnvManager* itsEnv = nullptr;
  CErrMsg itsErr;
};
