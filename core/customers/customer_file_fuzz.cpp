// libFuzzer target: a customer file (database.dat or a backup) of any bytes.
// The load gives one of its results; a refused file leaves an empty table
// that is never saved over it; a file that loads holds rows of 56 fields
// whose customers can be read, and saves back to a file that loads to the
// same table.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "customers/customer_file.h"
#include "customers/customer_record.h"
#include "platform/file_system.h"
#include "storage/base_record_structer.h"

namespace {

// A private folder for the input as a file; in memory (/dev/shm) where
// there is one, since every save syncs its file to the disk.
const std::string& Scratch() {
  static const std::string dir = [] {
    for (const char* base : {"/dev/shm", "/tmp"}) {
      std::string pattern = std::string(base) + "/customer_file_fuzz.XXXXXX";
      if (mkdtemp(&pattern[0]) != nullptr) return pattern;
    }
    return std::string();
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (Scratch().empty()) return 0;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string path = Scratch() + "/database.dat";
  const std::string copy = Scratch() + "/backup.dat";
  if (WriteFileAtomically(path.c_str(), input) != 0) return 0;

  BaseRecordStructer table;
  const CustomerFileResult result = LoadCustomerFile(path.c_str(), table);
  if (result != kCustomerFileOk) {
    if (table.GetRecordNumber() != 0) __builtin_trap();
    if (result == kCustomerFileDamaged) {
      table.SetElementNumber(kCustomerElementNumber);
      if (table.SaveCSVFileCompel(path.c_str()) != 0) __builtin_trap();
      std::string after;
      if (ReadWholeFile(path.c_str(), &after) != 0 || after != input) __builtin_trap();
    }
    return 0;
  }
  if (table.GetElementNumber() != kCustomerElementNumber || table.GetRecordNumber() < 1) {
    __builtin_trap();
  }
  for (int row = 0; row < table.GetRecordNumber(); ++row) {
    OneCustomer c;
    ReadCustomerRow(table, row, c);
    CustomerIdOfRow(table, row);
  }
  if (table.SaveCSVFileCompel(copy.c_str()) != 1) __builtin_trap();
  BaseRecordStructer again;
  if (LoadCustomerFile(copy.c_str(), again) != kCustomerFileOk) __builtin_trap();
  if (again.GetRecordNumber() != table.GetRecordNumber()) __builtin_trap();
  for (int row = 0; row < table.GetRecordNumber(); ++row) {
    for (int e = 0; e < kCustomerElementNumber; ++e) {
      if (table.GetStringElement(e, row) != again.GetStringElement(e, row)) __builtin_trap();
    }
  }
  return 0;
}
