// Character encodings of the files the customer import reads.
//
// Spreadsheets save CSV either in Shift-JIS (code page 932, the library's
// own text) or in UTF-8, often with a byte-order mark. The import decides
// from the bytes which one a file holds, and converts UTF-8 line by line to
// Shift-JIS before the line is split; the command line and the import
// wizard use the same decision.
//
// The rule, applied to a sample from the start of the file:
//   1. The UTF-8 byte-order mark (EF BB BF) decides UTF-8.
//   2. A sample of ASCII bytes only reads the same either way: undecided.
//      The import then decides at the first line holding other bytes, by
//      the same rule applied to that line.
//   3. A sample that is not valid UTF-8 (a byte sequence UTF-8 does not
//      allow, or a C1 control character) is Shift-JIS.
//   4. A valid UTF-8 sample with at least one sequence of three or four
//      bytes (kana, kanji, full-width letters, emoji) is UTF-8. Text in
//      Shift-JIS is rarely valid UTF-8, least of all over a whole sample.
//   5. A valid UTF-8 sample whose non-ASCII characters are all two-byte
//      sequences made of bytes A1-DF only is Shift-JIS half-width katakana
//      (for example "ﾐｷ", D0 B7); any other two-byte sequence (for example
//      "Ö" in "Öztürk", C3 96) is UTF-8.
// A file that is neither valid UTF-8 nor clean Shift-JIS is taken as
// Shift-JIS, and its unreadable lines are reported as faulty lines.
#pragma once

#include <cstddef>
#include <string>

enum ImportEncoding {
  IMPORT_ENCODING_AUTO = 0,  // decided from the file's bytes
  IMPORT_ENCODING_SJIS = 1,  // Shift-JIS (code page 932)
  IMPORT_ENCODING_UTF8 = 2,  // UTF-8, with or without byte-order mark
};

// How many bytes from the start of a file the decision reads.
constexpr size_t kEncodingSampleBytes = 64 * 1024;

struct EncodingGuess {
  int encoding = IMPORT_ENCODING_SJIS;  // IMPORT_ENCODING_SJIS or _UTF8
  bool decided = false;  // false: ASCII only so far (encoding is then SJIS)
  bool bom = false;      // the bytes start with the UTF-8 byte-order mark
};

// Decides for `size` bytes from the start of a text. `complete` tells that
// they are the whole text; otherwise a UTF-8 sequence cut by the end of the
// sample does not count against UTF-8.
EncodingGuess GuessTextEncoding(const char* data, size_t size, bool complete);
inline EncodingGuess GuessTextEncoding(const std::string& text, bool complete = true) {
  return GuessTextEncoding(text.data(), text.size(), complete);
}

// Decides for the file at `path` (Shift-JIS path) from its first
// kEncodingSampleBytes. False when the file cannot be read. Anything but a
// regular file (a pipe) is left undecided without being read.
bool GuessFileEncoding(const std::string& path, EncodingGuess* guess);

// The encoding an import of `path` uses when `requested` was asked for:
// `requested` itself unless it is IMPORT_ENCODING_AUTO, else the decision
// for the file. `guess` (may be null) receives the decision; for a file that
// cannot be read it is left undecided.
int ResolveImportEncoding(const std::string& path, int requested, EncodingGuess* guess);

// A short text for the user naming the encoding an import uses ("UTF-8
// (BOM付き)", "Shift-JIS", with "自動判定" when it was decided from the
// bytes), for the wizard and the command line.
std::string DescribeImportEncoding(int requested, const EncodingGuess& guess);

// Converts one line of an import file (without its line end; the
// byte-order mark already cut) from `encoding` to Shift-JIS. False when the
// line is not valid in `encoding` or holds a character Shift-JIS cannot
// hold; `sjis` is then unspecified. Never replaces a character by '?'.
bool ImportLineToSjis(int encoding, const std::string& line, std::string* sjis);

// The same line as a text for a report of faulty lines: what converts is
// converted, a character Shift-JIS cannot hold is written as its code point
// ("[U+1F600]"), and a byte that is no UTF-8 as "[xFF]".
std::string ImportLineForReport(int encoding, const std::string& line);

// Length of the UTF-8 byte-order mark at the start of `line` (0 or 3).
size_t Utf8BomLength(const std::string& line);

// The length of the UTF-8 sequence at text[i] with its code point in
// `code`, or 0 when it is not a valid one (cut short, overlong, a surrogate
// or beyond U+10FFFF).
size_t Utf8SequenceLength(const std::string& text, size_t i, unsigned* code);
