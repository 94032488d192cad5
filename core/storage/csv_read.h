// Readers of the CSV line format of the data files.
//
//   VelCsvRead  the system's own data files: each physical line is
//               descrambled (csv_scramble.h) after reading;
//   CsvRead     plain CSV (files given by the user, the converter's output).
//
// A line is a list of fields separated by commas and ended by CR LF. A field
// is unquoted (no comma, no double quote) or quoted: a double quote as its
// very first byte, a closing double quote followed by a comma or the end of
// the line, and every double quote inside written twice. A quoted field may
// hold commas and line ends, so one logical line may span physical lines.
// The parser works byte by byte: in Shift-JIS neither the comma nor the
// double quote occurs as a trail byte.
//
// The readers take any bytes: NUL bytes, binary junk, a line of any length,
// CR-only line ends (then the whole rest is one line) and a missing final
// line end. A last line without a line end is returned like any other line
// as long as its quotes are balanced; a file that ends inside a quoted field
// drops that partial line and reports the end of the file. Fields are
// NUL-terminated strings, so a field holding a NUL byte reads as cut there.
//
// Ownership: the reader owns the stream it opened or adopted with SetFp and
// closes it in CloseFile, SetFp and the destructor. DetachFp (an addition of
// this library) gives the stream back to the caller without closing it.
// A copy of a reader copies the current line and fields but not the stream,
// so two objects never close the same stream.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

class CsvReaderBase {
 public:
  CsvReaderBase(const CsvReaderBase& other);
  CsvReaderBase& operator=(const CsvReaderBase& other);
  ~CsvReaderBase();

  // Opens `path` (Shift-JIS) for reading, bytes as they are; 1, or -1 on
  // failure or a null path. Closes a stream held before.
  int OpenFile(const char* path);
  void CloseFile();

  // Reads the next logical line and splits it: the number of fields (>= 1),
  // 0 for a blank line or one that breaks the format, -1 at the end of the
  // file or without a stream.
  int ReadLine();
  // Splits `line` (no file involved); as ReadLine, -1 for null.
  int SetLine(const char* line);

  // Field `index` of the last split, or null outside 0 .. count-1. Valid
  // until the next ReadLine, SetLine or the destructor.
  const char* GetData(int index) const;
  int GetElementsNumber() const { return itsElementsNumber; }
  // The last logical line (descrambled), its trailing line end removed.
  const char* GetLine() const { return itsLine.c_str(); }
  // Its length in bytes; more than strlen(GetLine()) when it holds a NUL.
  size_t GetLineLength() const { return itsLine.size(); }
  // Nonzero when the last line read by ReadLine ended in a line end (LF) in
  // the file; zero for a last line that the file ends in the middle of.
  int LineEnded() const { return itsLineEnded ? 1 : 0; }

  // Nonzero once the stream has hit its end (and without a stream).
  int IsEof() const;
  // Back to the start of the stream; 0, or -1.
  int MoveFirst();

  // Closes the own stream and adopts `stream` (null only closes); returns the
  // stream now held.
  FILE* SetFp(FILE* stream);
  FILE* GetFp() const { return itsFp; }
  // Gives up the stream without closing it and returns it (null if none).
  FILE* DetachFp();

 protected:
  explicit CsvReaderBase(bool scrambled);

 private:
  // Appends one physical line (up to and including its 0x0A) to `out`:
  // 1 when a line end was read, 0 when the file ended after some bytes,
  // -1 when the file ended before any byte.
  int ReadPhysicalLine(std::string* out);
  int DivideCSV();
  void ClearFields();

  bool itsScrambled;
  std::string itsLine;
  FILE* itsFp = nullptr;
  std::vector<size_t> itsElements;  // offsets of the fields in itsParse
  std::string itsParse;             // the fields, each NUL-terminated
  int itsElementsNumber = 0;
  bool itsLineEnded = false;
};

class VelCsvRead : public CsvReaderBase {
 public:
  VelCsvRead() : CsvReaderBase(true) {}
};

class CsvRead : public CsvReaderBase {
 public:
  CsvRead() : CsvReaderBase(false) {}
};
