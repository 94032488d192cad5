// libFuzzer target: the CSV line readers on any bytes. Every split gives a
// field count and exactly that many readable fields; the fields of a valid
// line written back by the writer split into the same fields again; reading
// a whole stream line by line ends, and never yields a field beyond its
// count. Both the scrambled and the plain reader are fed.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "storage/csv_read.h"
#include "storage/csv_write.h"

namespace {

void CheckFields(const CsvReaderBase& reader, int count) {
  if (count < 0 || count != reader.GetElementsNumber()) {
    if (count >= 0) __builtin_trap();
    return;
  }
  for (int i = 0; i < count; ++i) {
    const char* field = reader.GetData(i);
    if (field == nullptr) __builtin_trap();
    (void)std::strlen(field);
  }
  if (reader.GetData(count) != nullptr || reader.GetData(-1) != nullptr) __builtin_trap();
}

// The fields written as quoted texts split into the same fields.
void CheckRoundTrip(const CsvReaderBase& reader, int count) {
  if (count <= 0) return;
  std::vector<std::string> fields;
  for (int i = 0; i < count; ++i) fields.push_back(reader.GetData(i));
  CsvWrite writer;
  writer.BufferEmpty();
  for (const std::string& f : fields) writer.SetData(f.c_str());
  CsvRead again;
  if (again.SetLine(writer.GetLine()) != count) __builtin_trap();
  for (int i = 0; i < count; ++i) {
    if (fields[static_cast<size_t>(i)] != again.GetData(i)) __builtin_trap();
  }
}

template <typename Reader>
void ReadStream(const std::string& input) {
  if (input.empty()) return;  // fmemopen refuses a zero-sized buffer
  std::string copy(input);
  FILE* stream = fmemopen(&copy[0], copy.size(), "rb");
  if (stream == nullptr) return;
  Reader reader;
  reader.SetFp(stream);
  // Every line takes at least one byte, so more lines than bytes means the
  // reader no longer moves on.
  size_t lines = 0;
  for (;;) {
    int count = reader.ReadLine();
    CheckFields(reader, count);
    if (count < 0) break;
    if (++lines > input.size()) __builtin_trap();
  }
  reader.CloseFile();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);

  CsvRead line;
  int count = line.SetLine(input.c_str());
  CheckFields(line, count);
  CheckRoundTrip(line, count);

  ReadStream<CsvRead>(input);
  ReadStream<VelCsvRead>(input);
  return 0;
}
