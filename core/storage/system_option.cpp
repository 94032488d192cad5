/*
 * Keeps the options of one environment as a one-record table loaded from systemoption.dat in the
 * environment directory. Setting the environment loads the file. Every read and write first passes
 * CheckReady, which needs the environment and exactly one record of SystemOptionElementCount()
 * elements. Changes go through ReplaceRecord, which sets itsChanged; Write saves only when that
 * flag is set unless compelled, and clears it after a save. Each failure stores a code in itsErr
 * and returns the matching negative value.
 */
#include "storage/system_option.h"

#include <cstdlib>

#include "platform/user_prompt.h"
#include "storage/damaged_file.h"
#include "storage/system_option_defaults.h"

namespace {

const char kFileName[] = "systemoption.dat";

}  // namespace

// A new object has no environment, so only a null pointer is refused here.
SystemOption::SystemOption(EnvManager* env) {
  if (SetEnvManager(env) != 1) {
    itsErr.SetErr(4002);
    ShowMessageBox(itsErr.GetLastMsg(), MB_OK | MB_ICONSTOP);
    throw UserAbortException();
  }
}

int SystemOption::SetEnvManager(EnvManager* env) {
  if (itsEnv != nullptr || env == nullptr) return 0;
  itsEnv = env;
  // The load result is not passed on; its code stays in itsErr.
  GetSODataFromFileToMemory();
  return 1;
}

std::string SystemOption::FilePath() const {
  std::string dir = itsEnv->GetEnvRoot() + itsEnv->GetEnvName();
  // A slash is added only when missing, e.g. root "/data/" and name "Shop" give
  // "/data/Shop/systemoption.dat".
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir + kFileName;
}

int SystemOption::CheckReady() {
  if (itsEnv == nullptr) {
    itsErr.SetErr(4001);
    return -1;
  }
  if (itsTable.GetRecordNumber() != 1 || itsTable.GetElementNumber() != SystemOptionElementCount()) {
    itsErr.SetErr(4003);
    return -3;
  }
  return 0;
}

int SystemOption::GetSODataFromFileToMemory() {
  if (itsEnv == nullptr) {
    itsErr.SetErr(4001);
    return -1;
  }
  // Resets the table and the changed flag before loading, so a failed load keeps no earlier
  // record.
  itsTable.SetElementNumber(0);
  itsChanged = 0;
  switch (itsTable.LoadCSVFile(FilePath().c_str())) {
    case 0:
      break;
    case -1:
      itsErr.SetErr(4201);
      return -21;
    case -2:
      itsErr.SetErr(4202);
      return -22;
    case -3:
      itsErr.SetErr(4203);
      return -23;
    default:
      itsErr.SetErr(4205);
      return -25;
  }
  // A file that loads but has another shape still fails here with -3.
  return CheckReady();
}

int SystemOption::Write(bool compel) {
  int ready = CheckReady();
  if (ready != 0) return ready;
  // Without compel, an unchanged table is a successful no-op.
  if (!compel && !itsChanged) return 0;
  std::string path = FilePath();
  // The file holds the mail passwords.
  itsTable.SetOwnerOnlyFile(1);
  // Both save calls report success as 1.
  int saved = compel ? itsTable.SaveCSVFileCompel(path.c_str()) : itsTable.SaveCSVFile(path.c_str());
  if (saved != 1) {
    // itsChanged stays set, so a later non-compelled write tries again.
    SetTableSaveErr(itsErr, itsTable, path, 4204, 4203);
    return -24;
  }
  itsChanged = 0;
  return 0;
}

int SystemOption::WriteSODataFromMemoryToFile() { return Write(false); }

int SystemOption::WriteSODataFromMemoryToFileCompel() { return Write(true); }

int SystemOption::GetSODataFromMemoryToAllData(std::vector<std::string>& out) {
  int ready = CheckReady();
  if (ready != 0) return ready;
  out.clear();
  for (int i = 0; i < itsTable.GetElementNumber(); ++i) out.push_back(itsTable.GetStringElement(i, 0));
  return 0;
}

int SystemOption::ReplaceRecord(const std::vector<const char*>& fields) {
  // The table takes const char**. The pointers refer to the caller's strings, which must outlive
  // this call.
  const char** data = const_cast<const char**>(fields.data());
  int done;
  // A table of the right shape has record 0 replaced in place.
  if (itsTable.GetRecordNumber() == 1 && itsTable.GetElementNumber() == SystemOptionElementCount()) {
    done = itsTable.CorrectString(data, 0);
  } else {
    // Empty or of the wrong shape: start over with the one record.
    itsTable.SetElementNumber(SystemOptionElementCount());
    done = itsTable.InsertString(data);
  }
  if (done != 1) {
    itsErr.SetErr(4099);
    return -19;
  }
  itsChanged = 1;
  return 0;
}

int SystemOption::SetSODataFromAllDataToMemory(const std::vector<std::string>& in) {
  if (itsEnv == nullptr) {
    itsErr.SetErr(4001);
    return -1;
  }
  // Only a full record of SystemOptionElementCount() values is accepted.
  if (static_cast<int>(in.size()) != SystemOptionElementCount()) {
    itsErr.SetErr(4005);
    return -5;
  }
  std::vector<const char*> fields;
  for (const std::string& s : in) fields.push_back(s.c_str());
  return ReplaceRecord(fields);
}

int SystemOption::GetSODataFromMemoryPinPoint(int index, std::string& out) {
  int ready = CheckReady();
  if (ready != 0) return ready;
  if (index < 0 || index >= SystemOptionElementCount()) {
    itsErr.SetErr(4004);
    return -4;
  }
  out = itsTable.GetStringElement(index, 0);
  return 0;
}

int SystemOption::SetSODataToMemoryPinPoint(int index, const std::string& value) {
  int ready = CheckReady();
  if (ready != 0) return ready;
  if (index < 0 || index >= SystemOptionElementCount()) {
    itsErr.SetErr(4004);
    return -4;
  }
  // Reads the whole record, changes one element and writes the whole record back through
  // ReplaceRecord.
  std::vector<std::string> all;
  GetSODataFromMemoryToAllData(all);
  all[index] = value;
  std::vector<const char*> fields;
  for (const std::string& s : all) fields.push_back(s.c_str());
  return ReplaceRecord(fields);
}

int SystemOption::GetSOExtractDataFromMemory(std::vector<std::string>& out) {
  int ready = CheckReady();
  if (ready != 0) return ready;
  out.clear();
  for (int i = 0; i < kAttributes; ++i) out.push_back(itsTable.GetStringElement(kNameFirst + i, 0));
  return 0;
}

int SystemOption::GetSOExtractTypeFromMemory(std::vector<int>& out) {
  int ready = CheckReady();
  if (ready != 0) return ready;
  out.clear();
  for (int i = 0; i < kAttributes; ++i) {
    // atoi turns a text that is no number into 0.
    out.push_back(std::atoi(itsTable.GetStringElement(kTypeFirst + i, 0).c_str()));
  }
  return 0;
}
