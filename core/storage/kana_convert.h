// Half-width / full-width conversion of Shift-JIS text.
//
// Half-width here means the single-byte characters: ASCII 0x20-0x7E and the
// katakana of JIS X 0201 (0xA1-0xDF). Their full-width forms are the
// double-byte characters of JIS X 0208. Double-byte characters without a
// counterpart are copied unchanged, and so is a lead byte cut off at the end
// of the text.
#pragma once

#include <string>

// ASCII and half-width katakana to full width. A kana followed by the voiced
// mark 0xDE becomes the voiced kana (k-, s-, t-, h-row, ウ to ヴ) and an
// h-row kana followed by the semi-voiced mark 0xDF the semi-voiced one;
// other marks become the full-width marks. `out` needs room for twice the
// input plus the NUL. Returns the length written.
int vel_han2zen_sjis_all(char* out, const char* in);
// The same for the half-width katakana only; ASCII stays.
int vel_han2zen_sjis_kana(char* out, const char* in);
// Full-width digits, letters, the ideographic space, the common symbols and
// katakana to half width (a voiced or semi-voiced kana becomes two bytes).
// `out` needs room for the input plus the NUL. Returns the length written.
int vel_zen2han_sjis_all(char* out, const char* in);

// The same conversions on strings.
std::string vel_han2zen_sjis_all(const std::string& in);
std::string vel_han2zen_sjis_kana(const std::string& in);
std::string vel_zen2han_sjis_all(const std::string& in);
