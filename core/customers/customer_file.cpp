#include "customers/customer_file.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "customers/customer_record.h"
#include "platform/file_system.h"
#include "storage/csv_read.h"
#include "storage/date_utils.h"
#include "storage/text_utils.h"

namespace {

CustomerFileResult Load(const char* path, BaseRecordStructer& table) {
  table.SetElementNumber(0);
  FileStatus status;
  if (path == nullptr || Fs().Stat(path, &status) != 0) return kCustomerFileMissing;
  if (status.isDirectory) return kCustomerFileUnreadable;

  VelCsvRead reader;
  if (reader.OpenFile(path) != 1) return kCustomerFileUnreadable;

  auto refuse = [&](CustomerFileResult result) {
    reader.CloseFile();
    table.SetElementNumber(0);
    return result;
  };

  table.SetElementNumber(kCustomerElementNumber);
  std::vector<const char*> fields(kCustomerElementNumber);
  // The reader reads byte by byte without read-ahead, so the stream position
  // after a line is exactly where the next one starts. Bytes left after the
  // last complete line are a line the reader dropped (the file ends inside
  // a quoted field): the file is damaged, not shorter.
  long consumed = 0;
  for (;;) {
    int n = reader.ReadLine();
    if (n < 0) break;
    if (n == 0) {
      if (reader.GetLine()[0] != '\0') return refuse(kCustomerFileDamaged);
    } else {
      if (n != kCustomerElementNumber) return refuse(kCustomerFileDamaged);
      for (int i = 0; i < n; ++i) fields[i] = reader.GetData(i);
      if (table.InsertString(fields.data()) != 1) return refuse(kCustomerFileUnreadable);
    }
    consumed = std::ftell(reader.GetFp());
  }
  FILE* fp = reader.GetFp();
  if (fp == nullptr || std::ferror(fp) != 0) return refuse(kCustomerFileUnreadable);
  if (std::fseek(fp, 0, SEEK_END) != 0) return refuse(kCustomerFileUnreadable);
  long size = std::ftell(fp);
  reader.CloseFile();
  if (size != consumed) {
    table.SetElementNumber(0);
    return kCustomerFileDamaged;
  }
  if (table.GetRecordNumber() == 0) {
    table.SetElementNumber(0);
    return kCustomerFileEmpty;
  }
  return kCustomerFileOk;
}

}  // namespace

CustomerFileResult LoadCustomerFile(const char* path, BaseRecordStructer& table) {
  const CustomerFileResult result = Load(path, table);
  // A damaged or unreadable file is never written over by this table.
  if (result == kCustomerFileDamaged || result == kCustomerFileUnreadable) {
    table.MarkRefusedFile(path, 1);
  } else if (result == kCustomerFileOk) {
    table.MarkRefusedFile(path, 0);
  }
  return result;
}

namespace {

// `text` cut to at most `n` bytes without splitting a double-byte character.
std::string CutMb(const std::string& text, unsigned n) {
  if (text.size() <= n) return text;
  std::vector<char> buf(n + 1, '\0');
  strncpy_mb(buf.data(), text.c_str(), n);
  return std::string(buf.data());
}

}  // namespace

int CustomerIdOfRow(const BaseRecordStructer& table, int row) {
  long long v = std::strtoll(table.GetStringElement(kElementID, row).c_str(), nullptr, 10);
  if (v > 2147483647LL) v = 2147483647LL;
  if (v < -2147483647LL - 1) v = -2147483647LL - 1;
  return static_cast<int>(v);
}

void ReadCustomerRow(const BaseRecordStructer& table, int row, OneCustomer& c) {
  InitOneCustomer(c);
  c.id = CustomerIdOfRow(table, row);
  for (int e = 1; e <= 20; ++e) c.data[e - 1] = table.GetStringElement(e, row);
  c.data[kElementBirthday - 1] = CutMb(c.data[kElementBirthday - 1], 19);
  c.dmOk = CutMb(table.GetStringElement(kElementDMOK, row), 1);
  c.otherMailOk = CutMb(table.GetStringElement(kElementOtherMailOK, row), 1);
  for (int i = 0; i < kExtraAttributeNumber; ++i) {
    c.extra[i] = table.GetStringElement(kElementExtraA + i, row);
  }
  c.deleteFlag = CutMb(table.GetStringElement(kElementDeleteFlag, row), 1);
  c.entryDate = Convert_DateData2COleDateTime(
      CutMb(table.GetStringElement(kElementEntryDate, row), 19).c_str());
  c.updateDate = Convert_DateData2COleDateTime(
      CutMb(table.GetStringElement(kElementUpdateDate, row), 19).c_str());
}
