// libFuzzer target: a record-table file of any bytes. The load gives one of
// its results; a refused file keeps no records and is never written over by
// a save of that table; a file that loads saves back to a file that loads
// to the same table.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/file_system.h"
#include "storage/base_record_structer.h"

namespace {

// A private folder for the input as a file; in memory (/dev/shm) where
// there is one, since every save syncs its file to the disk.
const std::string& Scratch() {
  static const std::string dir = [] {
    for (const char* base : {"/dev/shm", "/tmp"}) {
      std::string pattern = std::string(base) + "/record_table_fuzz.XXXXXX";
      if (mkdtemp(&pattern[0]) != nullptr) return pattern;
    }
    return std::string();
  }();
  return dir;
}

bool SameTable(const BaseRecordStructer& a, const BaseRecordStructer& b) {
  if (a.GetElementNumber() != b.GetElementNumber() || a.GetRecordNumber() != b.GetRecordNumber()) {
    return false;
  }
  for (int row = 0; row < a.GetRecordNumber(); ++row) {
    for (int e = 0; e < a.GetElementNumber(); ++e) {
      if (a.GetStringElement(e, row) != b.GetStringElement(e, row)) return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (Scratch().empty()) return 0;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string path = Scratch() + "/table.dat";
  const std::string copy = Scratch() + "/saved.dat";
  if (WriteFileAtomically(path.c_str(), input) != 0) return 0;

  BaseRecordStructer table;
  const int loaded = table.LoadCSVFile(path.c_str());
  if (loaded != 0) {
    if (loaded != -2 && loaded != -3 && loaded != -4) __builtin_trap();
    if (table.GetRecordNumber() != 0 || table.GetElementNumber() != 0) __builtin_trap();
    if (loaded == -2 && !input.empty()) __builtin_trap();
    if (loaded != -2) {
      // Refused: neither the empty table nor a record added to it replace it.
      table.SetElementNumber(1);
      const char* field = "x";
      table.InsertString(&field);
      if (table.SaveCSVFileCompel(path.c_str()) != 0) __builtin_trap();
      std::string after;
      if (ReadWholeFile(path.c_str(), &after) != 0 || after != input) __builtin_trap();
    }
    return 0;
  }
  if (table.GetRecordNumber() < 1 || table.GetElementNumber() < 1) __builtin_trap();
  for (int row = 0; row < table.GetRecordNumber(); ++row) {
    for (int e = 0; e < table.GetElementNumber(); ++e) table.GetStringElement(e, row);
  }

  if (table.SaveCSVFileCompel(copy.c_str()) != 1) __builtin_trap();
  BaseRecordStructer again;
  if (again.LoadCSVFile(copy.c_str()) != 0) __builtin_trap();
  if (!SameTable(table, again)) __builtin_trap();
  // What the table writes it writes the same way every time.
  std::string first;
  std::string second;
  if (ReadWholeFile(copy.c_str(), &first) != 0) __builtin_trap();
  if (again.SaveCSVFileCompel(copy.c_str()) != 1) __builtin_trap();
  if (ReadWholeFile(copy.c_str(), &second) != 0 || first != second) __builtin_trap();
  return 0;
}
