// Writers of the CSV line format of the data files (see csv_read.h).
//
//   VelCsvWrite  the system's own data files: each finished line, CR LF
//                included, is scrambled (csv_scramble.h) before writing;
//   CsvWrite     plain CSV (exports).
//
// Compose a line with BufferEmpty and SetData (texts are always quoted with
// inner quotes doubled, numbers never), or with SetLine's printf-style
// format, then WriteLine.
//
// Ownership: the writer owns the stream it opened or adopted with SetFp and
// closes it in CloseFile, SetFp and the destructor. DetachFp (an addition of
// this library) gives the stream back without closing it, for a stream that
// belongs to someone else (an AtomicFile):
//
//   AtomicFile file(path);
//   VelCsvWrite out;
//   out.SetFp(file.Open());
//   ... out.WriteLine() ...
//   out.DetachFp();
//   file.Commit();
//
// A copy of a writer copies the line buffer but not the stream.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>
#include <type_traits>

class CsvWriterBase {
 public:
  CsvWriterBase(const CsvWriterBase& other);
  CsvWriterBase& operator=(const CsvWriterBase& other);
  ~CsvWriterBase();

  // Creates or truncates `path` (Shift-JIS) for writing, bytes as they are;
  // 1, or -1 on failure or a null path. Closes a stream held before.
  int OpenFile(const char* path);
  // Closes the stream; 0, or -1 when buffered data could not be written (or
  // there was no stream). The result may be ignored where nothing depends on
  // the file being complete.
  int CloseFile();

  // Clears the line buffer; call it before composing each line.
  void BufferEmpty();
  // Appends a quoted text field, preceded by a comma unless the buffer is
  // empty; inner double quotes are doubled. Null appends nothing.
  void SetData(const char* text);
  void SetData(const std::string& text) { SetData(text.c_str()); }
  // Appends a decimal number, preceded by a comma unless the buffer is empty.
  void SetData(long value);
  template <typename T,
            typename = std::enable_if_t<std::is_integral<T>::value && !std::is_same<T, bool>::value>>
  void SetData(T value) {
    SetData(static_cast<long>(value));
  }

  // Replaces the buffer by the formatted line and returns it. printf
  // conversions, except that a %s argument is copied whole with every double
  // quote doubled (width and precision are ignored for it), so the format
  // carries the commas and quotes: "\"%s\",\"%s\",%ld". A null format gives
  // an empty line.
  std::string SetLine(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // -1 without a stream; otherwise SetLine(format, ...) then WriteLine().
  int WriteLine(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Writes the buffer: -1 without a stream or on a write error, 0 when the
  // buffer is empty (nothing written), otherwise the number of bytes written.
  // CR LF is appended unless the buffer already ends in CR or LF. The buffer
  // itself is left as it was.
  int WriteLine();

  const char* GetLine() const { return itsLine.c_str(); }

  // Closes the own stream and adopts `stream` (null only closes); returns the
  // stream now held.
  FILE* SetFp(FILE* stream);
  FILE* GetFd() const { return itsFp; }
  FILE* GetFp() const { return itsFp; }
  // Gives up the stream without closing it and returns it (null if none).
  FILE* DetachFp();

 protected:
  explicit CsvWriterBase(bool scrambled);

 private:
  std::string VSetLine(const char* format, va_list args);

  bool itsScrambled;
  std::string itsLine;
  FILE* itsFp = nullptr;
  int itsCount = 0;  // fields appended since the last BufferEmpty/SetLine
};

class VelCsvWrite : public CsvWriterBase {
 public:
  VelCsvWrite() : CsvWriterBase(true) {}
};

class CsvWrite : public CsvWriterBase {
 public:
  CsvWrite() : CsvWriterBase(false) {}
};
