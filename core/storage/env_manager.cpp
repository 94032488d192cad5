#include "storage/env_manager.h"

#include "platform/date_time.h"
#include "platform/file_system.h"
#include "platform/user_prompt.h"
#include "storage/base_record_structer.h"
#include "storage/csv_read.h"
#include "storage/csv_write.h"
#include "storage/damaged_file.h"
#include "storage/directory.h"
#include "storage/system_option_defaults.h"

EnvManager::EnvManager() = default;

EnvManager::EnvManager(const char* envFilePath) {
  if (SetEnvVariable(envFilePath) != 0) {
    ShowMessageBox(itsErr.GetLastMsg(), MB_OK | MB_ICONERROR);
    throw UserAbortException();
  }
}

int EnvManager::SetEnvVariable(const char* envFilePath) {
  std::string path = envFilePath != nullptr ? envFilePath : "";
  // '/' is single-byte and never a Shift-JIS trail byte, so a plain search
  // splits correctly; a trail byte 0x5C is an ordinary name byte here.
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
  size_t dot = file.rfind('.');
  std::string base = dot == std::string::npos ? file : file.substr(0, dot);

  if (dir.empty()) {
    itsErr.SetErr(9004);
    return -2;
  }
  if (CheckDirectory(dir.c_str()) != 0) {
    itsErr.SetErr(9003);
    return -3;
  }
  itsEnvRoot = dir;  // the marker's directory, ending in one "/"

  FileStatus status;
  if (Fs().Stat(path.c_str(), &status) != 0 || status.isDirectory) {
    itsErr.SetErr(9002);
    return -4;
  }
  {
    CsvRead marker;
    if (marker.OpenFile(path.c_str()) != 1) {
      itsErr.SetErr(9002);
      return -4;
    }
  }
  if (base.empty()) {  // ".env": the data directory would be the root itself
    itsErr.SetErr(9007);
    return -7;
  }
  itsEnvName = base;

  if (CheckDirectory((itsEnvRoot + itsEnvName).c_str()) != 0) {
    itsErr.SetErr(9005);
    return -6;
  }

  if (Fs().Stat(path.c_str(), &status) != 0) {
    itsErr.SetErr(9006);
    return -1;
  }
  DateTime created = DateTime::FromTimeT(status.created);
  if (!created.IsValid()) {
    itsErr.SetErr(9006);
    return -1;
  }
  itsEntryDate = created.ToString();
  return 0;
}

int EnvManager::MakeSystemOptionRenew(const char* envName, const char* envRoot) {
  if (envName == nullptr || envRoot == nullptr || envName[0] == '\0' || envRoot[0] == '\0') {
    itsErr.SetErr(9001);
    return -1;
  }
  std::string dir = std::string(envRoot);
  if (dir.back() != '/') dir += '/';
  dir += envName;
  if (CheckDirectory(dir.c_str()) != 0 && Fs().MakeDirectory(dir.c_str()) != 0) {
    itsErr.SetErr(9001);
    return -1;
  }
  std::string path = dir + "/systemoption.dat";

  // The file being replaced may still hold the user's servers, passwords
  // and attribute names: a damaged one is kept, never lost.
  FileStatus status;
  if (Fs().Stat(path.c_str(), &status) == 0 && status.size > 0) {
    BaseRecordStructer old;
    if ((old.LoadCSVFile(path.c_str()) != 0 || old.GetRecordNumber() != 1 ||
         old.GetElementNumber() != SystemOptionElementCount()) &&
        KeepDamagedFile(path.c_str()).empty()) {
      itsErr.SetErr(9001);
      return -1;
    }
  }

  // Through a temporary file: a failure leaves the previous file whole.
  AtomicFile file(path.c_str());
  VelCsvWrite writer;
  if (writer.SetFp(file.Open()) == nullptr) {
    itsErr.SetErr(9001);
    return -1;
  }
  // Every element as a quoted text, numbers included: the same bytes that
  // SystemOption writes back, so a fresh file and a saved one look alike.
  writer.BufferEmpty();
  for (int i = 0; i < SystemOptionElementCount(); ++i) writer.SetData(GetSystemOptionDefault(i).value);
  int written = writer.WriteLine();
  writer.DetachFp();
  if (written <= 0 || file.Commit() != 0) {
    itsErr.SetErr(9001);
    return -1;
  }
  return 0;
}
