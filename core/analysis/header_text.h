// Small text tools for reading received header values (RFC 5322, RFC 2047):
// normalising a structured value, cutting out bracketed message IDs and
// addresses, reading a block of header lines, and searching Shift-JIS text
// without regard to ASCII case.
//
// Every function works on the bytes it is given (no NUL terminator needed),
// never reads outside them, and runs in time linear in their length.
#pragma once

#include <string>
#include <vector>

namespace analysis {

// One "name: value" line of a header block; value as written after the colon.
struct HeaderLine {
  std::string name;
  std::string value;
};

// Removes blanks and TABs, keeps quoted strings ("...", with their quotes and
// backslash pairs) and RFC 2047 encoded words ("=?charset?e?text?=") whole,
// and drops each comment "(...)" with its parentheses (comments do not nest
// here; one left open runs to the end of the value).
std::string ReformatHeaderValue(const std::string& value);

// Drops every quoted string and every encoded word from a value.
std::string RemoveQuotedAndEncoded(const std::string& value);

// The text between the first "<" and the next ">". False (and `id`
// untouched) when either is missing.
bool CutDownBracketed(const std::string& value, std::string& id);

// The text inside the last "<...>" pair of the value. False when there is none.
bool CutDownLastBracketed(const std::string& value, std::string& id);

// The address of a From/Sender/Return-Path value: normalised, quoted strings
// and encoded words dropped; then the text after "<" up to ">" (or the end),
// else the text before the first ",".
std::string CutDownAddress(const std::string& value);

// Reads header lines: leading empty lines are skipped, the block ends at the
// next empty line or the end of the text; a line that begins with a blank or
// a TAB continues the previous field (the line break and that one character
// are dropped); a line without a colon is skipped. CR LF, LF and lone CR
// all end a line.
std::vector<HeaderLine> ParseHeaderLines(const std::string& text);

// Value of the first field named `name` (ASCII case ignored) whose value
// holds a "<...>" pair, cut down to the text inside. False when none has.
bool FindBracketedField(const std::vector<HeaderLine>& fields, const char* name, std::string& id);

// Position of the first `pattern` at or after `from`, ASCII case ignored;
// npos when there is none.
size_t FindNoCase(const std::string& text, const char* pattern, size_t from = 0);

// The value of a parameter of a structured value such as a Content-Type
// ("...; charset=iso-2022-jp; ..."): `key` is the name with its "=", found
// without regard to case. A value in double quotes runs to the closing
// quote (or the end), any other to the next ";" (or the end) with trailing
// blanks removed. False when the key is missing.
bool ParameterValue(const std::string& value, const char* key, std::string& out);

// ASCII case-insensitive equality and prefix test.
bool EqualsNoCase(const std::string& a, const char* b);
bool StartsWithNoCase(const std::string& text, const char* prefix);

// True when `pattern` occurs in the Shift-JIS `text` at a character
// boundary, ASCII letters compared without case. The trail byte of a
// double-byte character is never taken for the start of a match.
bool ContainsNoCaseSjis(const std::string& text, const char* pattern);

}  // namespace analysis
