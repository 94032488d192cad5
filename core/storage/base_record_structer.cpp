#include "storage/base_record_structer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/file_system.h"
#include "storage/csv_read.h"
#include "storage/csv_write.h"
#include "storage/damaged_file.h"
#include "storage/sjis_char.h"
#include "storage/text_utils.h"

namespace {

constexpr int kMinimumCapacity = 10;
constexpr int kLargestGrowth = 5000;

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c; }

// `field` equals `lowerKey` (already lower-cased by SjisToLower) when its
// single-byte letters are lower-cased; double-byte characters compare as
// they are, so a trail byte in 'A'..'Z' is never folded.
bool EqualsIgnoringCase(const char* field, const std::string& lowerKey) {
  size_t i = 0;
  const char* p = field;
  while (*p != '\0') {
    if (i >= lowerKey.size()) return false;
    if (SjisCharLength(p) == 2) {
      if (p[0] != lowerKey[i] || p[1] != lowerKey[i + 1]) return false;
      p += 2;
      i += 2;
    } else {
      if (LowerAscii(*p) != lowerKey[i]) return false;
      ++p;
      ++i;
    }
  }
  return i == lowerKey.size();
}

// `key` occurs in `field` starting on a character boundary.
bool ContainsOnBoundary(const char* field, const char* key, size_t keyLength) {
  size_t length = std::strlen(field);
  const char* end = field + length;
  for (const char* p = field; static_cast<size_t>(end - p) >= keyLength; p += SjisCharLength(p)) {
    if (std::memcmp(p, key, keyLength) == 0) return true;
  }
  return false;
}

// Parses "3,0,2,1" into a permutation of 0 .. count-1; false when the text
// is anything else.
bool ParseOrder(const char* order, int count, std::vector<int>* rows) {
  rows->clear();
  if (order == nullptr) return false;
  std::vector<char> seen(static_cast<size_t>(count), 0);
  const char* p = order;
  if (count == 0) return *p == '\0';
  for (;;) {
    while (*p == ' ') ++p;
    if (*p < '0' || *p > '9') return false;
    long long v = 0;
    while (*p >= '0' && *p <= '9') {
      v = v * 10 + (*p++ - '0');
      if (v >= count) return false;
    }
    while (*p == ' ') ++p;
    if (seen[static_cast<size_t>(v)]) return false;
    seen[static_cast<size_t>(v)] = 1;
    rows->push_back(static_cast<int>(v));
    if (*p == '\0') break;
    if (*p++ != ',') return false;
  }
  return static_cast<int>(rows->size()) == count;
}

}  // namespace

BaseRecordStructer::~BaseRecordStructer() { FreeAll(); }

void BaseRecordStructer::FreeAll() {
  if (!itsColumns.empty()) {
    for (int row = 0; row < itsRecordNumber; ++row) std::free(itsColumns[0][row]);
  }
  for (char** column : itsColumns) std::free(column);
  itsColumns.clear();
  itsElementNumber = 0;
  itsCapacity = 0;
  itsRecordNumber = 0;
}

bool BaseRecordStructer::Reserve(int capacity) {
  // One spare entry beyond the capacity in every column.
  size_t bytes = (static_cast<size_t>(capacity) + 1) * sizeof(char*);
  for (char**& column : itsColumns) {
    char** grown = static_cast<char**>(std::realloc(column, bytes));
    if (grown == nullptr) return false;  // columns already grown stay valid
    column = grown;
  }
  itsCapacity = capacity;
  return true;
}

void BaseRecordStructer::SetElementNumber(int n) {
  FreeAll();
  if (n < 0) n = 0;
  itsColumns.assign(static_cast<size_t>(n), nullptr);
  itsElementNumber = n;
  Reserve(0);
  itsDirty = 1;
}

char* BaseRecordStructer::MakeBlock(const char** fields) const {
  size_t total = 0;
  for (int e = 0; e < itsElementNumber; ++e) {
    total += (fields[e] != nullptr ? std::strlen(fields[e]) : 0) + 1;
  }
  char* block = static_cast<char*>(std::malloc(total));
  if (block == nullptr) return nullptr;
  char* p = block;
  for (int e = 0; e < itsElementNumber; ++e) {
    size_t length = fields[e] != nullptr ? std::strlen(fields[e]) : 0;
    if (length > 0) std::memcpy(p, fields[e], length);
    p[length] = '\0';
    p += length + 1;
  }
  return block;
}

int BaseRecordStructer::InsertString(const char** fields) {
  if (fields == nullptr || itsElementNumber == 0) return 0;
  if (itsRecordNumber == itsCapacity) {
    int capacity = itsCapacity;
    if (capacity < kMinimumCapacity) capacity += kMinimumCapacity;
    int step = itsRecordNumber / 2;
    if (step < 1) step = 1;
    if (step > kLargestGrowth) step = kLargestGrowth;
    if (!Reserve(capacity + step)) return 0;
  }
  char* block = MakeBlock(fields);
  if (block == nullptr) return 0;
  const int row = itsRecordNumber;
  char* p = block;
  for (int e = 0; e < itsElementNumber; ++e) {
    itsColumns[e][row] = p;
    p += std::strlen(p) + 1;
  }
  ++itsRecordNumber;
  itsDirty = 1;
  return 1;
}

int BaseRecordStructer::CorrectString(const char** fields, int row) {
  if (fields == nullptr || row < 0 || row >= itsRecordNumber) return 0;
  // The new block is made before the old one is freed: `fields` may point
  // into the record being replaced.
  char* block = MakeBlock(fields);
  if (block == nullptr) return 0;
  std::free(itsColumns[0][row]);
  char* p = block;
  for (int e = 0; e < itsElementNumber; ++e) {
    itsColumns[e][row] = p;
    p += std::strlen(p) + 1;
  }
  itsDirty = 1;
  return 1;
}

int BaseRecordStructer::DeleteString(int row) {
  if (row < 0 || row >= itsRecordNumber) return 0;
  std::free(itsColumns[0][row]);
  size_t later = static_cast<size_t>(itsRecordNumber - row - 1);
  for (char** column : itsColumns) {
    std::memmove(column + row, column + row + 1, later * sizeof(char*));
  }
  --itsRecordNumber;
  itsDirty = 1;
  return 1;
}

void BaseRecordStructer::DeleteAllString() {
  if (!itsColumns.empty()) {
    for (int row = 0; row < itsRecordNumber; ++row) std::free(itsColumns[0][row]);
  }
  itsRecordNumber = 0;
  Reserve(kMinimumCapacity);
  itsDirty = 1;
}

int BaseRecordStructer::FullSort(const char* order) {
  std::vector<int> rows;
  if (!ParseOrder(order, itsRecordNumber, &rows)) return 0;
  std::vector<char*> moved(rows.size());
  for (char** column : itsColumns) {
    if (moved.empty()) break;
    for (size_t j = 0; j < rows.size(); ++j) moved[j] = column[rows[j]];
    if (!moved.empty()) std::memcpy(column, moved.data(), moved.size() * sizeof(char*));
  }
  itsDirty = 1;
  return 1;
}

void BaseRecordStructer::OptimizeMomory() {
  if (itsColumns.empty()) return;
  if (itsRecordNumber == 0) {
    Reserve(kMinimumCapacity);
    return;
  }
  if (itsRecordNumber / 2 >= itsCapacity - itsRecordNumber) return;
  long long capacity = static_cast<long long>(itsRecordNumber) * 3 / 2;
  if (capacity > itsRecordNumber + kLargestGrowth) capacity = itsRecordNumber + kLargestGrowth;
  if (capacity < kMinimumCapacity) capacity = kMinimumCapacity;
  Reserve(static_cast<int>(capacity));
}

std::string BaseRecordStructer::GetStringElement(int element, int row) const {
  if (element < 0 || element >= itsElementNumber || row < 0 || row >= itsRecordNumber) {
    return std::string();
  }
  return itsColumns[element][row];
}

bool BaseRecordStructer::CheckSearch(const char* key, int element, int startRow, int step) const {
  return key != nullptr && *key != '\0' && element >= 0 && element < itsElementNumber &&
         startRow >= 0 && startRow < itsRecordNumber && step != 0;
}

template <typename Match>
int BaseRecordStructer::Search(int element, int startRow, int step, Match match) const {
  char* const* column = itsColumns[element];
  for (long long row = startRow; row >= 0 && row < itsRecordNumber; row += step) {
    if (match(column[row])) return static_cast<int>(row);
  }
  return -1;
}

int BaseRecordStructer::TotalAgreementReference(const char* key, int element, int startRow,
                                                int step) const {
  if (!CheckSearch(key, element, startRow, step)) return -2;
  return Search(element, startRow, step,
                [key](const char* field) { return std::strcmp(field, key) == 0; });
}

int BaseRecordStructer::TotalAgreementReferenceSameUpLow(const char* key, int element,
                                                         int startRow, int step) const {
  if (!CheckSearch(key, element, startRow, step)) return -2;
  std::string lowerKey = SjisToLower(key);
  return Search(element, startRow, step,
                [&lowerKey](const char* field) { return EqualsIgnoringCase(field, lowerKey); });
}

int BaseRecordStructer::FrontAgreementReference(const char* key, int element, int startRow,
                                                int step) const {
  if (!CheckSearch(key, element, startRow, step)) return -2;
  size_t length = std::strlen(key);
  return Search(element, startRow, step,
                [key, length](const char* field) { return std::strncmp(field, key, length) == 0; });
}

int BaseRecordStructer::PartialAgreementReference(const char* key, int element, int startRow,
                                                  int step) const {
  if (!CheckSearch(key, element, startRow, step)) return -2;
  size_t length = std::strlen(key);
  return Search(element, startRow, step, [key, length](const char* field) {
    return ContainsOnBoundary(field, key, length);
  });
}

int BaseRecordStructer::Load(const char* path) {
  VelCsvRead in;
  if (in.OpenFile(path) != 1) return -1;
  // Bytes of the file taken by complete lines so far. The reader reads byte
  // by byte without read-ahead, so after a line the stream stands exactly
  // where the next one starts.
  long consumed = 0;
  // A line is complete when it ends in its line end and its fields hold
  // every byte of it (the fields are C strings: a NUL byte would cut one).
  auto whole = [&in]() {
    return in.LineEnded() != 0 && std::strlen(in.GetLine()) == in.GetLineLength();
  };
  int count = in.ReadLine();
  if (count == 0) return -4;
  if (count > 0) {
    if (!whole()) return -3;
    SetElementNumber(count);
    std::vector<const char*> fields(static_cast<size_t>(count));
    for (;;) {
      for (int e = 0; e < count; ++e) fields[e] = in.GetData(e);
      if (InsertString(fields.data()) != 1) return -1;  // out of memory
      consumed = std::ftell(in.GetFp());
      int next = in.ReadLine();
      // A blank line carries no record and is passed over. A broken line in
      // the middle is a damaged file: ending the load there with success
      // would let the next save drop every record after it.
      while (next == 0 && in.GetLine()[0] == '\0' && whole()) {
        consumed = std::ftell(in.GetFp());
        next = in.ReadLine();
      }
      if (next < 0) break;  // the end, or a line the file ends inside of
      if (next != count || !whole()) return -3;
    }
  }
  // The reader drops a last line that the file ends inside of (a cut file,
  // or a stray double quote that opened a field running to the end); its
  // bytes are what is left between the last complete line and the end.
  FILE* fp = in.GetFp();
  if (consumed < 0 || std::ferror(fp) != 0 || std::fseek(fp, 0, SEEK_END) != 0) return -1;
  const long size = std::ftell(fp);
  if (size < 0) return -1;
  if (size != consumed) return -3;
  return count < 0 ? -2 : 0;
}

int BaseRecordStructer::LoadCSVFile(const char* path) {
  SetElementNumber(0);
  const int result = Load(path);
  if (result != 0) {
    // Nothing half-read stays: a part of a table written back would lose
    // the rest of the file for good.
    SetElementNumber(0);
    if (result != -2) MarkRefusedFile(path, 1);
    return result;
  }
  MarkRefusedFile(path, 0);
  itsDirty = 0;
  return 0;
}

void BaseRecordStructer::MarkRefusedFile(const char* path, int refused) {
  if (path == nullptr) return;
  if (refused == 0) {
    ForgetRefused(path);
  } else if (FileExists(path) && !IsRefusedFile(path)) {
    itsRefused.push_back(path);
  }
}

void BaseRecordStructer::ForgetRefused(const std::string& path) {
  for (size_t i = 0; i < itsRefused.size(); ++i) {
    if (itsRefused[i] == path) {
      itsRefused.erase(itsRefused.begin() + static_cast<long>(i));
      return;
    }
  }
}

int BaseRecordStructer::IsRefusedFile(const char* path) const {
  if (path == nullptr) return 0;
  for (const std::string& refused : itsRefused) {
    if (refused == path) return FileExists(path) ? 1 : 0;
  }
  return 0;
}

std::string BaseRecordStructer::ReleaseRefusedFile(const char* path) {
  if (!IsRefusedFile(path)) return std::string();
  std::string kept = KeepDamagedFile(path);
  if (!kept.empty()) ForgetRefused(path);
  return kept;
}

int BaseRecordStructer::SaveCSVFile(const char* path) {
  if (!itsDirty) return 1;
  return SaveCSVFileCompel(path);
}

int BaseRecordStructer::SaveCSVFileCompel(const char* path) {
  // Never truncate the old file first: a crash or a full disk half-way would
  // leave a cut-off table (the customer database) behind. The lines go to a
  // temporary file beside it, which replaces it only once it is complete and
  // on the disk.
  if (path == nullptr) return 0;
  if (IsRefusedFile(path)) return 0;
  // A refused file that is gone was moved aside on purpose; the path is
  // free to take the table.
  ForgetRefused(path);
  AtomicFile file(path);
  if (itsOwnerOnly) file.SetOwnerOnly();
  FILE* fp = file.Open();
  if (fp == nullptr) return 0;
  VelCsvWrite out;
  out.SetFp(fp);
  bool ok = true;
  for (int row = 0; ok && row < itsRecordNumber; ++row) {
    out.BufferEmpty();
    for (int e = 0; e < itsElementNumber; ++e) out.SetData(itsColumns[e][row]);
    ok = out.WriteLine() > 0;
  }
  out.DetachFp();
  if (!ok) {
    file.Abort();
    return 0;
  }
  if (file.Commit() != 0) return 0;
  itsDirty = 0;
  return 1;
}
