// String helpers for Shift-JIS text: line ends, code numbers, splitting,
// searching and copying without cutting a double-byte character in two.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// One replacement of vel_format_string4mail: every `from` becomes `to`. A
// table of them ends with a pair whose `from` is null.
struct CodeConvertStruct {
  const char* from;
  const char* to;
};

// Every line break (CR LF, LF CR, a lone CR or a lone LF) becomes CR LF.
std::string CrLfConverter(std::string text);

// Converts the half-width katakana of `in` to full width, then applies the
// replacements of `table` (may be null) in order.
void vel_format_string4mail(std::string in, std::string& out, const CodeConvertStruct* table);

// Keeps only digits and "-", collapses runs of "-" into one and drops a "-"
// at the end ("03--1234-" gives "03-1234").
void vel_format_codenumber(std::string in, std::string& out);

// Empties `out` and appends the tokens of `text` separated by any byte of
// `separators`. A token that starts with `quote` runs to the next single
// `quote` followed by a separator or the end; inside it separators are plain
// characters, a doubled `quote` is one, and the enclosing quotes are dropped.
// Empty tokens between separators are kept, but no token follows a final
// separator ("a,b," gives two tokens, "a,,b" three). Double-byte characters
// are never separators or quotes. A `quote` of 0 switches quoting off.
// Returns the number of tokens.
int SplitString(std::string text, std::vector<std::string>& out, std::string separators,
                char quote);

// Case-insensitive search (ASCII letters only, trail bytes untouched); the
// match starts on a character boundary. The position in `text`, or null;
// an empty pattern matches at the start.
char* velstristr(const char* text, const char* pattern);

// 1 when `pattern` occurs in `text` once both are converted to full width
// (vel_han2zen_sjis_all), so half- and full-width forms match; else 0.
int velstrhzstr(const char* text, const char* pattern);
// The same ignoring the case of letters (half- and full-width).
int velstrhzistr(const char* text, const char* pattern);

// Copies at most `n` bytes of `in` to `out` without splitting a double-byte
// character: it stops before a lead byte whose trail would not fit or is not
// a valid trail byte. Like strncpy, the rest of the `n` bytes is filled with
// NULs, so the copy is terminated whenever it is shorter than `n`. Returns
// `out`.
char* strncpy_mb(char* out, const char* in, unsigned n);

// The first occurrence of the bytes `pattern` in `data`, or null. An empty
// pattern matches at the start.
void* velmemmem(const void* data, unsigned size, const void* pattern, unsigned patternSize);

// Position of the first occurrence of `pattern` in `text` at or after byte
// `from` that starts on a character boundary, or std::string::npos. `from`
// must itself be a character boundary.
size_t FindSjis(const std::string& text, const std::string& pattern, size_t from = 0);

// `text` with the ASCII letters in lower case; trail bytes are left alone.
std::string SjisToLower(const std::string& text);
