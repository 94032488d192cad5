// Conversion between the library's Shift-JIS text (code page 932) and UTF-8,
// for the edges of the program: file names, the terminal, the widgets.
//
// Both directions go through iconv's "CP932" (not "SHIFT_JIS", which lacks
// the vendor rows: circled digits, ㈱, the full-width tilde). Bytes that do
// not convert are replaced by '?' in Utf8FromSjis/SjisFromUtf8; the Strict
// variants return false instead and leave `out` unspecified.
#pragma once

#include <string>

std::string Utf8FromSjis(const std::string& sjis);
std::string SjisFromUtf8(const std::string& utf8);
bool Utf8FromSjisStrict(const std::string& sjis, std::string* out);
bool SjisFromUtf8Strict(const std::string& utf8, std::string* out);
