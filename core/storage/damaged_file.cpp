/*
 * Moves an unreadable data file aside under a time-stamped name so that a later save cannot
 * overwrite it, and builds the error text for a save that was refused. KeepDamagedFile returns the
 * new path, or an empty string when nothing was moved. SetTableSaveErr uses the longer three-line
 * message only when the table reports the path as a refused file, and the plain error code
 * otherwise.
 */
#include "storage/damaged_file.h"

#include <cstdio>

#include "platform/date_time.h"
#include "platform/file_system.h"
#include "storage/base_record_structer.h"
#include "storage/err_msg.h"

std::string KeepDamagedFile(const char* path) {
  // A null or empty path, a path that cannot be stat'ed, or a directory all give an empty string
  // and leave the file system untouched.
  if (path == nullptr || path[0] == '\0') return std::string();
  FileStatus status;
  if (Fs().Stat(path, &status) != 0 || status.isDirectory) return std::string();
  // The format gives 14 digits, for example data.dat.damaged- followed by YYYYMMDDhhmmss.
  const std::string base =
      std::string(path) + ".damaged-" + DateTime::Now().Format("%Y%m%d%H%M%S");
  std::string kept = base;
  // When a name is taken, the suffixes -2, -3 and so on are tried. If the name with -1000 also
  // exists, it gives up with an empty string, so at most 1000 names are tried.
  for (int n = 2; FileExists(kept.c_str()); ++n) {
    if (n > 1000) return std::string();
    kept = base + "-" + std::to_string(n);
  }
  // If the rename fails the file stays where it was and the result is empty.
  if (Fs().Rename(path, kept.c_str()) != 0) return std::string();
  return kept;
}

void SetSaveRefusedErr(CErrMsg& err, int saveCode, int damagedCode) {
  std::string save;
  std::string damaged;
  CErrMsg::GetErrMsgFromDefined(saveCode, save);
  CErrMsg::GetErrMsgFromDefined(damagedCode, damaged);
  // The message has three lines joined by CR LF: the text for saveCode, the text for damagedCode
  // and a fixed sentence. The error code is saveCode.
  err.SetErrS(saveCode, "%s\r\n%s\r\n%s", save.c_str(), damaged.c_str(),
              "読み込めなかったファイルの内容を失わないよう、上書きしませんでした。");
}

void SetTableSaveErr(CErrMsg& err, const BaseRecordStructer& table, const std::string& path,
                     int saveCode, int damagedCode) {
  // A refused file gets the three-line message; any other failure gets only the plain message for
  // saveCode.
  if (table.IsRefusedFile(path.c_str())) {
    SetSaveRefusedErr(err, saveCode, damagedCode);
  } else {
    err.SetErr(saveCode);
  }
}
