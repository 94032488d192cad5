#include "storage/csv_read.h"

#include "platform/file_system.h"
#include "storage/csv_scramble.h"

namespace {

// Parity of the double quotes of one physical line, where two adjacent
// quotes are one escaped quote and do not count. A physical line ends in
// 0x0A, so no pair spans two physical lines.
int QuoteParity(const std::string& text, size_t from) {
  int parity = 0;
  for (size_t i = from; i < text.size(); ++i) {
    if (text[i] != '"') continue;
    if (i + 1 < text.size() && text[i + 1] == '"') {
      ++i;
    } else {
      parity ^= 1;
    }
  }
  return parity;
}

void StripLineEnd(std::string* line) {
  size_t end = line->size();
  while (end > 0 && ((*line)[end - 1] == '\r' || (*line)[end - 1] == '\n')) --end;
  line->resize(end);
}

}  // namespace

CsvReaderBase::CsvReaderBase(bool scrambled) : itsScrambled(scrambled) {}

CsvReaderBase::CsvReaderBase(const CsvReaderBase& other)
    : itsScrambled(other.itsScrambled),
      itsLine(other.itsLine),
      itsFp(nullptr),
      itsElements(other.itsElements),
      itsParse(other.itsParse),
      itsElementsNumber(other.itsElementsNumber),
      itsLineEnded(other.itsLineEnded) {}

CsvReaderBase& CsvReaderBase::operator=(const CsvReaderBase& other) {
  if (this == &other) return *this;
  CloseFile();
  itsScrambled = other.itsScrambled;
  itsLine = other.itsLine;
  itsElements = other.itsElements;
  itsParse = other.itsParse;
  itsElementsNumber = other.itsElementsNumber;
  itsLineEnded = other.itsLineEnded;
  return *this;
}

CsvReaderBase::~CsvReaderBase() { CloseFile(); }

int CsvReaderBase::OpenFile(const char* path) {
  CloseFile();
  if (path == nullptr) return -1;
  itsFp = Fs().Open(path, "rb");
  return itsFp != nullptr ? 1 : -1;
}

void CsvReaderBase::CloseFile() {
  if (itsFp != nullptr) {
    Fs().Close(itsFp);
    itsFp = nullptr;
  }
}

FILE* CsvReaderBase::SetFp(FILE* stream) {
  if (stream != itsFp) {
    CloseFile();
    itsFp = stream;
  }
  return itsFp;
}

FILE* CsvReaderBase::DetachFp() {
  FILE* stream = itsFp;
  itsFp = nullptr;
  return stream;
}

int CsvReaderBase::IsEof() const { return itsFp == nullptr || std::feof(itsFp) != 0 ? 1 : 0; }

int CsvReaderBase::MoveFirst() {
  if (itsFp == nullptr) return -1;
  if (std::fseek(itsFp, 0, SEEK_SET) != 0) return -1;
  std::clearerr(itsFp);
  return 0;
}

int CsvReaderBase::ReadPhysicalLine(std::string* out) {
  // Byte by byte: a NUL byte is data like any other, and the stream may be
  // shared with a caller (SetFp), so no read-ahead is kept here.
  char chunk[1024];
  size_t used = 0;
  bool any = false;
  for (;;) {
    int c = getc_unlocked(itsFp);
    if (c == EOF) {
      out->append(chunk, used);
      return any ? 0 : -1;
    }
    any = true;
    chunk[used++] = static_cast<char>(c);
    if (c == '\n') {
      out->append(chunk, used);
      return 1;
    }
    if (used == sizeof chunk) {
      out->append(chunk, used);
      used = 0;
    }
  }
}

int CsvReaderBase::ReadLine() {
  itsLine.clear();
  itsLineEnded = false;
  ClearFields();
  if (itsFp == nullptr) return -1;
  int parity = 0;
  for (;;) {
    size_t from = itsLine.size();
    int got = ReadPhysicalLine(&itsLine);
    if (got < 0) {
      // End of file before a line, or inside a quoted field that spans
      // lines: the partial line is dropped.
      itsLine.clear();
      return -1;
    }
    if (itsScrambled) {
      std::string physical = itsLine.substr(from);
      BytesDecode(&physical);
      itsLine.replace(from, std::string::npos, physical);
    }
    parity ^= QuoteParity(itsLine, from);
    if (parity == 0) {  // the logical line is complete
      itsLineEnded = got == 1;
      break;
    }
    if (got == 0) {
      itsLine.clear();
      return -1;
    }
    // A quoted field goes on; its line end stays part of the field.
  }
  StripLineEnd(&itsLine);
  return DivideCSV();
}

int CsvReaderBase::SetLine(const char* line) {
  ClearFields();
  if (line == nullptr) {
    itsLine.clear();
    return -1;
  }
  itsLine = line;
  StripLineEnd(&itsLine);
  return DivideCSV();
}

const char* CsvReaderBase::GetData(int index) const {
  if (index < 0 || index >= itsElementsNumber) return nullptr;
  return itsParse.c_str() + itsElements[static_cast<size_t>(index)];
}

void CsvReaderBase::ClearFields() {
  itsElements.clear();
  itsParse.clear();
  itsElementsNumber = 0;
}

int CsvReaderBase::DivideCSV() {
  // itsLine has no trailing line end here. One pass validates, cuts the
  // fields, drops the enclosing quotes and undoubles inner quotes; a line
  // that breaks the format leaves no fields at all.
  ClearFields();
  const std::string& line = itsLine;
  const size_t n = line.size();
  if (n == 0) return 0;

  std::vector<size_t> elements;
  std::string parse;
  parse.reserve(n + 1);
  size_t i = 0;
  for (;;) {
    elements.push_back(parse.size());
    bool more = false;  // a separating comma was consumed
    if (i < n && line[i] == '"') {
      ++i;
      for (;;) {
        if (i >= n) break;  // still open at the end of the line: ends there
        char c = line[i];
        if (c != '"') {
          parse += c;
          ++i;
          continue;
        }
        if (i + 1 >= n) {  // closing quote at the end of the line
          ++i;
          break;
        }
        if (line[i + 1] == '"') {  // escaped quote
          parse += '"';
          i += 2;
          continue;
        }
        if (line[i + 1] == ',') {  // closing quote and separator
          i += 2;
          more = true;
          break;
        }
        return 0;  // a closing quote followed by anything else
      }
    } else {
      while (i < n && line[i] != ',') {
        if (line[i] == '"') return 0;  // a quote inside an unquoted field
        parse += line[i];
        ++i;
      }
      if (i < n) {
        ++i;  // the separating comma
        more = true;
      }
    }
    parse += '\0';
    if (!more) break;
  }
  itsElements.swap(elements);
  itsParse.swap(parse);
  itsElementsNumber = static_cast<int>(itsElements.size());
  return itsElementsNumber;
}
