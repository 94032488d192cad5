// Damaged data files: kept, never overwritten by accident.
//
// A data file whose bytes do not all form complete records is refused by
// its loader and left as it is. Nothing writes over it until a caller
// replaces the data on purpose (a restore, a rebuild, a repair, fresh
// defaults); the first one to do so moves the damaged file aside with
// KeepDamagedFile, so whatever it still holds can be recovered by hand.
#pragma once

#include <string>

class BaseRecordStructer;
class CErrMsg;

// Renames the file `path` (Shift-JIS) to "<path>.damaged-<YYYYMMDDhhmmss>"
// (local time of the program's clock; "-2", "-3", ... is appended should
// that name be taken, so an earlier kept file is never replaced). Returns
// the new name, or an empty text when there is no such file or it cannot
// be renamed (then it stays where it was).
std::string KeepDamagedFile(const char* path);

// Stores `saveCode` in `err` with its own text followed by the text of
// `damagedCode` and the reason the save was refused: the file on disk was
// refused as damaged when it was read, and writing the data in memory over
// it would lose what it still holds.
void SetSaveRefusedErr(CErrMsg& err, int saveCode, int damagedCode);

// For a failed save of `table` to `path`: SetSaveRefusedErr when `table`
// refused that file at its load, otherwise plainly `saveCode`.
void SetTableSaveErr(CErrMsg& err, const BaseRecordStructer& table, const std::string& path,
                     int saveCode, int damagedCode);
