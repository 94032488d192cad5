// CIniManager: keys of INI (private profile) files.
//
// The file format is the one of the Windows profile functions:
//
//   ; comment
//   [Section]
//   Key=Value
//
// Sections and keys are matched without regard to the case of ASCII letters
// (Shift-JIS aware); the first matching section and key win. A value is read
// with the blanks around it removed and one pair of enclosing quotes
// dropped, and cut to 4,095 bytes (a 4,096-byte buffer with its NUL; a
// double-byte character is never cut in two). Lines outside a section and
// lines without "=" are ignored when reading.
//
// Writing keeps every other line of the file (comments included) as it was:
// an existing key gets its new value in place, a new key goes after the last
// line of its section, a new section to the end of the file; a missing file
// is created. Lines end in CR LF. The file is replaced as a whole through an
// AtomicFile, so a crash or a full disk never leaves it half-written. A
// value is written up to its first line break, which would otherwise start a
// line of its own in the file.
//
// Not thread-safe; the program reads and writes its settings from one thread.
#pragma once

#include <string>

class CIniManager {
 public:
  CIniManager() = default;
  CIniManager(const char* file, const char* section);
  virtual ~CIniManager() = default;

  // Any file and section.
  //
  // The integer of the value (decimal, or hexadecimal after "0x", with an
  // optional sign; text that is no number gives 0), or `def` when the key is
  // missing or its value empty.
  static int GetProfileIntA(const char* file, const char* section, const char* key, int def);
  // `value` := the value, or `def` (null: empty) when the key is missing;
  // 1 when that text is not empty, else 0.
  static int GetProfileStringA(const char* file, const char* section, const char* key,
                               std::string& value, const char* def);
  // Writes `value` as "%d"; 1 on success, 0 when the file cannot be written.
  static int WriteProfileInt(const char* file, const char* section, const char* key, int value);
  // Writes the key; a null `value` deletes the key and a null `key` the whole
  // section. 1 on success, 0 when the file cannot be read or written.
  static int WriteProfileStringA(const char* file, const char* section, const char* key,
                                 const char* value);

  // The kept file and section.
  void KeepSectionPosition(const char* file, const char* section);
  void ClearSectionPosition();
  int GetProfileIntA(const char* key, int def) const;
  int GetProfileStringA(const char* key, std::string& value, const char* def) const;
  int WriteProfileInt(const char* key, int value) const;
  int WriteProfileStringA(const char* key, const char* value) const;

 private:
  std::string itsFile;
  std::string itsSection;
};
