/*
 * Implements CsvWriterBase, which builds one line in itsLine either field by field through SetData
 * or from a printf-like format through VSetLine. WriteLine works on a copy of that line: it adds
 * CR LF when the line has no line end, scrambles the whole copy for the scrambled writer, and
 * writes it through Fs(). The stream is closed by OpenFile, SetFp, CloseFile, assignment and the
 * destructor, and DetachFp releases it without closing. Copies take the line and the field count
 * but never the stream.
 */
#include "storage/csv_write.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/file_system.h"
#include "storage/csv_scramble.h"

namespace {

// Each double quote is written twice, so a"b becomes a""b. A null text appends nothing.
void AppendQuoteDoubled(std::string* out, const char* text) {
  if (text == nullptr) return;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '"') *out += '"';
    *out += *p;
  }
}

// snprintf of one conversion into `out`, measured first.
template <typename T>
void AppendOne(std::string* out, const std::string& spec, T value) {
  // The first snprintf only measures. The buffer is grown by one more byte for the NUL that
  // snprintf writes and is then trimmed back. For "%5d" with 42: needed is 5, the string grows by
  // 6 and is cut back to 5. A result of 0 or less appends nothing.
  int needed = std::snprintf(nullptr, 0, spec.c_str(), value);
  if (needed <= 0) return;
  size_t at = out->size();
  out->resize(at + static_cast<size_t>(needed) + 1);
  std::snprintf(&(*out)[at], static_cast<size_t>(needed) + 1, spec.c_str(), value);
  out->resize(at + static_cast<size_t>(needed));
}

// The length modifier read from the format; it picks the type va_arg must read.
enum class Length { none, hh, h, l, ll, L, z, j, t };

}  // namespace

CsvWriterBase::CsvWriterBase(bool scrambled) : itsScrambled(scrambled) {}

// The stream is left out of the copy, so the two writers can never both close the same FILE.
CsvWriterBase::CsvWriterBase(const CsvWriterBase& other)
    : itsScrambled(other.itsScrambled), itsLine(other.itsLine), itsFp(nullptr), itsCount(other.itsCount) {}

CsvWriterBase& CsvWriterBase::operator=(const CsvWriterBase& other) {
  if (this == &other) return *this;
  // The target closes its own stream first and holds none afterwards, because CloseFile clears
  // itsFp.
  CloseFile();
  itsScrambled = other.itsScrambled;
  itsLine = other.itsLine;
  itsCount = other.itsCount;
  return *this;
}

CsvWriterBase::~CsvWriterBase() { CloseFile(); }

// Binary mode writes CR LF and scrambled bytes without any translation.
int CsvWriterBase::OpenFile(const char* path) {
  CloseFile();
  if (path == nullptr) return -1;
  itsFp = Fs().Open(path, "wb");
  return itsFp != nullptr ? 1 : -1;
}

int CsvWriterBase::CloseFile() {
  if (itsFp == nullptr) return -1;
  // itsFp is cleared even when Close fails, so a second CloseFile returns -1 instead of closing
  // again.
  int result = Fs().Close(itsFp);
  itsFp = nullptr;
  return result == 0 ? 0 : -1;
}

FILE* CsvWriterBase::SetFp(FILE* stream) {
  // Passing the stream already held changes nothing; otherwise the stream being adopted would be
  // closed.
  if (stream != itsFp) {
    CloseFile();
    itsFp = stream;
  }
  return itsFp;
}

FILE* CsvWriterBase::DetachFp() {
  FILE* stream = itsFp;
  itsFp = nullptr;
  return stream;
}

void CsvWriterBase::BufferEmpty() {
  itsLine.clear();
  itsCount = 0;
}

void CsvWriterBase::SetData(const char* text) {
  if (text == nullptr) return;
  // The comma depends only on whether the buffer is empty, so a null text at the start leaves no
  // stray comma later.
  if (!itsLine.empty()) itsLine += ',';
  itsLine += '"';
  AppendQuoteDoubled(&itsLine, text);
  itsLine += '"';
  ++itsCount;
}

void CsvWriterBase::SetData(long value) {
  if (!itsLine.empty()) itsLine += ',';
  // Decimal with a leading minus, unquoted: -7 becomes -7.
  itsLine += std::to_string(value);
  ++itsCount;
}

std::string CsvWriterBase::SetLine(const char* format, ...) {
  va_list args;
  va_start(args, format);
  itsLine = VSetLine(format, args);
  va_end(args);
  // A formatted line is not counted in fields, so the count restarts at 0.
  itsCount = 0;
  return itsLine;
}

int CsvWriterBase::WriteLine(const char* format, ...) {
  // Without a stream it returns before formatting, so the buffer keeps its old line.
  if (itsFp == nullptr) return -1;
  va_list args;
  va_start(args, format);
  itsLine = VSetLine(format, args);
  va_end(args);
  itsCount = 0;
  return WriteLine();
}

int CsvWriterBase::WriteLine() {
  if (itsFp == nullptr) return -1;
  if (itsLine.empty()) return 0;
  // Works on a copy, so GetLine still returns the unscrambled line without the added line end. For
  // "a",1 (5 bytes) plus CR LF the result is 7.
  std::string out = itsLine;
  char last = out.back();
  if (last != '\r' && last != '\n') out += "\r\n";
  // The line end is scrambled too. The header states that 0x0A maps to itself, so stored lines
  // still end at LF.
  if (itsScrambled) BytesEncode(&out);
  // A short write counts as a failure and gives -1.
  if (Fs().Write(itsFp, out.data(), out.size()) != out.size()) return -1;
  return static_cast<int>(out.size());
}

std::string CsvWriterBase::VSetLine(const char* format, va_list args) {
  std::string out;
  if (format == nullptr) return out;
  const char* p = format;
  // Literal bytes are copied as they are. Each '%' starts a spec that is rebuilt for a single
  // conversion and handed to snprintf.
  while (*p != '\0') {
    if (*p != '%') {
      out += *p++;
      continue;
    }
    // start is kept so that an incomplete or unknown conversion can be copied exactly as written.
    const char* start = p++;
    if (*p == '%') {
      out += '%';
      ++p;
      continue;
    }
    std::string spec = "%";
    while (*p != '\0' && std::strchr(" +-0#", *p) != nullptr) spec += *p++;
    // A '*' width comes from the next int argument, and a negative value means left-justify, as in
    // printf: -4 becomes "%-4". INT32_MIN cannot be negated as an int, so it becomes 0.
    if (*p == '*') {
      int width = va_arg(args, int);
      if (width < 0) {
        spec += '-';
        width = width == INT32_MIN ? 0 : -width;
      }
      spec += std::to_string(width);
      ++p;
    } else {
      while (*p >= '0' && *p <= '9') spec += *p++;
    }
    if (*p == '.') {
      ++p;
      if (*p == '*') {
        int precision = va_arg(args, int);
        // A negative '*' precision is dropped, which printf treats as if no precision were given.
        // A written '.' with no digits stays as "." and means precision 0.
        if (precision >= 0) spec += "." + std::to_string(precision);
        ++p;
      } else {
        spec += '.';
        while (*p >= '0' && *p <= '9') spec += *p++;
      }
    }
    Length length = Length::none;
    // The two-letter modifiers are tested before their one-letter prefixes, so "hh" is not read as
    // 'h' followed by a conversion 'h'.
    if (p[0] == 'h' && p[1] == 'h') {
      length = Length::hh, p += 2, spec += "hh";
    } else if (p[0] == 'h') {
      length = Length::h, ++p, spec += 'h';
    } else if (p[0] == 'l' && p[1] == 'l') {
      length = Length::ll, p += 2, spec += "ll";
    } else if (p[0] == 'l') {
      length = Length::l, ++p, spec += 'l';
    } else if (p[0] == 'L') {
      length = Length::L, ++p, spec += 'L';
    } else if (p[0] == 'z') {
      length = Length::z, ++p, spec += 'z';
    } else if (p[0] == 'j') {
      length = Length::j, ++p, spec += 'j';
    } else if (p[0] == 't') {
      length = Length::t, ++p, spec += 't';
    }
    char conversion = *p;
    if (conversion == '\0') {  // a format cut inside a conversion
      // Copies everything from the '%' to the end of the format: for "%q|%" the trailing '%' is
      // kept as it is.
      out += start;
      break;
    }
    ++p;
    spec += conversion;
    switch (conversion) {
      case 's':
        // Copied whole with quotes doubled; width and precision ignored.
        AppendQuoteDoubled(&out, va_arg(args, const char*));
        break;
      case 'c':
        // A char argument arrives promoted to int.
        AppendOne(&out, spec, va_arg(args, int));
        break;
      case 'd':
      case 'i':
        switch (length) {
          // The va_arg type must match the promoted type of the argument, so the modifier picks
          // the type.
          case Length::l: AppendOne(&out, spec, va_arg(args, long)); break;
          case Length::ll: AppendOne(&out, spec, va_arg(args, long long)); break;
          case Length::z: AppendOne(&out, spec, va_arg(args, ptrdiff_t)); break;
          case Length::j: AppendOne(&out, spec, va_arg(args, intmax_t)); break;
          case Length::t: AppendOne(&out, spec, va_arg(args, ptrdiff_t)); break;
          default: AppendOne(&out, spec, va_arg(args, int)); break;
        }
        break;
      case 'o':
      case 'u':
      case 'x':
      case 'X':
        switch (length) {
          case Length::l: AppendOne(&out, spec, va_arg(args, unsigned long)); break;
          case Length::ll: AppendOne(&out, spec, va_arg(args, unsigned long long)); break;
          case Length::z: AppendOne(&out, spec, va_arg(args, size_t)); break;
          case Length::j: AppendOne(&out, spec, va_arg(args, uintmax_t)); break;
          case Length::t: AppendOne(&out, spec, va_arg(args, size_t)); break;
          default: AppendOne(&out, spec, va_arg(args, unsigned int)); break;
        }
        break;
      case 'e':
      case 'f':
      case 'g':
      case 'E':
      case 'G':
        // A float argument arrives promoted to double, so only L needs long double.
        if (length == Length::L) {
          AppendOne(&out, spec, va_arg(args, long double));
        } else {
          AppendOne(&out, spec, va_arg(args, double));
        }
        break;
      case 'p':
        AppendOne(&out, spec, va_arg(args, void*));
        break;
      case 'n': {
        // The number of bytes composed so far, as printf does.
        void* target = va_arg(args, void*);
        if (target == nullptr) break;
        // The bytes composed so far for this line: "abc%n" stores 3.
        long long count = static_cast<long long>(out.size());
        switch (length) {
          case Length::hh: *static_cast<signed char*>(target) = static_cast<signed char>(count); break;
          case Length::h: *static_cast<short*>(target) = static_cast<short>(count); break;
          case Length::l: *static_cast<long*>(target) = static_cast<long>(count); break;
          case Length::ll: *static_cast<long long*>(target) = count; break;
          default: *static_cast<int*>(target) = static_cast<int>(count); break;
        }
        break;
      }
      default:
        // Not a conversion of the subset: kept as written, no argument used.
        out.append(start, static_cast<size_t>(p - start));
        break;
    }
  }
  return out;
}
